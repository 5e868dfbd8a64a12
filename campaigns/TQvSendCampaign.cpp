#include "campaigns/TQvSendCampaign.h"

#include "campaigns/CampaignMessage.h"
#include "campaigns/PhpStep.h"
#include "campaigns/SendControl.h"
#include "platform/db/DbError.h"
#include "platform/mail/Imap.h"
#include "platform/mail/MailMan.h"
#include "platform/sources/ListSource.h"
#include "platform/text/TextTable.h"

#include <QDateTime>
#include <QDir>

namespace
{
const QString smtpServerType = QStringLiteral("SMTPServer");
const QString updateCampaignType = QStringLiteral("UpdateCampaign");
const QString mailSendType = QStringLiteral("MailSend");
const QString mailSendErrorType = QStringLiteral("MailSendError");
const QString mailRetryType = QStringLiteral("MailRetry");
const QString skipType = QStringLiteral("Skip");

// An idle SMTP connection is closed before a wait longer than this: servers drop idle sessions.
constexpr int keepConnectionMs = 20000;

// A key column of the campaign row; a campaign without it cannot be sent.
int keyOf(const RecordSet& campaign, const char* column, int campaignId)
{
    const QVariant v = campaign.value(QString::fromLatin1(column));
    bool ok = false;
    const int key = v.toInt(&ok);
    if (v.isNull() || !ok) {
        throw DbError(
            Translate(QStringLiteral("La campaña %1 no tiene %2.")).arg(campaignId).arg(QLatin1String(column)));
    }
    return key;
}

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const DbError& e) {
        return e.message();
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return Translate(QStringLiteral("Error desconocido."));
    }
}

QString suppressionKey(const QString& address)
{
    return address.trimmed().toLower();
}
} // namespace

TQvSendCampaign::TQvSendCampaign(SenderHost& host, const SenderContext& context, int campaignId)
    : MainWindow(host)
    , CampaignId(campaignId)
    , m_context(context)
    , ConnectingText(Translate(QStringLiteral("Estableciendo conexión..")))
    , ConnectedText(Translate(QStringLiteral("Conexión establecida.")))
    , NoAddressText(Translate(QStringLiteral("Candidato sin cuenta de correo.")))
    , NotOneAddressText(Translate(QStringLiteral("No es una sola dirección de correo.")))
    , ClosingText(Translate(QStringLiteral("Cerrando conexiones..")))
    , FinishedText(Translate(QStringLiteral("Tarea finalizada.")))
    , AppFolder(context.appDirectory)
    , m_control(context.control ? context.control : std::make_shared<SendControl>(campaignId, nullptr))
    , m_ledger(campaignId, !context.disableLog)
{
    QueryCampaign.id = campaignId;
}

TQvSendCampaign::~TQvSendCampaign() = default;

QThread* TQvSendCampaign::launch(SenderHost& host, const SenderContext& context, int campaignId)
{
    auto* thread = new TQvSendCampaign(host, context, campaignId);
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    thread->start();
    return thread;
}

int TQvSendCampaign::CheckPause() const
{
    return m_control->CheckPause();
}

void TQvSendCampaign::post(const QString& logText, const QString& logType, bool error)
{
    SenderHost* host = &MainWindow;
    QMetaObject::invokeMethod(
        host->hostObject(),
        [host, campaign = QueryCampaign, logText, logType, error] {
            host->HandleSenderEvent(campaign, logText, logType, error);
        },
        Qt::QueuedConnection);
}

void TQvSendCampaign::publish(bool stateChanged)
{
    m_control->publish(QueryCampaign);
    if (stateChanged || !m_sinceReport.isValid() || m_sinceReport.elapsed() >= progressIntervalMs) {
        post(QString(), updateCampaignType);
        m_sinceReport.start();
    }
}

void TQvSendCampaign::ReportEvent(const QString& logText, const QString& logType, bool error)
{
    m_ledger.log(logType, logText, error);
}

