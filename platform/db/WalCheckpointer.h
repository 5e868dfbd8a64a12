#pragma once

#include <QByteArray>
#include <QString>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class Connection;

// Checkpoints the write-ahead log of a connection that commits without pause, on a thread and
// connection of its own: the copy of the log into the database file and its syncs (milliseconds
// every round) then leave that connection's commits alone, which would otherwise wait for
// them. The log still starts again from its beginning after each round: the round copies again
// what was committed during its copy, while that is much, and ends with the process's writers held
// back (WriteLock) while the few pages written meanwhile are copied, so the writing connection
// takes WriteLock for each transaction, as the process's writers do.
// Created and destroyed by the thread of the writing connection, which must outlive it.
class WalCheckpointer
{
public:
    explicit WalCheckpointer(Connection& writer);
    ~WalCheckpointer();
    WalCheckpointer(const WalCheckpointer&) = delete;
    WalCheckpointer& operator=(const WalCheckpointer&) = delete;

    // For the process's other connections: SQLite's automatic checkpoint (at 1,000 pages in the
    // log), left out while a checkpointer runs on the same database. The log is then longer than
    // that most of the time, and every commit of such a connection (the window's) would copy it
    // itself, with its syncs, on its own thread.
    static void checkpointUnlessRunning(struct sqlite3* db);

    // Pages added to the log before a round starts. Each round holds the writers back for two
    // syncs of the pages committed during its last copy (about a millisecond on a busy disk), so
    // rounds are not made more often than that.
    static constexpr int roundPages = 2000;
    // Pages in the log past which the writing connection copies it itself, when this thread has
    // not started a due round for starvedAfter (a machine so busy that it hardly runs), or waits
    // for the round's copy to end (a disk slower than the commits).
    static constexpr int limitPages = 3 * roundPages;
    static constexpr std::chrono::milliseconds starvedAfter{50};
    // A round copies again without holding the writers back while more pages than these were
    // committed during its last copy, at most that many more times.
    static constexpr int heldPages = 64;
    static constexpr int maxUnheldPasses = 3;

private:
    static int walHook(void* self, struct sqlite3* db, const char*, int pages);
    void logHas(struct sqlite3* writer, int pages);
    void run();
    void checkpoint(Connection& db);

    Connection& m_writer;
    const QString m_connectionString;
    const QString m_path;
    // The database file as SQLite names it, which the other connections' hook sees.
    const QByteArray m_fileName;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    // This thread's copy without the writers held back, or its sync, is under way.
    bool m_copying = false;
    std::condition_variable m_copyEnded;
    bool m_stop = false;
    bool m_due = false;
    std::chrono::steady_clock::time_point m_dueAt;
    // This thread has taken up the due round.
    bool m_roundStarted = false;
    // The log's size when the last round ran; a smaller one means the log restarted.
    int m_pagesAtRound = 0;
    int m_pages = 0;
    std::thread m_thread;
};
