#include "campaigns/LedgerWriter.h"

#include "campaigns/SendLedger.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"

LedgerWriter::LedgerWriter(const QString& connectionString, int campaignId)
    : m_connectionString(connectionString)
    , m_campaignId(campaignId)
    , m_thread([this] { run(); })
{
}

LedgerWriter::~LedgerWriter()
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_stop = true;
    }
    m_changed.notify_all();
    m_thread.join();
}

void LedgerWriter::submit(PendingWrites writes)
{
    {
        const std::lock_guard<std::mutex> lock(m_mutex);
        m_job = std::move(writes);
        m_busy = true;
        m_error.reset();
    }
    m_changed.notify_all();
}

std::optional<QString> LedgerWriter::wait()
{
    std::unique_lock<std::mutex> lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_busy; });
    return m_error;
}

bool LedgerWriter::busy() const
{
    const std::lock_guard<std::mutex> lock(m_mutex);
    return m_busy;
}

void LedgerWriter::run()
{
    // The connection belongs to this thread: opened, used and closed here.
    std::optional<Connection> db;
    QString openError;
    try {
        db.emplace();
        db->open(m_connectionString);
        // The log's indexes are written all over for every recipient: keep their pages in memory.
        db->execute(QStringLiteral("PRAGMA cache_size = -16384"));
    } catch (const DbError& e) {
        openError = e.message();
    }
    std::unique_lock<std::mutex> lock(m_mutex);
    for (;;) {
        m_changed.wait(lock, [this] { return m_stop || m_job; });
        if (!m_job) {
            break;
        }
        const PendingWrites job = std::move(*m_job);
        m_job.reset();
        lock.unlock();
        std::optional<QString> error;
        if (!openError.isEmpty()) {
            error = openError;
        } else {
            try {
                SendLedger::write(*db, m_campaignId, job);
            } catch (const DbError& e) {
                error = e.message();
            }
        }
        lock.lock();
        m_error = error;
        m_busy = false;
        m_changed.notify_all();
    }
    lock.unlock();
    db.reset();
}
