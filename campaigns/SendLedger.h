#pragma once

#include "campaigns/LedgerWriter.h"
#include "campaigns/PendingWrites.h"
#include "platform/db/Connection.h"

#include <QString>
#include <memory>
#include <optional>
#include <stdexcept>

// A write of the sending thread that the database refused (a full disk, an I/O error).
class WriteFailed : public std::runtime_error
{
public:
    explicit WriteFailed(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const
    {
        return m_message;
    }

private:
    QString m_message;
};

// The writes of one sending thread: what one recipient leaves (its log rows, a change to the retry
// list, the run's counters and resume point, in MAILINGS_RUN, so that the campaign row with its
// message bodies is not rewritten for every recipient) is committed in one transaction, never
// batched with the next recipient's, so a run killed at any moment has every sent recipient's log
// row with its counters (other campaigns' recipients waiting at the same moment may share that
// transaction). Commits go through the process's writer thread of the database (LedgerWriter), so
// that one can run while the sender prepares its next message; reads go through the ledger's own
// connection. Statements are prepared once; the process's writers take turns on a mutex
// (WriteLock). A commit that fails keeps what it held, in memory, for a later try.
// Sending thread only.
class SendLedger
{
public:
    SendLedger(int campaignId, bool storeLog);

    // Opens the ledger's connection (in the thread that uses it) and starts its writer.
    void open(const QString& connectionString);
    Connection& connection()
    {
        return *m_db;
    }
    void close();

    // Queued for the next commit.
    void log(const QString& type, const QString& text, bool error);
    void putRetry(int rowNo, const QString& address, int attempts, const QDateTime& nextTry, const QString& lastError);
    void removeRetry(int rowNo);
    // campaignRow: a change of state, which the campaign row takes; else the run's progress.
    void setState(const CampaignProgress& state, bool campaignRow);
    // What an earlier run could not write goes first.
    void adopt(const PendingWrites& earlier);

    // Writes everything queued in one transaction. Throws WriteFailed, keeping it all queued.
    void commit();
    // The same in two halves: beginCommit hands what is queued to the writer and returns at once
    // (later writes queue for the next commit; with nothing queued, a commit under way is left
    // going); endCommit waits for it and throws WriteFailed, the batch then queued again in front.
    void beginCommit();
    void endCommit();
    const PendingWrites& pending() const
    {
        return m_pending;
    }

    // The recipient of the campaign's retry list to try first (the earliest due).
    std::optional<RetryChange> nextRetry();
    bool hasRetries();
    // Drops the campaign's retry list (a run from the list's start) and those of deleted campaigns.
    void clearRetries();

    // Gives the campaign rows the progress their runs left in MAILINGS_RUN (a run that was killed):
    // every campaign's, or one campaign's. Throws DbError.
    static void foldRuns(Connection& db, std::optional<int> campaignId = std::nullopt);

    // One transaction of writes for a campaign on any connection (the main window uses it for what
    // a run left unwritten when the program closes). Throws DbError.
    static void write(Connection& db, int campaignId, const PendingWrites& writes);
    // Several campaigns' writes in one transaction: all or none. Throws DbError.
    struct CampaignWrites
    {
        int campaignId = 0;
        const PendingWrites* writes = nullptr;
    };
    static void write(Connection& db, const QList<CampaignWrites>& all);

private:
    static void writeRows(Connection& db, int campaignId, const PendingWrites& writes);

    const int m_campaignId;
    const bool m_storeLog;
    std::unique_ptr<Connection> m_db;
    std::unique_ptr<LedgerWriter> m_writer;
    PendingWrites m_pending;
    std::optional<PendingWrites> m_committing;
};