void TQvSendCampaign::commit(bool stateChanged)
{
    m_ledger.setState(QueryCampaign, stateChanged);
    beginCommit(stateChanged);
    endCommit();
}

void TQvSendCampaign::beginCommit(bool stateChanged)
{
    if (m_writeFailed) {
        return;
    }
    try {
        m_ledger.beginCommit();
        m_stateInCommit = m_stateInCommit || stateChanged;
    } catch (const WriteFailed& e) {
        writeFailed(e.message());
    }
}

void TQvSendCampaign::endCommit()
{
    if (m_writeFailed) {
        return;
    }
    try {
        m_ledger.endCommit();
    } catch (const WriteFailed& e) {
        writeFailed(e.message());
        return;
    }
    publish(std::exchange(m_stateInCommit, false));
}

void TQvSendCampaign::writeFailed(const QString& why)
{
    // Nothing is lost: the ledger keeps it; the run stops at its next check.
    m_writeFailed = true;
    m_stateInCommit = false;
    if (!m_writeFailureTold) {
        m_writeFailureTold = true;
        post(Translate(QStringLiteral("No se pudo escribir en la base de datos: %1\nEl envío de la campaña queda en "
                                      "pausa. Cuando haya espacio libre, pulse «Enviar campaña»: seguirá donde se "
                                      "quedó."))
                 .arg(why),
             QStringLiteral("WriteFailed"),
             true);
    }
    publish(true);
}

void TQvSendCampaign::run()
{
    bool earlierWritten = false;
    try {
        setUp(earlierWritten);
    } catch (...) {
        // Nothing was sent; a pause or stop during the set-up is no error.
        const bool cancelled = CheckPause() != 0;
        post(errorText(std::current_exception()), QStringLiteral("SetupFailed"), !cancelled);
        // Only what an earlier run left is still owed; this run wrote nothing.
        const PendingWrites unwritten = earlierWritten ? PendingWrites() : m_context.unwritten;
        SenderHost* host = &MainWindow;
        QMetaObject::invokeMethod(
            host->hostObject(),
            [host, id = CampaignId, unwritten] { host->SenderFinished(id, unwritten); },
            Qt::QueuedConnection);
        return;
    }
    try {
        Execute();
    } catch (...) {
        // Nothing leaves the thread; Execute reports what it can.
    }
    // Objects of this thread's connection and mail sessions go with the thread.
    m_php.reset();
    m_imap.reset();
    m_mailMan.reset();
    m_ledger.close();
    const PendingWrites unwritten = m_ledger.pending();
    SenderHost* host = &MainWindow;
    QMetaObject::invokeMethod(
        host->hostObject(),
        [host, id = CampaignId, unwritten] { host->SenderFinished(id, unwritten); },
        Qt::QueuedConnection);
}

