#include "platform/db/WalWriteBatching.h"

#include <cstring>
#include <mutex>
#include <new>
#include <sqlite3.h>
#include <unordered_map>

namespace
{
// The unix VFS writes at most 128 KB in one call.
constexpr int bufferCapacity = 120 * 1024;
constexpr int frameHeaderSize = 24;

// SQLite allocates szOsFile bytes for each file: this object, then the wrapped VFS's file.
struct BatchFile
{
    sqlite3_file base;
    sqlite3_file* real = nullptr;
    bool wal = false;
    // Log files: the frames held, from `offset`.
    char* buffer = nullptr;
    int length = 0;
    sqlite3_int64 offset = 0;
    // The next write is the page of a commit frame whose header was just written there.
    sqlite3_int64 commitPageAt = -1;
    // Database files: their open log (written through this object), if any.
    BatchFile* log = nullptr;
    // Log files: the database file whose log this is.
    BatchFile* database = nullptr;
};

sqlite3_vfs* realVfs = nullptr;
sqlite3_vfs batchVfs;

// Database files by the name pointer SQLite opened them with: a log's database name points there.
std::mutex filesMutex;
std::unordered_map<const char*, BatchFile*> databasesByName;

BatchFile* self(sqlite3_file* f)
{
    return reinterpret_cast<BatchFile*>(f);
}

const sqlite3_io_methods* realMethods(sqlite3_file* f)
{
    return self(f)->real->pMethods;
}

// What is held is dropped whatever the outcome: frames not written fail their commit, and a later
// commit writes its own frames over that place.
int flush(BatchFile* f)
{
    if (!f || f->length == 0) {
        return SQLITE_OK;
    }
    const int length = f->length;
    f->length = 0;
    f->commitPageAt = -1;
    return f->real->pMethods->xWrite(f->real, f->buffer, length, f->offset);
}

int flushLogOf(sqlite3_file* database)
{
    return flush(self(database)->log);
}

bool isCommitFrameHeader(const void* data, int amount)
{
    if (amount != frameHeaderSize) {
        return false;
    }
    // Bytes 4-7: the database size in pages after the commit, nonzero only in a commit's last frame.
    const auto* b = static_cast<const unsigned char*>(data);
    return (b[4] | b[5] | b[6] | b[7]) != 0;
}

int xClose(sqlite3_file* f)
{
    BatchFile* file = self(f);
    const int flushed = flush(file);
    {
        const std::lock_guard<std::mutex> lock(filesMutex);
        if (file->database && file->database->log == file) {
            file->database->log = nullptr;
        }
        if (file->log) {
            file->log->database = nullptr;
        }
        for (auto it = databasesByName.begin(); it != databasesByName.end(); ++it) {
            if (it->second == file) {
                databasesByName.erase(it);
                break;
            }
        }
    }
    const int closed = file->real->pMethods ? file->real->pMethods->xClose(file->real) : SQLITE_OK;
    sqlite3_free(file->buffer);
    file->buffer = nullptr;
    return flushed != SQLITE_OK ? flushed : closed;
}

int xRead(sqlite3_file* f, void* data, int amount, sqlite3_int64 offset)
{
    if (const int rc = flush(self(f)); rc != SQLITE_OK) {
        return rc;
    }
    return realMethods(f)->xRead(self(f)->real, data, amount, offset);
}

int xWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    BatchFile* file = self(f);
    if (!file->wal) {
        return realMethods(f)->xWrite(file->real, data, amount, offset);
    }
    const bool commitPage = offset == file->commitPageAt;
    if (file->length > 0 && (offset != file->offset + file->length || file->length + amount > bufferCapacity)) {
        if (const int rc = flush(file); rc != SQLITE_OK) {
            return rc;
        }
    }
    if (amount > bufferCapacity) {
        return realMethods(f)->xWrite(file->real, data, amount, offset);
    }
    if (file->length == 0) {
        file->offset = offset;
    }
    std::memcpy(file->buffer + file->length, data, size_t(amount));
    file->length += amount;
    file->commitPageAt = isCommitFrameHeader(data, amount) ? offset + amount : -1;
    // The commit's last page: every frame goes to the file before SQLite publishes the commit.
    return commitPage ? flush(file) : SQLITE_OK;
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    if (const int rc = flush(self(f)); rc != SQLITE_OK) {
        return rc;
    }
    return realMethods(f)->xTruncate(self(f)->real, size);
}

int xSync(sqlite3_file* f, int flags)
{
    if (const int rc = flush(self(f)); rc != SQLITE_OK) {
        return rc;
    }
    return realMethods(f)->xSync(self(f)->real, flags);
}

