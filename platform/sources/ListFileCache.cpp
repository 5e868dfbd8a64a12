/*
 * Keeps a process-wide, mutex-guarded list of recently read list files, each with the SQLite file
 * made from it. A Stamp built from stat identifies a file as it was. find returns a kept entry
 * only for an identical stamp and moves it to the front. keep stores a new database in a lazily
 * made temporary folder and drops the oldest entries beyond Entries.
 */
#include "platform/sources/ListFileCache.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QUuid>
#include <list>
#include <mutex>
#include <sys/stat.h>

namespace
{
struct Kept
{
    ListFileCache::Stamp stamp;
    ListFileCache::Entry entry;
};

struct Cache
{
    std::mutex mutex;
    std::unique_ptr<QTemporaryDir> folder;
    // The order is kept by recent use: find and keep move or insert at the front, and eviction
    // takes from the back.
    std::list<Kept> kept; // the most recent first
};

Cache& cache()
{
    static Cache c;
    return c;
}
} // namespace

std::optional<ListFileCache::Stamp> ListFileCache::stampOf(const QString& path, int format)
{
    struct stat info;
    // Anything that is not a regular file, or that stat cannot see, has no stamp and is never
    // cached.
    if (stat(QFile::encodeName(path).constData(), &info) != 0 || !S_ISREG(info.st_mode)) {
        return std::nullopt;
    }
    Stamp stamp;
    stamp.path = path;
    stamp.format = format;
    stamp.size = info.st_size;
    stamp.modifiedNs = info.st_mtim.tv_sec * 1000000000LL + info.st_mtim.tv_nsec;
    stamp.changedNs = info.st_ctim.tv_sec * 1000000000LL + info.st_ctim.tv_nsec;
    stamp.inode = info.st_ino;
    return stamp;
}

bool ListFileCache::isSmall(const Stamp& stamp)
{
    return stamp.size <= SmallFileBytes;
}

std::optional<ListFileCache::Entry> ListFileCache::find(const Stamp& stamp)
{
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    for (auto it = c.kept.begin(); it != c.kept.end(); ++it) {
        if (it->stamp == stamp) {
            // A hit is moved to the front so that it is evicted last.
            c.kept.splice(c.kept.begin(), c.kept, it);
            return c.kept.front().entry;
        }
    }
    return std::nullopt;
}

ListFileCache::Entry ListFileCache::keep(const Stamp& stamp, const QString& database, const QStringList& tables)
{
    Entry entry{database, tables};
    // A file changed while it was read is not kept: the next read sees the new one.
    if (stampOf(stamp.path, stamp.format) != std::optional<Stamp>(stamp)) {
        return entry;
    }
    Cache& c = cache();
    const std::lock_guard lock(c.mutex);
    // The folder is created on first use and lives as long as the process-wide cache. If it cannot
    // be created, nothing is kept.
    if (!c.folder) {
        c.folder =
            std::make_unique<QTemporaryDir>(QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-lists-XXXXXX")));
    }
    if (!c.folder->isValid()) {
        return entry;
    }
    const QString kept = c.folder->filePath(QUuid::createUuid().toString(QUuid::Id128) + QStringLiteral(".sqlite"));
    // Rename is tried first; copy is the fallback when rename fails, as it can across file
    // systems. The source stays in the caller's folder only when the copy was used.
    if (!QFile::rename(database, kept) && !QFile::copy(database, kept)) {
        return entry;
    }
    entry.database = kept;
    // An older entry for the same path and format is replaced, not kept beside the new one.
    for (auto it = c.kept.begin(); it != c.kept.end();) {
        it = it->stamp.path == stamp.path && it->stamp.format == stamp.format ? c.kept.erase(it) : std::next(it);
    }
    c.kept.push_front({stamp, entry});
    // Keeps at most Entries files. The fifth keep removes the least recently used database file.
    while (c.kept.size() > static_cast<size_t>(Entries)) {
        // A read still running on it keeps the file open; removing the name does not disturb it.
        QFile::remove(c.kept.back().entry.database);
        c.kept.pop_back();
    }
    return entry;
}