void TQvSendCampaign::setUp(bool& earlierWritten)
{
    m_ledger.open(m_context.connectionString);
    // What an earlier run could not write (a full disk) comes first, so that its recipients count.
    m_ledger.adopt(m_context.unwritten);
    m_ledger.commit();
    earlierWritten = true;

    Connection& db = m_ledger.connection();
    // A run of this campaign that was killed left its progress beside the row.
    SendLedger::foldRuns(db, CampaignId);
    const RecordSet campaign = db.query(QStringLiteral("SELECT * FROM MAILINGS WHERE ID_MAILINGS = ?"), {CampaignId});
    if (campaign.isEmpty()) {
        throw DbError(Translate(QStringLiteral("La campaña %1 no existe.")).arg(CampaignId));
    }
    const RecordSet account = db.query(QStringLiteral("SELECT * FROM ACCOUNTS WHERE ID_ACCOUNTS = ?"),
                                       {keyOf(campaign, "ID_ACCOUNTS", CampaignId)});
    const RecordSet list = db.query(QStringLiteral("SELECT * FROM MAILLISTS WHERE ID_MAILLISTS = ?"),
                                    {keyOf(campaign, "ID_MAILLISTS", CampaignId)});
    const RecordSet exclusion =
        db.query(QStringLiteral("SELECT *, Cstr(LogText) as FLocate FROM MAILINGS_LOG WHERE ID_MAILINGS = 0 AND "
                                "LogType <> 'Subscribe' "));
    const int locate = exclusion.fieldIndex(QStringLiteral("FLocate"));
    for (int r = 1; r <= exclusion.recordCount(); ++r) {
        ExclusionList.insert(suppressionKey(exclusion.row(r).value(locate).toString()));
    }

    // An account row that no longer exists gives empty settings: every send then fails and is logged.
    Account = MailAccount::fromRecord(account);
    const MailListRow listRow = MailListRow::fromRecord(list);
    EmailField = listRow.EmailField;
    CampaignMessage::Campaign settings = CampaignMessage::Campaign::fromRecord(campaign);
    settings.settingsCC = m_context.settingsCC;
    settings.settingsBCC = m_context.settingsBCC;
    Message = std::make_unique<CampaignMessage>(settings, Account);

    SourceContext source;
    source.dataFolder = AppFolder;
    source.outlookFields = m_context.outlookFields;
    // A pause or stop while the list opens cancels it.
    source.queryLimits.cancelled = [control = m_control] { return control->CheckPause() != 0; };
    QString notice;
    Recipients = ListSource::open(listRow, source, &notice);
    if (CheckPause() != 0) {
        throw DbError(Translate(QStringLiteral("Se canceló la preparación del envío.")));
    }

    QueryCampaign.finished = campaign.value(QStringLiteral("Finished")).toBool();
    QueryCampaign.scheduleStart = campaign.value(QStringLiteral("ScheduleStart"));
    QueryCampaign.recNo = campaign.value(QStringLiteral("RecNo")).toInt();
    QueryCampaign.completed = campaign.value(QStringLiteral("Completed")).toInt();
    QueryCampaign.failed = campaign.value(QStringLiteral("Failed")).toInt();
    if (QueryCampaign.recNo == 0) {
        // A run from the list's start: what an earlier run left to try again is no longer due.
        m_ledger.clearRetries();
    }
    QueryCampaign.start = true;
    QueryCampaign.pause = false;
    m_ledger.setState(QueryCampaign, true);
    m_ledger.commit();
    publish(true);
    if (!notice.isEmpty()) {
        post(notice, QStringLiteral("Notice"));
    }
}

void TQvSendCampaign::Execute()
{
    m_errorFile = QDir(AppFolder).filePath(QStringLiteral("error.txt"));
    bool statusReported = false;
    try {
        ReportEvent(ConnectingText, smtpServerType, false);
        ReportEvent(ConnectedText, smtpServerType, false);
        commit(false);
        statusReported = true;
        sendToRecipients();
    } catch (...) {
        stopAfterError(errorText(std::current_exception()));
    }
    if (statusReported) {
        ReportEvent(ClosingText, smtpServerType, false);
        if (m_mailMan) {
            m_mailMan->closeSmtpConnection();
        }
    }
    ReportEvent(FinishedText, smtpServerType, false);
    // After a failed write this is the one more try: space may have come free meanwhile.
    m_writeFailed = false;
    commit(true);
}

// A run cut short by an error does not stay marked as sending: it ends paused, with the error in
// the log.
void TQvSendCampaign::stopAfterError(const QString& error)
{
    QueryCampaign.start = false;
    QueryCampaign.pause = true;
    ReportEvent(error, smtpServerType, true);
    commit(true);
}

void TQvSendCampaign::connectImap()
{
    // Only a copy to the sent folder needs the IMAP session; a failed login leaves the copies out.
    if (!Account.readsOverImap() || Account.imapSentBox.isEmpty()) {
        return;
    }
    m_imap = std::make_unique<Imap>();
    applyImap(Account, *m_imap);
    m_imapReady =
        m_imap->connect(Account.incomingServer) && m_imap->login(Account.incomingUserName, Account.incomingPassword);
}

