// The main window's sending control: Start, Pause, Stop, the scheduler, the senders' reports and
// the log grid shown meanwhile.
#include "app/CampaignStatus.h"
#include "app/TQvDBFormListMailings.h"
#include "campaigns/SendControl.h"
#include "campaigns/SendLedger.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/text/TextTable.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/LazyTableModel.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/RecordSetModel.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QProgressDialog>
#include <QSplitter>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <cstdio>

namespace
{
// Height in pixels the log pane gets when ActionStopUpdate shows it; the campaign grid takes the
// rest of the splitter, so a 600-pixel splitter splits 419 and 181, and one under 181 pixels
// splits 0 and 181.
constexpr int logGridHeight = 181;

// Replaces every "%s" in the translated text with argument, because the translated strings carry
// "%s" placeholders rather than QString::arg markers.
QString withArgument(QString text, const QString& argument)
{
    return text.replace(QStringLiteral("%s"), argument);
}
} // namespace

// Gathers what a new sending thread needs: the connection string, the application directory, the
// CC, BCC and OutlookFields settings and the DisableLog flag. It also takes the campaign's kept
// unwritten writes into the context and begins the campaign's run in m_runs, whose control goes
// with the thread. For that reason it is called once per thread started, from startSender.
SenderContext TQvDBFormListMailings::senderContext(int campaignId)
{
    SenderContext context;
    context.connectionString = m_connectionString;
    context.appDirectory = m_appDirectory;
    context.settingsCC = settingText(QStringLiteral("CC"));
    context.settingsBCC = settingText(QStringLiteral("BCC"));
    context.outlookFields = settingText(QStringLiteral("OutlookFields"));
    context.disableLog = settingFlag(QStringLiteral("DisableLog"));
    context.unwritten = m_runs.takeUnwritten(campaignId);
    context.control = m_runs.begin(campaignId);
    return context;
}

bool TQvDBFormListMailings::senderRunning(int campaignId) const
{
    return m_runs.running(campaignId);
}

void TQvDBFormListMailings::setStopAll(bool on)
{
    StopAll = on;
    m_runs.setStopAll(on);
}

// Keeps the row's Pause value so that a SetupFailed report can give it back. Only when the factory
// returns a thread is that thread recorded in m_runs and hooked to refresh the actions when it
// finishes.
void TQvDBFormListMailings::startSender(int campaignId, bool pauseBefore)
{
    m_pauseBeforeStart.insert(campaignId, pauseBefore);
    QThread* thread = m_senderFactory(*this, senderContext(campaignId), campaignId);
    if (thread) {
        m_runs.setThread(campaignId, thread);
        // Start comes back for the campaign once its thread is over.
        connect(thread, &QThread::finished, this, [this] { actionUpdater()->requestUpdate(); });
    }
    // Names the campaigns still setting up, then counts the new sender; SetRunningSenders also
    // processes pending events once.
    showSendingStatus();
    SetRunningSenders(RunningSenders + 1);
}

// The checks run in this order: a sender factory and a focused row, no earlier thread still
// running, the user's confirmation, an account found in m_accounts, a verified account (or a
// second confirmation), and a list found in m_lists. The row's values are read before any dialog
// opens.
void TQvDBFormListMailings::ActionStartExecute()
{
    if (!m_senderFactory || !focusedRow()) {
        return;
    }
    RecordSet& row = QueryMaster();
    const int id = row.value(QStringLiteral("ID_MAILINGS")).toInt();
    // An earlier thread of this campaign that was told to pause may still be sending.
    if (senderRunning(id)) {
        return;
    }
    const QVariant accountId = row.value(QStringLiteral("ID_ACCOUNTS"));
    const QVariant listId = row.value(QStringLiteral("ID_MAILLISTS"));
    const bool pauseBefore = row.value(QStringLiteral("Pause")).toBool();
    SetBusy(false);
    if (MessageDialog::messageDlg(withArgument(Translate(QStringLiteral("¿Desea activar el envío de la campaña %s?")),
                                               row.text(QStringLiteral("CampaignName"))),
                                  DialogType::Confirmation,
                                  ButtonYes | ButtonNo,
                                  this) != mrYes) {
        return;
    }
    // An account table without the ID_ACCOUNTS field is treated like a missing account; locate
    // also positions m_accounts on the account whose Verified flag is read next.
    if (!m_accounts.hasField(QStringLiteral("ID_ACCOUNTS")) ||
        !m_accounts.locate(QStringLiteral("ID_ACCOUNTS"), accountId.toInt())) {
        MessageDialog::showMessage(Translate(QStringLiteral("Debe asignar una cuenta de envío para esta campaña.")),
                                   this);
        return;
    }
    if (!m_accounts.value(QStringLiteral("Verified")).toBool() &&
        MessageDialog::messageDlg(
            Translate(QStringLiteral("La cuenta de envío no está verificada. ¿Desea enviar de todas formas?.")),
            DialogType::Confirmation,
            ButtonYes | ButtonNo,
            this) != mrYes) {
        return;
    }
    if (!m_lists.hasField(QStringLiteral("ID_MAILLISTS")) ||
        !m_lists.locate(QStringLiteral("ID_MAILLISTS"), listId.toInt())) {
        MessageDialog::showMessage(
            Translate(QStringLiteral("Debe asignar una lista de correo para enviarle la campaña.")), this);
        return;
    }
    // The dialogs let reports of other senders in: go back to the campaign by its id.
    setRowFlags(id, true, false);
    // Clears an earlier Stop, so the new thread is not told to stop as soon as it starts.
    setStopAll(false);
    startSender(id, pauseBefore);
}

