#pragma once

#include <QString>
#include <QStringList>
#include <optional>

// What the list file reader read from a small file, every table of it, kept for the next read of
// the same file while the file stays as it was (size, modification and change times, inode): the
// list editor asks for a file's tables and then for its rows, and shows the rows again, without
// the file being read each time. Larger files are read afresh, only the tables a SELECT names.
// May be used from any thread.
namespace ListFileCache
{
// Files up to this size are read whole and kept.
constexpr qint64 SmallFileBytes = 4LL << 20;
// The last few files read are kept.
constexpr int Entries = 4;

// How a file was when it was read.
struct Stamp
{
    QString path;
    int format = 0;
    qint64 size = -1;
    qint64 modifiedNs = 0;
    qint64 changedNs = 0;
    quint64 inode = 0;
    bool operator==(const Stamp&) const = default;
};

struct Entry
{
    QString database; // a SQLite file of every table, read-only from now on
    QStringList tables;
};

// The file as it is now; none when it cannot be looked at.
std::optional<Stamp> stampOf(const QString& path, int format);
// Whether the file is small enough to be read whole and kept.
bool isSmall(const Stamp& stamp);
// What was read from the file when it was as it is now.
std::optional<Entry> find(const Stamp& stamp);
// Keeps a database read from the file as `stamp` saw it (moved into the cache's folder), unless the
// file has changed since; the entry to read from in any case.
Entry keep(const Stamp& stamp, const QString& database, const QStringList& tables);
} // namespace ListFileCache
