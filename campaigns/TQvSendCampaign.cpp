#include "campaigns/TQvSendCampaign.h"

#include "campaigns/CampaignMessage.h"
#include "campaigns/PhpStep.h"
#include "platform/text/TextTable.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/TransactionGuard.h"
#include "platform/mail/Imap.h"
#include "platform/mail/MailMan.h"
#include "platform/sources/ListSource.h"
#include "platform/thread/MainThreadCall.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <atomic>

namespace
{
std::atomic<qint64> hostWait{0};

const QString smtpServerType = QStringLiteral("SMTPServer");
const QString updateCampaignType = QStringLiteral("UpdateCampaign");
const QString mailSendType = QStringLiteral("MailSend");
const QString mailSendErrorType = QStringLiteral("MailSendError");
const QString skipType = QStringLiteral("Skip");

// A key column of the campaign row; a campaign without it cannot be sent.
int keyOf(const RecordSet& campaign, const char* column, int campaignId)
{
    const QVariant v = campaign.value(QString::fromLatin1(column));
    bool ok = false;
    const int key = v.toInt(&ok);
    if (v.isNull() || !ok) {
        throw DbError(Translate(QStringLiteral("La campaña %1 no tiene %2."))
                          .arg(QString::number(campaignId), QString::fromLatin1(column)));
    }
    return key;
}

QString errorText(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return QString::fromUtf8(e.what());
    } catch (...) {
        return Translate(QStringLiteral("error desconocido"));
    }
}
} // namespace

TQvSendCampaign::TQvSendCampaign(SenderHost& host, const SenderContext& context, int campaignId)
    : MainWindow(host)
    , CampaignId(campaignId)
    , ConnectingText(Translate(QStringLiteral("Estableciendo conexión..")))
    , ConnectedText(Translate(QStringLiteral("Conexión establecida.")))
    , NoAddressText(Translate(QStringLiteral("Candidato sin cuenta de correo.")))
    , ClosingText(Translate(QStringLiteral("Cerrando conexiones..")))
    , FinishedText(Translate(QStringLiteral("Tarea finalizada.")))
    , ConnectionString(context.connectionString)
    , AppFolder(context.appDirectory)
{
    // The reads of the set-up go through a connection of the calling thread; the body opens its own.
    Connection db;
    db.open(ConnectionString);
    const RecordSet campaign = db.query(QStringLiteral("SELECT * FROM MAILINGS WHERE ID_MAILINGS = ?"), {campaignId});
    if (campaign.isEmpty()) {
        throw DbError(Translate(QStringLiteral("La campaña %1 no existe.")).arg(campaignId));
    }
    const RecordSet account = db.query(QStringLiteral("SELECT * FROM ACCOUNTS WHERE ID_ACCOUNTS = ?"),
                                       {keyOf(campaign, "ID_ACCOUNTS", campaignId)});
    const RecordSet list = db.query(QStringLiteral("SELECT * FROM MAILLISTS WHERE ID_MAILLISTS = ?"),
                                    {keyOf(campaign, "ID_MAILLISTS", campaignId)});
    const RecordSet exclusion =
        db.query(QStringLiteral("SELECT *, Cstr(LogText) as FLocate FROM MAILINGS_LOG WHERE ID_MAILINGS = 0 AND "
                                "LogType <> 'Subscribe' "));
    for (int r = 1; r <= exclusion.recordCount(); ++r) {
        ExclusionList.insert(exclusion.row(r).value(exclusion.fieldIndex(QStringLiteral("FLocate"))).toString());
    }

    // An account row that no longer exists gives empty settings: every send then fails and is logged.
    Account = MailAccount::fromRecord(account);

    const MailListRow listRow = MailListRow::fromRecord(list);
    EmailField = listRow.EmailField;
    CampaignMessage::Campaign settings = CampaignMessage::Campaign::fromRecord(campaign);
    settings.settingsCC = context.settingsCC;
    settings.settingsBCC = context.settingsBCC;
    settings.emailField = EmailField;
    Message = std::make_unique<CampaignMessage>(settings, Account);

    SourceContext source;
    source.dataFolder = AppFolder;
    source.outlookFields = context.outlookFields;
    QString notice;
    Recipients = ListSource::open(listRow, source, &notice);
    if (!notice.isEmpty() && context.showNotice) {
        context.showNotice(notice);
    }

    QueryCampaign.id = campaignId;
    QueryCampaign.finished = campaign.value(QStringLiteral("Finished")).toBool();
    QueryCampaign.scheduleStart = campaign.value(QStringLiteral("ScheduleStart"));
    QueryCampaign.recNo = campaign.value(QStringLiteral("RecNo")).toInt();
    QueryCampaign.completed = campaign.value(QStringLiteral("Completed")).toInt();
    QueryCampaign.failed = campaign.value(QStringLiteral("Failed")).toInt();
    {
        TransactionGuard guard(db);
        db.execute(QStringLiteral("UPDATE MAILINGS SET Start = ?, Pause = ? WHERE ID_MAILINGS = ?"),
                   {true, false, campaignId});
        guard.commit();
    }
    QueryCampaign.start = true;
    QueryCampaign.pause = false;
    ReportEvent(QString(), updateCampaignType, false);
}

