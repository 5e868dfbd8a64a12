#include "campaigns/LedgerWriter.h"

#include "campaigns/SendLedger.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/WalCheckpointer.h"

#include <QList>
#include <condition_variable>
#include <map>
#include <mutex>
#include <pthread.h>
#include <thread>

struct LedgerJob
{
    int campaignId = 0;
    PendingWrites writes;
    bool done = false;
    std::optional<QString> error;
    // Its own, so that a commit wakes only the threads whose writes it held.
    std::condition_variable committed;
};

// The writer thread of one database, alive while a sending thread holds it.
class SharedLedgerWriter
{
public:
    explicit SharedLedgerWriter(const QString& connectionString)
        : m_connectionString(connectionString)
        , m_thread([this] { run(); })
    {
    }

    ~SharedLedgerWriter()
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    // The process's writer of that database, started when none runs.
    static std::shared_ptr<SharedLedgerWriter> of(const QString& connectionString)
    {
        static std::mutex registryMutex;
        static std::map<QString, std::weak_ptr<SharedLedgerWriter>> registry;
        const std::lock_guard<std::mutex> lock(registryMutex);
        std::weak_ptr<SharedLedgerWriter>& slot = registry[connectionString];
        std::shared_ptr<SharedLedgerWriter> writer = slot.lock();
        if (!writer) {
            writer = std::make_shared<SharedLedgerWriter>(connectionString);
            slot = writer;
        }
        return writer;
    }

    void submit(const std::shared_ptr<LedgerJob>& job)
    {
        {
            const std::lock_guard<std::mutex> lock(m_mutex);
            m_queue.append(job);
        }
        m_changed.notify_one();
    }

    void wait(LedgerJob& job)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        job.committed.wait(lock, [&job] { return job.done; });
    }

private:
    void run()
    {
        pthread_setname_np(pthread_self(), "LedgerWriter");
        // The connection belongs to this thread: opened, used and closed here.
        std::optional<Connection> db;
        std::optional<WalCheckpointer> checkpointer;
        std::unique_lock<std::mutex> lock(m_mutex);
        for (;;) {
            m_changed.wait(lock, [this] { return m_stop || !m_queue.isEmpty(); });
            if (m_queue.isEmpty()) {
                break;
            }
            const QList<std::shared_ptr<LedgerJob>> jobs = std::exchange(m_queue, {});
            lock.unlock();
            write(db, checkpointer, jobs);
            lock.lock();
            for (const auto& job : jobs) {
                job->done = true;
            }
            // Woken once the mutex is free, so that a woken thread does not wait on it at once.
            lock.unlock();
            for (const auto& job : jobs) {
                job->committed.notify_one();
            }
            lock.lock();
        }
        lock.unlock();
        checkpointer.reset();
        db.reset();
    }

    void write(std::optional<Connection>& db,
               std::optional<WalCheckpointer>& checkpointer,
               const QList<std::shared_ptr<LedgerJob>>& jobs)
    {
        // Opened when first needed, and again after a failed open (a disk that was full).
        if (!db) {
            try {
                db.emplace();
                db->open(m_connectionString, Connection::Workload::ManySmallCommits);
                // The log's indexes are written all over for every recipient: keep their pages in memory.
                db->execute(QStringLiteral("PRAGMA cache_size = -16384"));
                checkpointer.emplace(*db);
            } catch (const DbError& e) {
                checkpointer.reset();
                db.reset();
                for (const auto& job : jobs) {
                    job->error = e.message();
                }
                return;
            }
        }
        QList<SendLedger::CampaignWrites> all;
        for (const auto& job : jobs) {
            all.append({job->campaignId, &job->writes});
        }
        try {
            SendLedger::write(*db, all);
            return;
        } catch (const DbError& e) {
            if (jobs.size() == 1) {
                jobs.first()->error = e.message();
                return;
            }
        }
        // One campaign's writes must not fail another's: each on its own.
        for (const auto& job : jobs) {
            try {
                SendLedger::write(*db, job->campaignId, job->writes);
            } catch (const DbError& e) {
                job->error = e.message();
            }
        }
    }

    const QString m_connectionString;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    QList<std::shared_ptr<LedgerJob>> m_queue;
    bool m_stop = false;
    std::thread m_thread;
};

LedgerWriter::LedgerWriter(const QString& connectionString, int campaignId)
    : m_campaignId(campaignId)
    , m_shared(SharedLedgerWriter::of(connectionString))
{
}

LedgerWriter::~LedgerWriter()
{
    // A batch handed over is written before the writer may go.
    if (m_job) {
        m_shared->wait(*m_job);
    }
}

void LedgerWriter::submit(PendingWrites writes)
{
    if (m_job) {
        m_shared->wait(*m_job);
    }
    m_job = std::make_shared<LedgerJob>();
    m_job->campaignId = m_campaignId;
    m_job->writes = std::move(writes);
    m_shared->submit(m_job);
}

std::optional<QString> LedgerWriter::wait()
{
    if (!m_job) {
        return std::nullopt;
    }
    m_shared->wait(*m_job);
    return m_job->error;
}
