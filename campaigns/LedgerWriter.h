#pragma once

#include "campaigns/PendingWrites.h"

#include <QString>
#include <memory>
#include <optional>

class SharedLedgerWriter;
struct LedgerJob;

// Commits a sending thread's writes on a thread and connection shared by every sending thread of
// the process on the same database, so that the sending thread can prepare its next message
// meanwhile. Writes that wait together (several campaigns sending at once) go in one transaction:
// one commit for them all, on a connection whose page cache stays warm, instead of each campaign's
// connection waiting its turn and reading the pages the others changed. That connection hands each
// commit's log frames to the system in one write, and its checkpoints run on a thread of their own
// (WalCheckpointer), so no commit waits for the log to be copied while the disk keeps up. One batch
// per campaign at a time: submit() hands one over, wait() returns when it is committed, with the
// database's error if it was not. Created, used and destroyed by one sending thread.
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

private:
    const int m_campaignId;
    std::shared_ptr<SharedLedgerWriter> m_shared;
    std::shared_ptr<LedgerJob> m_job;
};