// Start is enabled only for a focused campaign that is not finished, not started and has no
// schedule, since scheduled campaigns are left to TimerStartTimer. It must also have no thread
// still running; that last test needs the row's id, so it comes second.
void TQvDBFormListMailings::ActionStartUpdate()
{
    bool enabled = m_senderFactory && focusedRow() && !focusedFlag(QStringLiteral("Finished")) &&
                   !focusedFlag(QStringLiteral("Start")) &&
                   !CampaignStatus::hasSchedule(QueryMaster().value(QStringLiteral("ScheduleStart")));
    if (enabled) {
        enabled = !senderRunning(QueryMaster().value(QStringLiteral("ID_MAILINGS")).toInt());
    }
    ActionStart->setEnabled(enabled);
}

void TQvDBFormListMailings::ActionPauseExecute()
{
    if (!focusedRow()) {
        return;
    }
    // The thread reads the request at its next pause check.
    const int id = QueryMaster().value(QStringLiteral("ID_MAILINGS")).toInt();
    // The row shows Start off and Pause on at once, before the thread has acted on the request.
    setRowFlags(id, false, true);
    m_runs.requestPause(id);
}

void TQvDBFormListMailings::ActionPauseUpdate()
{
    // Pause is offered only for a campaign that is started and not yet finished.
    ActionPause->setEnabled(focusedRow() && !focusedFlag(QStringLiteral("Finished")) &&
                            focusedFlag(QStringLiteral("Start")));
}

// Every sender is asked to stop. The loop then blocks in the event loop, without spinning, until
// the SenderFinished calls have brought RunningSenders down to zero.
void TQvDBFormListMailings::ActionStopExecute()
{
    setStopAll(true);
    SetBusy(false);
    // The senders' reports, their end calls included, are handled inside this wait.
    while (RunningSenders > 0) {
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents);
    }
    SetRunningSenders(0);
}

void TQvDBFormListMailings::ActionStopUpdate()
{
    // Besides enabling Stop, this shows the log grid only while senders run and DisableLog is off.
    // The visibility and splitter sizes change only when the wanted state differs, so sizes the
    // user set are not reset on each update. A freshly shown grid is refreshed because refreshLog
    // skips it while hidden.
    ActionStop->setEnabled(RunningSenders > 0);
    const bool showLog = RunningSenders > 0 && !settingFlag(QStringLiteral("DisableLog"));
    if (showLog != m_logGrid->isVisibleTo(this)) {
        m_logGrid->setVisible(showLog);
        if (showLog) {
            const int total = m_splitter->height();
            m_splitter->setSizes({std::max(0, total - logGridHeight), logGridHeight});
            refreshLog();
        }
    }
}