bool TQvSendCampaign::batchDone(int handled)
{
    if (Account.pauseMessages < 1 || handled < Account.pauseMessages) {
        return false;
    }
    QueryCampaign.scheduleStart = QDateTime::currentDateTime().addSecs(qint64(Account.pauseTime) * 60);
    return true;
}

void TQvSendCampaign::sendToRecipients()
{
    m_mailMan = std::make_unique<MailMan>();
    applySmtp(Account, *m_mailMan);
    m_php = std::make_unique<PhpStep>();
    connectImap();

    // The first recipient not yet handled; past the end (or none) the list is done.
    Recipients.setRecNo(QueryCampaign.recNo + 1);
    int handled = 0;
    bool stopped = false;
    bool batchEnded = false;
    while (!Recipients.eof()) {
        if (CheckPause() != 0 || m_writeFailed) {
            stopped = true;
            break;
        }
        handleRecipient();
        ++handled;
        if (CheckPause() != 0 || m_writeFailed) {
            stopped = true;
            break;
        }
        Recipients.next();
        if (batchDone(handled)) {
            // A batch that ends with the list ends the run finished.
            batchEnded = true;
            stopped = !Recipients.eof() || m_ledger.hasRetries();
            break;
        }
    }
    if (!stopped && !batchEnded) {
        stopped = !retryDeferred(handled);
    }
    endRun(!stopped);
}

void TQvSendCampaign::endRun(bool finished)
{
    if (finished) {
        QueryCampaign.finished = true;
        QueryCampaign.scheduleStart = QVariant();
        QueryCampaign.start = false;
    } else {
        QueryCampaign.start = false;
        QueryCampaign.pause = true;
    }
    commit(true);
}

void TQvSendCampaign::handleRecipient()
{
    const int rowNo = Recipients.recNo();
    const QString address = Recipients.text(EmailField).trimmed();
    if (address.isEmpty()) {
        ReportEvent(NoAddressText, skipType, false);
    } else if (!IsPlausibleAddress(address)) {
        ReportEvent(address, mailSendType, true);
        ++QueryCampaign.failed;
    } else if (!IsOneAddress(address)) {
        ReportEvent(address, mailSendType, true);
        ReportEvent(NotOneAddressText, mailSendErrorType, true);
        ++QueryCampaign.failed;
    } else if (ExclusionList.contains(suppressionKey(address))) {
        ReportEvent(NoAddressText, skipType, false);
    } else {
        sendTo(address, rowNo, 0);
        return;
    }
    QueryCampaign.recNo = rowNo;
    commit(false);
}