TQvSendCampaign::~TQvSendCampaign() = default;

QThread* TQvSendCampaign::launch(SenderHost& host, const SenderContext& context, int campaignId)
{
    auto thread = std::make_unique<TQvSendCampaign>(host, context, campaignId);
    connect(thread.get(), &QThread::finished, thread.get(), &QObject::deleteLater);
    thread->start();
    return thread.release();
}

qint64 TQvSendCampaign::hostWaitNanoseconds()
{
    return hostWait.load();
}

template <typename Fn> auto TQvSendCampaign::callHost(Fn&& fn)
{
    struct Clock
    {
        QElapsedTimer timer;
        Clock()
        {
            timer.start();
        }
        ~Clock()
        {
            hostWait += timer.nsecsElapsed();
        }
    } clock;
    return callInThreadOf(MainWindow.hostObject(), std::forward<Fn>(fn));
}

void TQvSendCampaign::ReportEvent(const QString& logText, const QString& logType, bool error)
{
    callHost([&] { MainWindow.HandleSenderEvent(QueryCampaign, logText, logType, error); });
}

int TQvSendCampaign::CheckPause()
{
    const int answer = callHost([&] { return MainWindow.QueryPauseState(CampaignId); });
    if (answer > 0) {
        QueryCampaign.pause = true;
        postCampaign(QStringLiteral("Pause = ?"), {true});
    }
    return answer;
}

void TQvSendCampaign::postCampaign(const QString& assignments, const QVariantList& values)
{
    TransactionGuard guard(*SendConnection);
    SendConnection->execute(QStringLiteral("UPDATE MAILINGS SET ") + assignments +
                                QStringLiteral(" WHERE ID_MAILINGS = ?"),
                            QVariantList(values) << CampaignId);
    guard.commit();
}

void TQvSendCampaign::commitRecipient()
{
    QueryCampaign.recNo = Recipients.recNo();
    postCampaign(QStringLiteral("Completed = ?, Failed = ?, RecNo = ?"),
                 {QueryCampaign.completed, QueryCampaign.failed, QueryCampaign.recNo});
}

void TQvSendCampaign::openSendConnection()
{
    SendConnection = std::make_unique<Connection>();
    SendConnection->open(ConnectionString);
}

void TQvSendCampaign::run()
{
    try {
        Execute();
    } catch (...) {
        // Nothing leaves the thread; Execute reports what it can.
    }
    // Objects of this thread's connection and mail sessions go with the thread.
    m_php.reset();
    m_imap.reset();
    m_mailMan.reset();
    SendConnection.reset();
}

void TQvSendCampaign::Execute()
{
    m_errorFile = QDir(AppFolder).filePath(QStringLiteral("error.txt"));
    bool statusReported = false;
    try {
        openSendConnection();
        ReportEvent(ConnectingText, smtpServerType, false);
        ReportEvent(ConnectedText, smtpServerType, false);
        statusReported = true;
        sendToRecipients();
    } catch (...) {
        stopAfterError(errorText(std::current_exception()));
    }
    if (statusReported) {
        try {
            ReportEvent(ClosingText, smtpServerType, false);
        } catch (...) {
        }
        if (m_mailMan) {
            m_mailMan->closeSmtpConnection();
        }
    }
    try {
        ReportEvent(FinishedText, smtpServerType, false);
    } catch (...) {
    }
    try {
        callHost([&] { MainWindow.SenderFinished(); });
    } catch (...) {
    }
}

