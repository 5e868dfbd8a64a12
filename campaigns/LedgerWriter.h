#pragma once

#include "campaigns/PendingWrites.h"

#include <QString>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>

// A thread of its own that commits a sending thread's writes on its own connection, so that the
// sending thread can prepare its next message meanwhile. One batch of writes at a time: submit()
// hands one over, wait() returns when it is committed, with the database's error if it was not.
// Created, used and destroyed by one sending thread.
class LedgerWriter
{
public:
    LedgerWriter(const QString& connectionString, int campaignId);
    ~LedgerWriter();
    LedgerWriter(const LedgerWriter&) = delete;
    LedgerWriter& operator=(const LedgerWriter&) = delete;

    void submit(PendingWrites writes);
    // Empty when the last batch was committed, else why it was not.
    std::optional<QString> wait();
    bool busy() const;

private:
    void run();

    const QString m_connectionString;
    const int m_campaignId;
    mutable std::mutex m_mutex;
    std::condition_variable m_changed;
    std::optional<PendingWrites> m_job;
    bool m_busy = false;
    bool m_stop = false;
    std::optional<QString> m_error;
    std::thread m_thread;
};