TQvSendCampaign::Outcome TQvSendCampaign::sendTo(const QString& address, int rowNo, int attemptsBefore)
{
    QString failure;
    bool sent = false;
    bool smtpFailed = false;
    bool temporary = false;
    bool built = false;
    try {
        Message->BuildMessage(Recipients, address, *m_php);
        built = true;
    } catch (const PhpError& e) {
        failure = e.message();
    }
    if (built) {
        m_mailMan->beginSend(Message->MailMessage());
        // While the server answers the envelope and this message is put together, what the
        // previous recipient left is committed (handed over when it was done, or here): the
        // line that ends the message's data goes out only after that commit, so a run killed at
        // any moment has at most one sent recipient without its row, the one in flight.
        beginCommit();
        sent = m_mailMan->finishSend([this] {
            endCommit();
            return !m_writeFailed;
        });
        endCommit();
        if (m_writeFailed) {
            return Outcome::NotSent;
        }
        if (!sent) {
            smtpFailed = true;
            temporary = m_mailMan->lastSendTemporary();
            failure = m_mailMan->lastErrorText();
        }
    }

    // The outcome, the log rows and the counters wait for the next commit, which comes before any
    // other message is sent.
    QueryCampaign.recNo = std::max(QueryCampaign.recNo, rowNo);
    Outcome outcome = Outcome::Failed;
    if (sent) {
        outcome = Outcome::Sent;
        ++QueryCampaign.completed;
        ReportEvent(address, mailSendType, false);
    } else if (temporary && attemptsBefore < m_context.retryAttempts) {
        outcome = Outcome::Deferred;
        const int attempts = attemptsBefore + 1;
        m_ledger.putRetry(rowNo,
                          address,
                          attempts,
                          QDateTime::currentDateTime().addSecs(m_context.retryPauseSeconds),
                          failure);
        ReportEvent(Translate(QStringLiteral("%1: rechazado por ahora; se volverá a intentar (%2 de %3). %4"))
                        .arg(address)
                        .arg(attempts)
                        .arg(m_context.retryAttempts)
                        .arg(failure.section(QLatin1Char('\n'), 0, 0)),
                    mailRetryType,
                    false);
    } else {
        ++QueryCampaign.failed;
        ReportEvent(address, mailSendType, true);
        ReportEvent(failure, mailSendErrorType, true);
    }
    if (attemptsBefore > 0 && outcome != Outcome::Deferred) {
        m_ledger.removeRetry(rowNo);
    }
    m_ledger.setState(QueryCampaign, false);
    // Handed over now, so that it is written while the next message is built and its envelope
    // answered; the next message's data still waits for it.
    beginCommit();

    // A failure while copying the outcome is dropped: the recipient is counted.
    try {
        if (sent && m_imapReady) {
            m_imap->appendMail(Account.imapSentBox, Message->MailMessage());
        }
        if (smtpFailed) {
            m_mailMan->saveLastError(m_errorFile);
        }
    } catch (...) {
    }
    return outcome;
}

int TQvSendCampaign::rowOfAddress(const QString& address) const
{
    const int field = Recipients.fieldIndex(EmailField);
    const QString key = suppressionKey(address);
    for (int r = 1; field >= 0 && r <= Recipients.recordCount(); ++r) {
        if (suppressionKey(Recipients.row(r).value(field).toString()) == key) {
            return r;
        }
    }
    return 0;
}

bool TQvSendCampaign::retryDeferred(int& handled)
{
    for (;;) {
        // The list to try again is read from the database: what the last try changed goes first.
        commit(false);
        if (CheckPause() != 0 || m_writeFailed) {
            return false;
        }
        const std::optional<RetryChange> next = m_ledger.nextRetry();
        if (!next) {
            return true;
        }
        const qint64 waitMs = QDateTime::currentDateTime().msecsTo(next->nextTry);
        if (waitMs > 0) {
            if (waitMs > keepConnectionMs) {
                m_mailMan->closeSmtpConnection();
            }
            commit(true);
            if (!m_control->waitFor(int(std::min<qint64>(waitMs, INT_MAX)))) {
                return false;
            }
        }
        // The list may have changed since the recipient was put aside: find it by its address.
        int rowNo = next->rowNo;
        if (rowNo > Recipients.recordCount() ||
            suppressionKey(Recipients.row(rowNo).value(Recipients.fieldIndex(EmailField)).toString()) !=
                suppressionKey(next->address)) {
            rowNo = rowOfAddress(next->address);
        }
        if (rowNo == 0) {
            // No longer in the list: failed with the last refusal.
            ++QueryCampaign.failed;
            ReportEvent(next->address, mailSendType, true);
            ReportEvent(next->lastError, mailSendErrorType, true);
            m_ledger.removeRetry(next->rowNo);
            commit(false);
        } else {
            Recipients.setRecNo(rowNo);
            if (rowNo != next->rowNo) {
                m_ledger.removeRetry(next->rowNo);
            }
            sendTo(next->address, rowNo, next->attempts);
        }
        ++handled;
        if (batchDone(handled)) {
            return !m_ledger.hasRetries();
        }
    }
}
