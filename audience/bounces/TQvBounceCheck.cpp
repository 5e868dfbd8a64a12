#include "audience/bounces/TQvBounceCheck.h"

#include "audience/accounts/AccountTrust.h"
#include "audience/accounts/MailAccount.h"
#include "audience/bounces/FailingAccounts.h"
#include "audience/bounces/SubjectKeywords.h"
#include "audience/classifier/CkBounceW.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/TransactionGuard.h"
#include "platform/mail/EmailBundle.h"
#include "platform/mail/Imap.h"
#include "platform/mail/MailMan.h"
#include "platform/mail/MessageSet.h"
#include "platform/mail/ReceivedEmail.h"
#include "platform/text/TextTable.h"
#include "platform/thread/MainThreadCall.h"

#include <QDateTime>
#include <QDebug>
#include <atomic>

namespace
{
// A mailbox operation that failed; the text is the client's record of it (never a password).
class MailboxError : public std::runtime_error
{
public:
    explicit MailboxError(const QString& message)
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

QString messageOf(const std::exception& e)
{
    if (const auto* mailbox = dynamic_cast<const MailboxError*>(&e)) {
        return mailbox->message();
    }
    if (const auto* db = dynamic_cast<const DbError*>(&e)) {
        return db->message();
    }
    return QString::fromUtf8(e.what());
}

std::atomic<int> g_messageSeconds{TQvBounceCheck::TimeLimits{}.messageSeconds};
std::atomic<int> g_passSeconds{TQvBounceCheck::TimeLimits{}.passSeconds};

// "Name (user)": how the notes name an account.
QString accountLabel(const QString& name, const QString& userName)
{
    return QStringLiteral("%1 (%2)").arg(name, userName);
}

// How the notes name a message: its UID (IMAP UID or POP3 UIDL) and its subject.
QString messageLabel(const EmailBundle& bundle, int index, const QString& subject)
{
    QString label = QStringLiteral("UID ") + bundle.uid(index);
    if (!subject.isEmpty()) {
        label += QStringLiteral(", ") + subject;
    }
    return label;
}
} // namespace

TQvBounceCheck::TQvBounceCheck(const QString& connectionString,
                               QObject* target,
                               std::function<void()> onEnd,
                               Texts texts)
    : m_connectionString(connectionString)
    , m_target(target)
    , m_onEnd(std::move(onEnd))
    , m_texts(std::move(texts))
{
    setObjectName(QStringLiteral("TQvBounceCheck"));
    qRegisterMetaType<BounceCheckProgress>();
}

TQvBounceCheck::~TQvBounceCheck() = default;

QString TQvBounceCheck::noteLogType()
{
    return QStringLiteral("BounceCheck");
}

void TQvBounceCheck::setTimeLimits(TimeLimits limits)
{
    g_messageSeconds = limits.messageSeconds;
    g_passSeconds = limits.passSeconds;
}

TQvBounceCheck::TimeLimits TQvBounceCheck::timeLimits()
{
    return {g_messageSeconds, g_passSeconds};
}

QThread* TQvBounceCheck::launch(const QString& connectionString, QObject* target, std::function<void()> onEnd)
{
    Texts texts{Translate(QStringLiteral("No se pudo leer la cuenta de correo")),
                Translate(QStringLiteral("No se pudo leer un mensaje; queda en el servidor")),
                Translate(QStringLiteral("Rebote sin dirección; el mensaje queda en el servidor")),
                Translate(QStringLiteral("La comprobación ha llegado a su límite de %1 segundos; lo que falta se "
                                         "leerá en la próxima comprobación."))};
    auto* thread = new TQvBounceCheck(connectionString, target, onEnd, std::move(texts));
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    std::future<void> ready = thread->m_setUp.get_future();
    thread->start();
    try {
        ready.get();
    } catch (...) {
        // No pass runs; the caller's busy mark is cleared all the same, so a later pass can start.
        thread->wait();
        if (onEnd) {
            onEnd();
        }
        throw;
    }
    return thread;
}

void TQvBounceCheck::run()
{
    try {
        setUp();
    } catch (...) {
        tearDown();
        m_setUp.set_exception(std::current_exception());
        return;
    }
    m_setUp.set_value();
    try {
        Execute();
    } catch (const std::exception& e) {
        qWarning("Bounce check: %s", e.what());
    } catch (...) {
        qWarning("Bounce check: unknown failure");
    }
    tearDown();
    report([this](BounceCheckProgress& p) {
        p.ended = true;
        p.cancelled = isInterruptionRequested();
        p.account.clear();
    });
    NotifyCheckDone();
}

void TQvBounceCheck::setUp()
{
    ThreadConnection = std::make_unique<Connection>();
    ThreadConnection->open(m_connectionString);
    // Settings changed during a pass take effect at the next one.
    RecordSet settings = ThreadConnection->query(QStringLiteral("SELECT * FROM SETTINGS"));
    settings.first();
    SubscribeText = settings.text(QStringLiteral("SubscribeText"));
    UnSubscribeText = settings.text(QStringLiteral("UnSubscribeText"));
    QueryAccounts = ThreadConnection->query(QStringLiteral("SELECT * FROM ACCOUNTS ORDER BY POP3UserName"));
    MailMan = std::make_unique<::MailMan>();
    Imap = std::make_unique<::Imap>();
    Bounce = std::make_unique<CkBounceW>();

    const TimeLimits bounds = timeLimits();
    m_passSeconds = bounds.passSeconds;
    m_readUntil = std::chrono::steady_clock::now() + std::chrono::seconds(bounds.passSeconds);
    MailTimeLimits limits;
    limits.transferSeconds = bounds.messageSeconds;
    limits.readUntil = m_readUntil;
    limits.stopRequested = [this] { return isInterruptionRequested(); };
    MailMan->setPopTimeLimits(limits);
    Imap->setTimeLimits(limits);
}

bool TQvBounceCheck::stopping() const
{
    return isInterruptionRequested() || std::chrono::steady_clock::now() >= m_readUntil;
}

void TQvBounceCheck::tearDown()
{
    // The connection belongs to this thread: it is closed here, after the sets read through it.
    QueryAccounts = RecordSet();
    Bounce.reset();
    Imap.reset();
    MailMan.reset();
    ThreadConnection.reset();
}

void TQvBounceCheck::Execute()
{
    QStringList mailboxes;
    for (QueryAccounts.first(); !QueryAccounts.eof(); QueryAccounts.next()) {
        const QString userName = QueryAccounts.text(QStringLiteral("POP3UserName"));
        if (!userName.isEmpty() && (mailboxes.isEmpty() || mailboxes.last() != userName)) {
            mailboxes << userName;
        }
    }
    report([&mailboxes](BounceCheckProgress& p) { p.mailboxes = int(mailboxes.size()); });
    QString previous;
    for (QueryAccounts.first(); !QueryAccounts.eof(); QueryAccounts.next()) {
        if (stopping()) {
            m_cutShort = true;
            break;
        }
        const QString userName = QueryAccounts.text(QStringLiteral("POP3UserName"));
        // Accounts sharing a mailbox are read once; an empty user name is never read.
        if (userName == previous) {
            continue;
        }
        previous = userName;
        const QString accountName = QueryAccounts.text(QStringLiteral("AccountName"));
        report([&](BounceCheckProgress& p) { p.account = accountLabel(accountName, userName); });
        try {
            const MailAccount account = MailAccount::fromRecord(QueryAccounts);
            if (account.readsOverImap()) {
                readImapAccount(account);
            } else {
                readPop3Account(account);
            }
            FailingAccounts::readAgain(accountLabel(accountName, userName));
        } catch (const std::exception& e) {
            // A pass stopped (the user's cancel, the program closing) says nothing of the account; a
            // failing account is noted once, not on every pass, until it is read again.
            if (!isInterruptionRequested() && FailingAccounts::startFailing(accountLabel(accountName, userName))) {
                noteAccountFailure(accountName, userName, messageOf(e));
                report([&](BounceCheckProgress& p) { p.failedAccounts << accountLabel(accountName, userName); });
            }
        }
        report([](BounceCheckProgress& p) { ++p.mailboxesDone; });
        if (isInterruptionRequested()) {
            break;
        }
    }
    if (m_cutShort && !isInterruptionRequested()) {
        addNote(m_texts.passTimeLimit.arg(m_passSeconds));
    }
}

void TQvBounceCheck::readImapAccount(const MailAccount& account)
{
    Imap->setCaFile(accountCaFile());
    applyImap(account, *Imap);
    if (!Imap->connect(account.incomingServer) || !Imap->login(account.incomingUserName, account.incomingPassword)) {
        throw MailboxError(Imap->lastErrorText());
    }
    const QString folder = account.imapInBox.isEmpty() ? QStringLiteral("Inbox") : account.imapInBox;
    // Read-only: a message the pass leaves alone keeps its flags (no \Seen from reading it).
    if (!Imap->examineMailbox(folder)) {
        throw MailboxError(Imap->lastErrorText());
    }
    const std::unique_ptr<MessageSet> all = Imap->search(QStringLiteral("ALL"), true);
    if (!all) {
        throw MailboxError(Imap->lastErrorText());
    }
    const QList<quint32>& uids = all->ids;
    QList<quint32> handled;
    qsizetype start = 0;
    while (start < uids.size() && !stopping()) {
        MessageSet batch;
        batch.byUid = true;
        batch.ids = uids.mid(start, BatchSize);
        const std::unique_ptr<EmailBundle> bundle = Imap->fetchBundle(batch, BatchBytes);
        if (!bundle) {
            readImapOneByOne(account, batch, folder, handled);
            start += batch.ids.size();
            continue;
        }
        start += std::max(1, bundle->messageCount());
        for (const int index : handleMessages(account, *bundle, 0, bundle->messageCount())) {
            handled.append(bundle->uid(index).toUInt());
        }
    }
    m_cutShort = m_cutShort || start < uids.size();
    if (handled.isEmpty()) {
        Imap->logout();
        return;
    }
    // Flags change in bulk, not message by message: a maildir server renames a file for each
    // change and rescans the whole folder while it changed in the last second, which made a pass
    // over a large folder quadratic.
    MessageSet doomed;
    doomed.byUid = true;
    doomed.ids = handled;
    if (!Imap->selectMailbox(folder) || !Imap->setFlags(doomed, QStringLiteral("Deleted"), 1)) {
        throw MailboxError(Imap->lastErrorText());
    }
    if (!Imap->expungeAndClose()) {
        const QString reason = Imap->lastErrorText();
        // libcurl gives up reading a long list of EXPUNGE replies although the server expunged
        // everything: only messages still flagged mean that the expunge failed.
        const bool selected = Imap->selectMailbox(folder);
        const std::unique_ptr<MessageSet> left = selected ? Imap->search(QStringLiteral("DELETED"), true) : nullptr;
        if (!left || !left->ids.isEmpty()) {
            throw MailboxError(reason);
        }
    }
}

void TQvBounceCheck::readImapOneByOne(const MailAccount& account,
                                      const MessageSet& batch,
                                      const QString& folder,
                                      QList<quint32>& handled)
{
    // A batch that could not be fetched: one message that cannot be read must not hold up the others.
    for (const quint32 id : batch.ids) {
        if (stopping()) {
            m_cutShort = true;
            return;
        }
        MessageSet one;
        one.byUid = true;
        one.ids = {id};
        const std::unique_ptr<EmailBundle> bundle = Imap->fetchBundle(one);
        if (!bundle) {
            const QString reason = Imap->lastErrorText();
            // A server that is gone fails this too; a message the server cannot hand out does not.
            if (!Imap->examineMailbox(folder)) {
                throw MailboxError(reason);
            }
            addNote(QStringLiteral("%1: %2, UID %3\r\n%4")
                        .arg(m_texts.unreadableMessage,
                             accountLabel(account.name, account.incomingUserName),
                             QString::number(id),
                             reason));
            continue;
        }
        for (const int index : handleMessages(account, *bundle, 0, bundle->messageCount())) {
            handled.append(bundle->uid(index).toUInt());
        }
    }
}

void TQvBounceCheck::readPop3Account(const MailAccount& account)
{
    MailMan->setCaFile(accountCaFile());
    applyPop3(account, *MailMan);
    const std::optional<QList<MailMan::ListedMessage>> listing = MailMan->listMail();
    if (!listing) {
        throw MailboxError(MailMan->lastErrorText());
    }
    // Marks for deletion take effect only at QUIT, all of them or (when the session is lost)
    // none: a pass that fails half-way leaves the handled messages on the server, with their
    // rows written, and the next pass writes those rows again.
    qsizetype start = 0;
    while (start < listing->size() && !stopping()) {
        const std::unique_ptr<EmailBundle> bundle = MailMan->fetchMail(listing->mid(start, BatchSize), BatchBytes);
        if (!bundle) {
            throw MailboxError(MailMan->lastErrorText());
        }
        start += std::max(1, bundle->messageCount());
        for (const int index : handleMessages(account, *bundle, 0, bundle->messageCount())) {
            if (!MailMan->deleteEmail(*bundle, index)) {
                throw MailboxError(MailMan->lastErrorText());
            }
        }
    }
    m_cutShort = m_cutShort || start < listing->size();
    // QUIT: the server removes the marked messages now.
    if (!MailMan->pop3EndSession()) {
        throw MailboxError(MailMan->lastErrorText());
    }
}

QList<int> TQvBounceCheck::handleMessages(const MailAccount& account, const EmailBundle& bundle, int from, int to)
{
    QList<int> handled;
    m_pending = BounceCheckProgress();
    TransactionGuard transaction(*ThreadConnection);
    for (int index = from; index < to; ++index) {
        ++m_pending.messagesRead;
        if (handleMessage(account, bundle, index)) {
            handled.append(index);
        }
        if (isInterruptionRequested()) {
            break;
        }
    }
    transaction.commit();
    report([this](BounceCheckProgress& p) {
        p.messagesRead += m_pending.messagesRead;
        p.subscriptions += m_pending.subscriptions;
        p.cancellations += m_pending.cancellations;
        p.bounces += m_pending.bounces;
    });
    // Deleted on the server only now that their rows are stored.
    return account.leaveMessage ? QList<int>() : handled;
}

bool TQvBounceCheck::handleMessage(const MailAccount& account, const EmailBundle& bundle, int index)
{
    if (!bundle.error(index).isEmpty()) {
        // Not read (over the size limit): it stays on the server for the user to see to.
        addNote(QStringLiteral("%1: %2, %3\r\n%4")
                    .arg(m_texts.unreadableMessage,
                         accountLabel(account.name, account.incomingUserName),
                         messageLabel(bundle, index, QString()),
                         bundle.error(index)));
        return false;
    }
    ReceivedEmail email;
    bool examined = false;
    QString reason;
    try {
        email = ReceivedEmail::parse(bundle.getEmail(index));
        // A message the classifier could not examine leaves the previous message's results behind.
        examined = email.hasContent() && Bounce->ExamineEmail(email);
    } catch (const std::exception& e) {
        email = ReceivedEmail();
        reason = QString::fromUtf8(e.what());
    }
    if (!email.hasContent()) {
        addNote(QStringLiteral("%1: %2, %3%4")
                    .arg(m_texts.unreadableMessage,
                         accountLabel(account.name, account.incomingUserName),
                         messageLabel(bundle, index, QString()),
                         reason.isEmpty() ? QString() : QStringLiteral("\r\n") + reason));
        return false;
    }
    const QString subject = QString::fromUtf8(email.subject());
    const QString from = QString::fromUtf8(email.fromAddress());
    if (SubjectHasKeyword(subject, true)) {
        AddLogEntry(QStringLiteral("Subscribe"), from, false);
        ThreadConnection->execute(
            QStringLiteral("DELETE FROM MAILINGS_LOG WHERE LogType = 'UnSubscribe' AND LogText = ?"), {from});
        return true;
    }
    if (SubjectHasKeyword(subject, false)) {
        AddLogEntry(QStringLiteral("UnSubscribe"), from, false);
        ThreadConnection->execute(
            QStringLiteral("DELETE FROM MAILINGS_LOG WHERE LogType = 'Subscribe' AND LogText = ?"), {from});
        return true;
    }
    if (examined && Bounce->get_BounceType() == 1) {
        const QString address = Bounce->bounceAddress().trimmed();
        if (address.isEmpty()) {
            // An empty suppression row would stop nothing; the message waits for the user instead.
            addNote(QStringLiteral("%1: %2, %3")
                        .arg(m_texts.unaddressedBounce,
                             accountLabel(account.name, account.incomingUserName),
                             messageLabel(bundle, index, subject)));
            return false;
        }
        AddLogEntry(QStringLiteral("BouncedFailed"), address, true);
        return true;
    }
    return false;
}

void TQvBounceCheck::AddLogEntry(const QString& logType, const QString& logText, bool error)
{
    // A message read again (kept on the server, or left there by a pass that ended before its
    // deletion) adds no second row for the same address and kind. The look-up goes by the address:
    // "+" keeps SQLite off the campaign index, which would walk the whole suppression log.
    const int added = ThreadConnection->execute(
        QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                       "SELECT 0, ?, ?, ?, ? WHERE NOT EXISTS (SELECT 1 FROM MAILINGS_LOG "
                       "WHERE +ID_MAILINGS = 0 AND +LogType = ? AND LogText = ?)"),
        {QDateTime::currentDateTime(), logType, error, logText, logType, logText});
    if (added <= 0) {
        return;
    }
    if (logType == QStringLiteral("Subscribe")) {
        ++m_pending.subscriptions;
    } else if (logType == QStringLiteral("UnSubscribe")) {
        ++m_pending.cancellations;
    } else {
        ++m_pending.bounces;
    }
}