// With a closed database the tick does nothing. Without a sender factory the tick is remembered so
// that it can run once the factory is set. Rows of the result are numbered from 1.
void TQvDBFormListMailings::TimerStartTimer()
{
    Connection& db = TQvDBForm::connection();
    if (!db.isOpen()) {
        return;
    }
    if (!m_senderFactory) {
        m_startTickMissed = true;
        return;
    }
    // The database's rows, not the grid's copy.
    const RecordSet due = db.query(QStringLiteral(
        "SELECT ID_MAILINGS, Pause FROM MAILINGS WHERE Start = false AND Finished = false AND ScheduleStart <= Now()"));
    for (int recNo = 1; recNo <= due.recordCount(); ++recNo) {
        const int id = due.row(recNo).at(0).toInt();
        if (senderRunning(id)) {
            continue; // its earlier thread has not ended: one thread per campaign
        }
        // StopAll is cleared only when a campaign is actually started; each due campaign starts
        // with its own Pause value.
        setStopAll(false);
        startSender(id, due.row(recNo).at(1).toBool());
    }
}

// Copies a run's state into the campaign's grid row and repaints just that row. A ScheduleStart
// that is not a schedule is stored as null. A campaign that is not in the grid is left alone.
void TQvDBFormListMailings::applyProgress(const CampaignProgress& campaign)
{
    withCampaignRow(campaign.id, [this, &campaign](RecordSet& row) {
        row.edit();
        row.setValue(QStringLiteral("Start"), campaign.start);
        row.setValue(QStringLiteral("Pause"), campaign.pause);
        row.setValue(QStringLiteral("Finished"), campaign.finished);
        row.setValue(QStringLiteral("ScheduleStart"),
                     CampaignStatus::hasSchedule(campaign.scheduleStart) ? campaign.scheduleStart : QVariant());
        row.setValue(QStringLiteral("RecNo"), campaign.recNo);
        row.setValue(QStringLiteral("Completed"), campaign.completed);
        row.setValue(QStringLiteral("Failed"), campaign.failed);
        row.post();
        gridModel()->recordChanged(row.recNo());
    });
}

// The log is refreshed only when at least one campaign's progress changed since the last poll.
void TQvDBFormListMailings::pollSenders()
{
    // Progress between the reports a run posts: a sender is never waited for.
    const QList<CampaignProgress> changed = m_runs.takeChanged();
    for (const CampaignProgress& campaign : changed) {
        applyProgress(campaign);
    }
    if (!changed.isEmpty()) {
        scheduleLogRefresh();
    }
}

// Reports are told apart by logType; any other type is ignored. UpdateCampaign marks the
// campaign's set-up as done, so the status line stops naming it.
void TQvDBFormListMailings::HandleSenderEvent(const CampaignProgress& campaign,
                                              const QString& logText,
                                              const QString& logType,
                                              bool error)
{
    if (logType == QLatin1String("UpdateCampaign")) {
        m_runs.setUpDone(campaign.id);
        applyProgress(campaign);
        scheduleLogRefresh();
        showSendingStatus();
    } else if (logType == QLatin1String("SetupFailed")) {
        // Nothing was sent: the row is as it was before Start, and no progress of the run is taken.
        m_runs.end(campaign.id);
        // A campaign with no kept Pause value gets false.
        setRowFlags(campaign.id, false, m_pauseBeforeStart.value(campaign.id));
        showSendingStatus();
        actionUpdater()->requestUpdate();
        if (error) {
            MessageDialog::messageDlg(logText, DialogType::Error, ButtonOk, this);
        }
    } else if (logType == QLatin1String("WriteFailed")) {
        // The status bar gets only the first line of the text; the dialog shows all of it.
        static_cast<QLabel*>(statusPanel(0))->setText(logText.section(QLatin1Char('\n'), 0, 0));
        MessageDialog::messageDlg(logText, DialogType::Error, ButtonOk, this);
    } else if (logType == QLatin1String("Notice")) {
        MessageDialog::showMessage(logText, this);
    }
}

// The unwritten writes are kept before the run ends, so a restart of the campaign (through
// senderContext) or writeUnwritten at close can pick them up. SetRunningSenders turns a negative
// count into 0.
void TQvDBFormListMailings::SenderFinished(int campaignId, const PendingWrites& unwritten)
{
    m_runs.keepUnwritten(campaignId, unwritten);
    m_runs.end(campaignId);
    m_pauseBeforeStart.remove(campaignId);
    showSendingStatus();
    SetRunningSenders(RunningSenders - 1);
}

QObject* TQvDBFormListMailings::hostObject()
{
    return this;
}