int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    if (const int rc = flush(self(f)); rc != SQLITE_OK) {
        return rc;
    }
    return realMethods(f)->xFileSize(self(f)->real, size);
}

int xLock(sqlite3_file* f, int level)
{
    return realMethods(f)->xLock(self(f)->real, level);
}

int xUnlock(sqlite3_file* f, int level)
{
    return realMethods(f)->xUnlock(self(f)->real, level);
}

int xCheckReservedLock(sqlite3_file* f, int* out)
{
    return realMethods(f)->xCheckReservedLock(self(f)->real, out);
}

int xFileControl(sqlite3_file* f, int op, void* arg)
{
    if (const int rc = flush(self(f)); rc != SQLITE_OK) {
        return rc;
    }
    return realMethods(f)->xFileControl(self(f)->real, op, arg);
}

int xSectorSize(sqlite3_file* f)
{
    return realMethods(f)->xSectorSize(self(f)->real);
}

int xDeviceCharacteristics(sqlite3_file* f)
{
    return realMethods(f)->xDeviceCharacteristics(self(f)->real);
}

int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return realMethods(f)->xShmMap(self(f)->real, region, size, extend, out);
}

// Locks of the shared memory begin and end transactions: the log is current before one changes.
int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    const int flushed = flushLogOf(f);
    // An unlock goes ahead whatever happened: a failed flush only lost frames no commit holds.
    if (flushed != SQLITE_OK && (flags & SQLITE_SHM_LOCK)) {
        return flushed;
    }
    return realMethods(f)->xShmLock(self(f)->real, offset, n, flags);
}

void xShmBarrier(sqlite3_file* f)
{
    // Commits are written when their last frame is; nothing is held at a barrier.
    flushLogOf(f);
    realMethods(f)->xShmBarrier(self(f)->real);
}

int xShmUnmap(sqlite3_file* f, int deleteFlag)
{
    flushLogOf(f);
    return realMethods(f)->xShmUnmap(self(f)->real, deleteFlag);
}

int xFetch(sqlite3_file* f, sqlite3_int64 offset, int amount, void** out)
{
    if (const int rc = flush(self(f)); rc != SQLITE_OK) {
        return rc;
    }
    return realMethods(f)->xFetch(self(f)->real, offset, amount, out);
}

int xUnfetch(sqlite3_file* f, sqlite3_int64 offset, void* p)
{
    return realMethods(f)->xUnfetch(self(f)->real, offset, p);
}

const sqlite3_io_methods batchMethods = {3,
                                         xClose,
                                         xRead,
                                         xWrite,
                                         xTruncate,
                                         xSync,
                                         xFileSize,
                                         xLock,
                                         xUnlock,
                                         xCheckReservedLock,
                                         xFileControl,
                                         xSectorSize,
                                         xDeviceCharacteristics,
                                         xShmMap,
                                         xShmLock,
                                         xShmBarrier,
                                         xShmUnmap,
                                         xFetch,
                                         xUnfetch};

int xOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* file = new (f) BatchFile;
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(reinterpret_cast<char*>(f) + sizeof(BatchFile));
    std::memset(file->real, 0, size_t(realVfs->szOsFile));
    const bool wal = (flags & SQLITE_OPEN_WAL) != 0;
    if (wal) {
        file->buffer = static_cast<char*>(sqlite3_malloc(bufferCapacity));
        if (!file->buffer) {
            return SQLITE_NOMEM;
        }
    }
    const int rc = realVfs->xOpen(realVfs, name, file->real, flags, outFlags);
    if (rc != SQLITE_OK) {
        // Nothing to close: SQLite calls xClose only on a file whose pMethods is set.
        sqlite3_free(file->buffer);
        file->buffer = nullptr;
        return rc;
    }
    file->wal = wal;
    file->base.pMethods = &batchMethods;
    const std::lock_guard<std::mutex> lock(filesMutex);
    if ((flags & SQLITE_OPEN_MAIN_DB) && name) {
        databasesByName[name] = file;
    } else if (wal && name) {
        const auto it = databasesByName.find(sqlite3_filename_database(name));
        if (it != databasesByName.end()) {
            file->database = it->second;
            it->second->log = file;
        }
    }
    return SQLITE_OK;
}
} // namespace

const char* walWriteBatchingVfs()
{
    static std::once_flag registered;
    std::call_once(registered, [] {
        realVfs = sqlite3_vfs_find(nullptr);
        batchVfs = *realVfs;
        batchVfs.pNext = nullptr;
        batchVfs.zName = "corvane-wal-batching";
        batchVfs.szOsFile = int(sizeof(BatchFile)) + realVfs->szOsFile;
        batchVfs.xOpen = xOpen;
        sqlite3_vfs_register(&batchVfs, 0);
    });
    return batchVfs.zName;
}
