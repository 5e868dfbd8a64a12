#pragma once

#include "audience/bounces/BounceCheckProgress.h"
#include "platform/db/RecordSet.h"

#include <QMutex>
#include <QPointer>
#include <QString>
#include <QThread>
#include <chrono>
#include <functional>
#include <future>
#include <memory>

class CkBounceW;
class Connection;
class EmailBundle;
class Imap;
class MailMan;
struct MessageSet;
struct MailAccount;

// One bounce-checking pass: reads the incoming mailbox of every account once, in ascending order
// of the incoming user name (each distinct non-empty name once), over POP3 or IMAP, and turns
// subscription requests, cancellations (keywords of the settings row in the subject) and hard
// bounces (classifier type 1) into SuppressionLog rows of MAILINGS_LOG. Handled messages are
// deleted on the server unless the account keeps them, and only once their rows are committed:
// a pass that fails half-way leaves messages whose rows are written, never the reverse, and the
// next pass writes those rows again.
//
// An account that cannot be read (refused login, server gone, a password that cannot be resolved)
// is logged with the reason and the pass goes on with the next one; a message that cannot be read
// and a hard bounce without an address stay on the server and are logged. These notes are
// MAILINGS_LOG rows of type NoteLogType with no campaign (ID_MAILINGS null), so they never enter
// the SuppressionLog. However the pass ends, onEnd runs in the target's thread.
//
// A transfer (one message, one listing) and the whole pass are bounded in time (timeLimits()): a
// server that keeps sending a line now and then cannot hold the pass for ever. A pass past its
// bound reads no further message, closes the account's session and notes why.
//
// The thread opens its own connection and deletes itself when it ends. requestInterruption()
// stops the pass after the current message (that account's session is still closed); a transfer
// under way, or a session close the server delays, ends a couple of seconds later. progressed()
// tells how far the pass has come.
class TQvBounceCheck : public QThread
{
    Q_OBJECT

public:
    // Starts a pass and waits until its thread has opened the database and read the settings and
    // the accounts. When that fails, onEnd runs and the error (DbError) is thrown here. onEnd runs
    // in target's thread through a blocking call, so that thread must keep processing events until
    // the pass has ended (wait for it with events processed, never with QThread::wait alone).
    // Called from target's thread (the main thread).
    static QThread* launch(const QString& connectionString, QObject* target, std::function<void()> onEnd);

    ~TQvBounceCheck() override;

    // LogType of the pass's notes (accounts that failed, messages left on the server).
    static QString noteLogType();
    // A mailbox is read a batch at a time, so that it is never held whole: at most BatchSize
    // messages, and no more once BatchBytes are held (each message is bounded on its own). A
    // batch's rows are written in one transaction before its messages are deleted on the server.
    static constexpr int BatchSize = 100;
    static constexpr qint64 BatchBytes = 32LL * 1024 * 1024;

    struct TimeLimits
    {
        int messageSeconds = 300;
        int passSeconds = 1800;
    };
    // Applied from the next pass on.
    static void setTimeLimits(TimeLimits limits);
    static TimeLimits timeLimits();

    // The latest report. Any thread.
    BounceCheckProgress progress() const;

signals:
    // After each mailbox's start and each batch, and once with ended set before the end notice.
    // Emitted in the pass's thread.
    void progressed(const BounceCheckProgress& progress);

protected:
    void run() override;

private:
    // Translated in the starting thread: the pass has no translation table of its own.
    struct Texts
    {
        QString accountFailed;
        QString unreadableMessage;
        QString unaddressedBounce;
        QString passTimeLimit;
    };

    TQvBounceCheck(const QString& connectionString, QObject* target, std::function<void()> onEnd, Texts texts);

    void setUp();
    void tearDown();
    void Execute();
    void readImapAccount(const MailAccount& account);
    void readImapOneByOne(const MailAccount& account,
                          const MessageSet& batch,
                          const QString& folder,
                          QList<quint32>& handled);
    void readPop3Account(const MailAccount& account);
    // Writes the rows of messages [from, to) in one transaction; the indexes to delete on the server.
    QList<int> handleMessages(const MailAccount& account, const EmailBundle& bundle, int from, int to);
    bool handleMessage(const MailAccount& account, const EmailBundle& bundle, int index);
    void AddLogEntry(const QString& logType, const QString& logText, bool error);
    void addNote(const QString& text);
    void noteAccountFailure(const QString& accountName, const QString& userName, const QString& reason);
    bool SubjectHasKeyword(const QString& subject, bool subscribe) const;
    void NotifyCheckDone();
    void report(const std::function<void(BounceCheckProgress&)>& change);
    // Interrupted, or past the pass's time bound.
    bool stopping() const;

    const QString m_connectionString;
    const QPointer<QObject> m_target;
    const std::function<void()> m_onEnd;
    const Texts m_texts;
    std::promise<void> m_setUp;

    std::unique_ptr<Connection> ThreadConnection;
    RecordSet QueryAccounts;
    std::unique_ptr<::MailMan> MailMan;
    std::unique_ptr<::Imap> Imap;
    std::unique_ptr<CkBounceW> Bounce;
    QString SubscribeText;
    QString UnSubscribeText;
    std::chrono::steady_clock::time_point m_readUntil;
    int m_passSeconds = 0;
    bool m_cutShort = false; // the pass's time bound left something unread

    mutable QMutex m_progressLock;
    BounceCheckProgress m_progress;
    // Rows of the batch being written, counted once it is committed.
    BounceCheckProgress m_pending;
};