void TQvDBFormListMailings::showSendingStatus()
{
    // Lists the names of the campaigns whose runs are still setting up, leaving out any that are
    // not in the grid. The panel is cleared only if it showed this text, so other messages there,
    // such as a WriteFailed line, are not wiped.
    auto* panel = static_cast<QLabel*>(statusPanel(0));
    if (!panel) {
        return;
    }
    QStringList names;
    for (const int id : m_runs.settingUp()) {
        withCampaignRow(id, [&names](RecordSet& row) { names << row.text(QStringLiteral("CampaignName")); });
    }
    if (!names.isEmpty()) {
        BusyCursor::setBusy(false);
        panel->setText(Translate(QStringLiteral("Preparando el envío de %1... «Detener todos los envíos» lo cancela."))
                           .arg(names.join(QStringLiteral(", "))));
        m_settingUpShown = true;
    } else if (m_settingUpShown) {
        panel->clear();
        m_settingUpShown = false;
    }
}

// What a run could not write (a full disk) is tried once more as the program closes.
void TQvDBFormListMailings::writeUnwritten()
{
    Connection& db = TQvDBForm::connection();
    // A closed database is raised as a DbError, so it takes the same path as a failed write. A
    // failure is only printed to stderr with the campaign id and the number of log rows; nothing
    // is retried.
    for (const int id : m_runs.withUnwritten()) {
        const PendingWrites writes = m_runs.takeUnwritten(id);
        try {
            if (!db.isOpen()) {
                throw DbError(Translate(QStringLiteral("La conexión con la base de datos no está abierta.")));
            }
            SendLedger::write(db, id, writes);
        } catch (const DbError& e) {
            std::fprintf(stderr,
                         "%s\n",
                         qPrintable(Translate(QStringLiteral("No se pudo guardar el estado del envío de la campaña "
                                                             "%1 (%2 líneas del registro): %3"))
                                        .arg(id)
                                        .arg(writes.logRows.size())
                                        .arg(e.message())));
        }
    }
}

void TQvDBFormListMailings::stopBeforeClosing()
{
    // The notice's 0..0 range shows a busy indicator with no cancel button, appears at once and
    // blocks this window. It is painted by the events ActionStopExecute processes and is closed
    // when this method returns.
    if (RunningSenders == 0) {
        return;
    }
    // The window stays until the messages being sent are through, and says so.
    QProgressDialog notice(Translate(QStringLiteral("Cerrando: se termina de enviar el mensaje en curso...")),
                           QString(),
                           0,
                           0,
                           this);
    notice.setObjectName(QStringLiteral("closingNotice"));
    notice.setWindowTitle(ProductName);
    notice.setCancelButton(nullptr);
    notice.setMinimumDuration(0);
    notice.setWindowModality(Qt::WindowModal);
    notice.show();
    ActionStopExecute();
}

// ---- log grid ---------------------------------------------------------------------------------

void TQvDBFormListMailings::scheduleLogRefresh()
{
    // Restarting is skipped while the timer runs, so a burst of reports leads to a single refresh
    // when it fires.
    if (!m_logRefresh->isActive()) {
        m_logRefresh->start();
    }
}

void TQvDBFormListMailings::refreshLog(bool evenWhenHidden)
{
    // Stopping the timer first means a direct call also cancels a refresh that was already
    // scheduled.
    m_logRefresh->stop();
    // Counting a long log costs time: a hidden grid is read again when it is shown.
    if (!evenWhenHidden && !m_logGrid->isVisibleTo(this)) {
        return;
    }
    try {
        // Campaign names marked stale are read again first, and only while the database is open.
        if (m_campaignNamesStale && TQvDBForm::connection().isOpen()) {
            readCampaignNames();
        }
        Connection& db = TQvDBForm::connection();
        if (!db.isOpen()) {
            m_logModel->cancelBackgroundCount();
            m_logModel->refresh(); // empties the grid
        } else if (RunningSenders > 0 && (m_logModel->isCounting() || m_logModel->countedUpTo().isValid())) {
            // While senders write the log only grows: count what they added, once a whole count is in.
            m_logModel->refreshGrown();
        } else {
            // Counting a long log takes long: not on the window's thread.
            m_logModel->refreshInBackground(db.connectionString());
        }
    } catch (const DbError&) {
        // A closed database shows an empty log; the next refresh reads it again.
    }
}