void TQvBounceCheck::addNote(const QString& text)
{
    // No campaign: outside the SuppressionLog and every campaign's statistics.
    ThreadConnection->execute(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                                             "VALUES (NULL, ?, ?, 1, ?)"),
                              {QDateTime::currentDateTime(), noteLogType(), text});
}

void TQvBounceCheck::noteAccountFailure(const QString& accountName, const QString& userName, const QString& reason)
{
    try {
        addNote(QStringLiteral("%1: %2\r\n%3").arg(m_texts.accountFailed, accountLabel(accountName, userName), reason));
    } catch (const std::exception& e) {
        qWarning("Bounce check: account %s failed (%s) and the note could not be written: %s",
                 qPrintable(accountLabel(accountName, userName)),
                 qPrintable(reason),
                 e.what());
    }
}

bool TQvBounceCheck::SubjectHasKeyword(const QString& subject, bool subscribe) const
{
    return subjectHasKeyword(subject, subscribe ? SubscribeText : UnSubscribeText);
}

BounceCheckProgress TQvBounceCheck::progress() const
{
    const QMutexLocker lock(&m_progressLock);
    return m_progress;
}

void TQvBounceCheck::report(const std::function<void(BounceCheckProgress&)>& change)
{
    BounceCheckProgress now;
    {
        const QMutexLocker lock(&m_progressLock);
        change(m_progress);
        now = m_progress;
    }
    emit progressed(now);
}

void TQvBounceCheck::NotifyCheckDone()
{
    if (!m_onEnd || !m_target) {
        return;
    }
    try {
        callInThreadOf(m_target.data(), m_onEnd);
    } catch (const std::exception& e) {
        qWarning("Bounce check: the end notice failed: %s", e.what());
    } catch (...) {
        qWarning("Bounce check: the end notice failed");
    }
}
