#pragma once

#include "audience/accounts/MailAccount.h"
#include "campaigns/SendLedger.h"
#include "campaigns/SenderHost.h"
#include "platform/db/RecordSet.h"

#include <QElapsedTimer>
#include <QSet>
#include <QString>
#include <QThread>
#include <memory>

class CampaignMessage;
class Imap;
class MailMan;
class PhpStep;
class SendControl;

// The sending thread of one campaign: one message per recipient of the campaign's list, through
// the campaign's account, from the campaign's resume point (RecNo). What a recipient leaves (its log
// rows, counters and RecNo) is committed in one transaction right after its send, so a run killed at
// any moment mails nobody twice but the one recipient in flight, and skips nobody. Recipients a
// server refused for now are tried again after the others (MAILINGS_RETRY).
//
// The whole run, its set-up included (the campaign's rows, the message, the list), happens in the
// thread: the window is never waited for. Pause and stop arrive as flags (SendControl); state and
// errors go to the host as posted events.
class TQvSendCampaign : public QThread
{
    Q_OBJECT
public:
    TQvSendCampaign(SenderHost& host, const SenderContext& context, int campaignId);
    ~TQvSendCampaign() override;

    // Starts the thread, which frees itself when it ends. Matches SenderFactory.
    static QThread* launch(SenderHost& host, const SenderContext& context, int campaignId);

    // The least time between two progress reports of a run; changes of state go at once.
    static constexpr int progressIntervalMs = 200;

protected:
    void run() override;

private:
    enum class Outcome
    {
        Sent,
        Deferred,
        Failed,
        NotSent // the commit before it failed: the recipient waits for the next run
    };

    // earlierWritten: what an earlier run left unwritten has been written.
    void setUp(bool& earlierWritten);
    void Execute();
    void sendToRecipients();
    void handleRecipient();
    Outcome sendTo(const QString& address, int rowNo, int attemptsBefore);
    // The recipients refused for now, until none is left (true) or the run must stop (false).
    bool retryDeferred(int& handled);
    bool batchDone(int handled);
    void endRun(bool finished);
    void stopAfterError(const QString& error);
    void connectImap();
    int rowOfAddress(const QString& address) const;

    void ReportEvent(const QString& logText, const QString& logType, bool error);
    int CheckPause() const;
    // Commits what the recipient or step left, then lets the window know. In two halves around a
    // send: beginCommit hands the writes over, endCommit waits for them.
    void commit(bool stateChanged);
    void beginCommit(bool stateChanged = false);
    void endCommit();
    void writeFailed(const QString& why);
    void post(const QString& logText, const QString& logType, bool error = false);
    void publish(bool stateChanged);

    SenderHost& MainWindow;
    const int CampaignId;
    const SenderContext m_context;
    QString ConnectingText;
    QString ConnectedText;
    QString NoAddressText;
    QString NotOneAddressText;
    QString ClosingText;
    QString FinishedText;
    QString AppFolder;

    // The campaign row's run state as this thread keeps and writes it.
    CampaignProgress QueryCampaign;
    MailAccount Account;
    QString EmailField;
    // Addresses of the suppression log (all but "Subscribe" rows), trimmed and in lower case, read
    // once at set-up.
    QSet<QString> ExclusionList;
    RecordSet Recipients;
    std::unique_ptr<CampaignMessage> Message;

    std::shared_ptr<SendControl> m_control;
    // Made and used in the thread.
    SendLedger m_ledger;
    std::unique_ptr<MailMan> m_mailMan;
    std::unique_ptr<Imap> m_imap;
    std::unique_ptr<PhpStep> m_php;
    bool m_imapReady = false;
    QString m_errorFile;
    bool m_writeFailed = false; // the last commit failed: the run ends paused
    bool m_writeFailureTold = false;
    bool m_stateInCommit = false; // the commit under way holds a change of state
    QElapsedTimer m_sinceReport;
};