// A run cut short by an error does not stay marked as sending: it ends paused, with the error in
// the log.
void TQvSendCampaign::stopAfterError(const QString& error)
{
    try {
        if (!SendConnection || !SendConnection->isOpen()) {
            openSendConnection();
        }
        postCampaign(QStringLiteral("Start = ?, Pause = ?"), {false, true});
        QueryCampaign.start = false;
        QueryCampaign.pause = true;
    } catch (...) {
    }
    try {
        ReportEvent(error, smtpServerType, true);
    } catch (...) {
    }
    try {
        ReportEvent(QString(), updateCampaignType, false);
    } catch (...) {
    }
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

void TQvSendCampaign::sendToRecipients()
{
    m_mailMan = std::make_unique<MailMan>();
    applySmtp(Account, *m_mailMan);
    m_php = std::make_unique<PhpStep>();
    connectImap();

    // The first recipient not yet handled; past the end (or none) the run ends finished.
    Recipients.setRecNo(QueryCampaign.recNo + 1);
    int handled = 0;
    while (!Recipients.eof() && CheckPause() == 0) {
        handleRecipient();
        const bool paused = CheckPause() != 0;
        ReportEvent(QString(), updateCampaignType, false);
        if (paused) {
            break;
        }
        ++handled;
        Recipients.next();
        if (Account.pauseMessages >= 1 && handled >= Account.pauseMessages) {
            QueryCampaign.scheduleStart = QDateTime::currentDateTime().addSecs(qint64(Account.pauseTime) * 60);
            postCampaign(QStringLiteral("ScheduleStart = ?"), {QueryCampaign.scheduleStart});
            break;
        }
    }

    if (Recipients.eof()) {
        QueryCampaign.finished = true;
        QueryCampaign.scheduleStart = QVariant();
        QueryCampaign.start = false;
        postCampaign(QStringLiteral("Finished = ?, ScheduleStart = NULL, Start = ?"), {true, false});
    } else {
        QueryCampaign.start = false;
        QueryCampaign.pause = true;
        postCampaign(QStringLiteral("Start = ?, Pause = ?"), {false, true});
    }
    ReportEvent(QString(), updateCampaignType, false);
}

void TQvSendCampaign::handleRecipient()
{
    const QString address = Recipients.text(EmailField);
    if (address.isEmpty()) {
        ReportEvent(NoAddressText, skipType, false);
        commitRecipient();
    } else if (!IsPlausibleAddress(address)) {
        ReportEvent(address, mailSendType, true);
        ++QueryCampaign.failed;
        commitRecipient();
    } else if (ExclusionList.contains(address)) {
        ReportEvent(NoAddressText, skipType, false);
        commitRecipient();
    } else {
        sendTo(address);
    }
}

void TQvSendCampaign::sendTo(const QString& address)
{
    QString failure;
    bool sent = false;
    bool smtpFailed = false;
    try {
        Message->BuildMessage(Recipients, *m_php);
        sent = m_mailMan->sendEmail(Message->MailMessage());
        if (!sent) {
            smtpFailed = true;
            failure = m_mailMan->lastErrorText();
        }
    } catch (const PhpError& e) {
        failure = e.message();
    }
    // Counted and moved past before anything else, so that a run killed from here on does not
    // mail this recipient again.
    ++(sent ? QueryCampaign.completed : QueryCampaign.failed);
    commitRecipient();

    // A failure while reporting or copying the outcome is dropped: the recipient is counted.
    try {
        if (sent) {
            ReportEvent(address, mailSendType, false);
            if (m_imapReady) {
                m_imap->appendMail(Account.imapSentBox, Message->MailMessage());
            }
        } else {
            ReportEvent(address, mailSendType, true);
            ReportEvent(failure, mailSendErrorType, true);
            if (smtpFailed) {
                m_mailMan->saveLastError(m_errorFile);
            }
        }
    } catch (...) {
    }
}
