#pragma once

#include "platform/db/RecordSet.h"
#include "platform/sources/QueryLimits.h"

#include <QString>
#include <atomic>
#include <functional>
#include <mutex>

// Runs a read of a database server (ODBC, SQL Server, MySQL) in a thread of its own while the
// calling thread keeps the list's deadline and watches its cancel and its own interruption, the
// same limits a SELECT run here gets. When one of them comes, the running statement is cancelled
// through what the read registered, and the call ends with the reason; a read that does not end
// within a few seconds of its cancel is left to end by itself, its rows dropped.
namespace WatchedRead
{
// Shared by the read and the watching thread.
class Control
{
public:
    // How to stop the running statement from the watching thread; an empty function clears it.
    // Clearing waits for a cancel in progress, so the statement may be freed right after.
    void setCanceller(std::function<void()> canceller);
    // True once the read was stopped: it should end at its next row.
    bool stopRequested() const
    {
        return m_stop.load();
    }
    // Called from the watching thread.
    void stop();

private:
    std::mutex m_mutex;
    std::function<void()> m_canceller;
    std::atomic<bool> m_stop{false};
};

// The read runs in another thread: it must own everything it uses (capture by value) and open its
// own connection there. Throws what the read throws, or SourceError with the reason it was stopped.
RecordSet run(std::function<RecordSet(Control&)> read, const QueryLimits& limits, const QString& select);

// How long a cancelled read gets to end before it is left alone.
constexpr int GraceMs = 5000;
} // namespace WatchedRead
