#include "platform/db/WalCheckpointer.h"

#include "platform/db/Connection.h"
#include "platform/db/ConnectionCore.h"
#include "platform/db/DbError.h"
#include "platform/db/WriteLock.h"

#include <QHash>
#include <optional>
#include <pthread.h>
#include <sqlite3.h>

namespace
{
constexpr int autocheckpointPages = 1000; // SQLite's own default

// The database files a checkpointer runs on, and how many.
std::mutex runningMutex;
QHash<QByteArray, int> running;

bool runsFor(const char* fileName)
{
    const std::lock_guard<std::mutex> lock(runningMutex);
    return fileName && running.value(QByteArray(fileName)) > 0;
}

int autocheckpointHook(void*, sqlite3* db, const char* schema, int pages)
{
    if (pages >= autocheckpointPages && !runsFor(sqlite3_db_filename(db, schema))) {
        sqlite3_wal_checkpoint_v2(db, schema, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
    }
    return SQLITE_OK;
}

// Through the connection's own file handles: closing another descriptor of the database file
// would drop the locks SQLite holds on it for the whole process.
void syncFiles(sqlite3* db)
{
    for (const int op : {SQLITE_FCNTL_JOURNAL_POINTER, SQLITE_FCNTL_FILE_POINTER}) {
        sqlite3_file* file = nullptr;
        if (sqlite3_file_control(db, "main", op, &file) == SQLITE_OK && file && file->pMethods) {
            file->pMethods->xSync(file, SQLITE_SYNC_NORMAL);
        }
    }
}
} // namespace

void WalCheckpointer::checkpointUnlessRunning(sqlite3* db)
{
    sqlite3_wal_hook(db, &autocheckpointHook, nullptr);
}

WalCheckpointer::WalCheckpointer(Connection& writer)
    : m_writer(writer)
    , m_connectionString(writer.connectionString())
    , m_path(writer.databasePath())
    , m_fileName(sqlite3_db_filename(writer.m_core->handle(), "main"))
{
    // Throws before anything started when the connection is closed (m_fileName's handle()).
    sqlite3* handle = m_writer.m_core->handle();
    {
        const std::lock_guard<std::mutex> lock(runningMutex);
        ++running[m_fileName];
    }
    m_thread = std::thread([this] { run(); });
    // Replaces SQLite's automatic checkpoint of that connection.
    sqlite3_wal_hook(handle, &WalCheckpointer::walHook, this);
}

WalCheckpointer::~WalCheckpointer()
{
    try {
        // SQLite's own checkpoints again, at its default size.
        sqlite3_wal_autocheckpoint(m_writer.m_core->handle(), autocheckpointPages);
    } catch (const DbError&) {
        // Already closed: nothing calls the hook any more.
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
    const std::lock_guard<std::mutex> lock(runningMutex);
    if (--running[m_fileName] <= 0) {
        running.remove(m_fileName);
    }
}

int WalCheckpointer::walHook(void* self, sqlite3* db, const char*, int pages)
{
    static_cast<WalCheckpointer*>(self)->logHas(db, pages);
    return SQLITE_OK;
}

void WalCheckpointer::logHas(sqlite3* writer, int pages)
{
    std::unique_lock<std::mutex> lock(m_mutex);
    if (pages < m_pagesAtRound) {
        m_pagesAtRound = 0;
    }
    m_pages = pages;
    const auto now = std::chrono::steady_clock::now();
    if (!m_due && pages - m_pagesAtRound >= roundPages) {
        m_due = true;
        m_dueAt = now;
        lock.unlock();
        m_wake.notify_one();
        return;
    }
    // A long log whose rounds run is held back by a reader (a long query of another connection):
    // no copy can pass it, and once it lets go the checkpointer's next round copies the log. Only
    // when this thread has not even started a due round (starved) does this commit copy the log
    // itself, as SQLite's own checkpoint would, so that the log cannot grow without end; else the
    // commit would copy thousands of pages with every campaign waiting on it.
    if (pages < limitPages || !m_due) {
        return;
    }
    if (m_roundStarted) {
        // The disk copies the log slower than this connection adds to it: the commit waits for
        // the round's copy, as it would for SQLite's own checkpoint, instead of letting the log
        // grow for as long as the round lasts.
        m_copyEnded.wait(lock, [this] { return !m_copying; });
        return;
    }
    if (now - m_dueAt < starvedAfter) {
        return;
    }
    // A copy of the checkpointer's under way ends first (it holds no writer back, so it cannot wait
    // on this one).
    m_copyEnded.wait(lock, [this] { return !m_copying; });
    lock.unlock();
    sqlite3_wal_checkpoint_v2(writer, nullptr, SQLITE_CHECKPOINT_PASSIVE, nullptr, nullptr);
}

void WalCheckpointer::run()
{
    pthread_setname_np(pthread_self(), "WalCheckpoint");
    // Opened when first needed, in this thread, and closed here.
    std::optional<Connection> db;
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_stop || m_due; });
        if (m_stop) {
            break;
        }
        m_roundStarted = true;
        lock.unlock();
        try {
            if (!db) {
                db.emplace();
                db->open(m_connectionString);
            }
            checkpoint(*db);
        } catch (const DbError&) {
            // A round that could not run leaves the log longer; the next one tries again.
            db.reset();
        }
        lock.lock();
        m_pagesAtRound = m_pages;
        m_due = false;
        m_roundStarted = false;
    }
    lock.unlock();
    db.reset();
}

void WalCheckpointer::checkpoint(Connection& db)
{
    sqlite3* handle = db.m_core->handle();
    int logPages = 0;
    int copied = 0;
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_copying = true;
    }
    int copy = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
    for (int pass = 0; copy == SQLITE_OK && pass < maxUnheldPasses; ++pass) {
        int logNow = 0;
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            logNow = m_pages;
        }
        if (logNow - copied <= heldPages) {
            break;
        }
        copy = sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
    }
    // What the copies wrote reaches the disk before the writers are held back: the held step's
    // syncs then have only the pages committed since to write, not the whole round's.
    if (copy == SQLITE_OK) {
        syncFiles(handle);
    }
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_copying = false;
    }
    m_copyEnded.notify_all();
    // A failure or a busy log (another connection checkpointing) only leaves this round undone.
    if (copy != SQLITE_OK) {
        return;
    }
    // Then what was committed meanwhile, with no writer of the process running: the whole log is
    // copied and the next commit starts it again from the beginning, so that it takes no more room
    // on the disk than with SQLite's own checkpoints.
    const WriteLock writers(m_path);
    sqlite3_wal_checkpoint_v2(handle, nullptr, SQLITE_CHECKPOINT_PASSIVE, &logPages, &copied);
}
