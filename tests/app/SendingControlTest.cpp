#include "platform/db/DbError.h"
#include "platform/ui/LazyTableModel.h"
#include "tests/app/MainWindowFixture.h"

#include <QLabel>
#include <QTableView>
#include <QTimer>

namespace
{
class SendingControl : public MainWindowFixture
{
protected:
    // Sets the grid copy's run flags of a campaign, as the sender's reports and the user's actions do.
    void setGridFlags(int id, bool finished, bool start, const QVariant& schedule, bool pause)
    {
        RecordSet& list = m_window->QueryMaster();
        // If the campaign is not in the list, the failed ASSERT returns only from this helper.
        ASSERT_TRUE(list.locate(QStringLiteral("ID_MAILINGS"), id));
        list.edit();
        list.setValue(QStringLiteral("Finished"), finished);
        list.setValue(QStringLiteral("Start"), start);
        list.setValue(QStringLiteral("ScheduleStart"), schedule);
        list.setValue(QStringLiteral("Pause"), pause);
        list.post();
    }

    int logRows(int campaign)
    {
        // Counts rows stored in the database, not the rows the window's log model holds.
        return scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG WHERE ID_MAILINGS = ?"), {campaign}).toInt();
    }

    bool idle()
    {
        // Waits up to the default 60 s for the window's count of running senders to reach zero.
        return waitFor([this] { return m_window->RunningSenders == 0; });
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        for (const MessageDialog::Request& r : messages) {
            texts << r.text;
        }
        return texts;
    }
};
} // namespace

// The four flags written to the grid row, followed by the expected enabled states of Start, Pause
// and Copy.
struct RunStateCase
{
    const char* name;
    bool finished;
    bool start;
    bool scheduled;
    bool pause;
    bool startEnabled;
    bool pauseEnabled;
    bool copyEnabled;
};

void PrintTo(const RunStateCase& c, std::ostream* os)
{
    *os << c.name;
}

class ActionsByRunState : public SendingControl, public ::testing::WithParamInterface<RunStateCase>
{
};

TEST_P(ActionsByRunState, StartPauseAndCopyFollowTheRow)
{
    const RunStateCase& c = GetParam();
    addCampaign(4, QStringLiteral("Verano"));
    ASSERT_NE(open(), nullptr);
    // A scheduled case writes a fixed past timestamp; otherwise the schedule is set to null.
    setGridFlags(
        4, c.finished, c.start, c.scheduled ? QVariant(QStringLiteral("2001-02-03 04:05:06")) : QVariant(), c.pause);
    focusCampaign(4);
    EXPECT_EQ(m_window->ActionStart->isEnabled(), c.startEnabled);
    EXPECT_EQ(m_window->ActionPause->isEnabled(), c.pauseEnabled);
    EXPECT_EQ(m_window->DataSetCopy->isEnabled(), c.copyEnabled);
}

// Across these six rows, Start is enabled only when the row is not finished, not started and not
// scheduled; Pause only in the Sending row; Copy is disabled in both rows that have Start set.
INSTANTIATE_TEST_SUITE_P(Cases,
                         ActionsByRunState,
                         ::testing::Values(RunStateCase{"New", false, false, false, false, true, false, true},
                                           RunStateCase{"PausedResumes", false, false, false, true, true, false, true},
                                           RunStateCase{"Sending", false, true, false, false, false, true, false},
                                           // Past or future, a schedule leaves the start to the scheduler.
                                           RunStateCase{"Scheduled", false, false, true, true, false, false, true},
                                           RunStateCase{"Finished", true, false, false, false, false, false, true},
                                           RunStateCase{
                                               "FinishedFlagsLeft", true, true, true, true, false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SendingControl, RunningSendersLockRecordListSettingsAndMaintenanceActions)
{
    addCampaign(4, QStringLiteral("Verano"));
    ASSERT_NE(open(), nullptr);
    // Every window these actions open is a stub that closes itself at once; the reports factory
    // does nothing.
    const auto window = [](QWidget* owner) { return new StubEditor(owner); };
    m_window->setListsWindowFactory(window);
    m_window->setAccountsWindowFactory(window);
    m_window->setBouncedWindowFactory(window);
    m_window->setReportsFactory([](QWidget*, const QVariant&) {});
    focusCampaign(4);
    TQvDBFormListMailings* w = m_window.get();
    const QList<QAction*> locked = {w->DataSetInsert1,
                                    w->DataSetEdit1,
                                    w->DataSetDelete1,
                                    w->DataSetCopy,
                                    w->ActionBuscar,
                                    w->ActionRefrescar,
                                    w->ActionFormListCorreo,
                                    w->ActionFormListCuentas,
                                    w->ActionConfiguracion,
                                    w->ActionOptimizarDB,
                                    w->ActionCrearCopia,
                                    w->ActionRestaurarCopia};
    const QList<QAction*> free = {
        w->ActionStart, w->ActionBounced, w->ActionReports, w->ActionAyuda, w->ActionAcercaDe};
    // Counts of 0, then 1, then 0 again check that the lock both takes hold and lets go.
    for (const int running : {0, 1, 0}) {
        // Sets the count directly, with no sender behind it.
        w->SetRunningSenders(running);
        updateActions();
        for (QAction* action : locked) {
            EXPECT_EQ(action->isEnabled(), running == 0) << action->objectName().toStdString() << " " << running;
        }
        for (QAction* action : free) {
            EXPECT_TRUE(action->isEnabled()) << action->objectName().toStdString() << " " << running;
        }
        // Stop is enabled only while the count is above zero.
        EXPECT_EQ(w->ActionStop->isEnabled(), running > 0);
    }
    // A count never goes below zero.
    w->SetRunningSenders(-1);
    EXPECT_EQ(w->RunningSenders, 0);
}

// The answers fed to the prompts in order, which of account, verification and list are in place,
// the messages expected after the Start question, and whether a sender is expected to begin.
struct StartCase
{
    const char* name;
    std::vector<int> answers;
    bool account;
    bool verified;
    bool list;
    std::vector<const char*> messages; // after the question
    bool started;
};

void PrintTo(const StartCase& c, std::ostream* os)
{
    *os << c.name;
}

class StartChecks : public SendingControl, public ::testing::WithParamInterface<StartCase>
{
};

TEST_P(StartChecks, AsksThenRefusesOrStarts)
{
    const StartCase& c = GetParam();
    if (c.account) {
        addAccount(1, QStringLiteral("Cuenta"), c.verified);
    }
    if (c.list) {
        addList(2, QStringLiteral("Clientes"));
    }
    // The campaign refers to account 1 and list 2, which exist only when the case adds them.
    addCampaign(4, QStringLiteral("Verano"), 1, 2);
    // A single recipient keeps a started run short.
    senderOptions.recipients = 1;
    ASSERT_NE(open(), nullptr);
    focusCampaign(4);
    ASSERT_TRUE(m_window->ActionStart->isEnabled());
    answers.assign(c.answers.begin(), c.answers.end());
    m_window->ActionStart->trigger();

    QStringList expected{QStringLiteral("¿Desea activar el envío de la campaña Verano?")};
    for (const char* text : c.messages) {
        expected << QString::fromUtf8(text);
    }
    // The Start question always comes first; each case that refuses adds exactly one message after
    // it.
    EXPECT_EQ(messageTexts(), expected);
    EXPECT_EQ(messages.first().type, DialogType::Confirmation);
    EXPECT_EQ(messages.first().buttons, ButtonYes | ButtonNo);
    EXPECT_EQ(started->size(), c.started ? 1 : 0);
    if (c.started) {
        EXPECT_FALSE(m_window->StopAll);
        EXPECT_TRUE(idle());
    } else {
        EXPECT_EQ(m_window->RunningSenders, 0);
        EXPECT_FALSE(gridValue(4, QStringLiteral("Start")).toBool());
        // Every refused start leaves StopAll set and the row not started.
        EXPECT_TRUE(m_window->StopAll);
    }
}

// Missing an account or a list ends the start after the first Yes, with one message; an unverified
// account asks a second question, and only Yes to both starts the sender.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    StartChecks,
    ::testing::Values(StartCase{"QuestionAnsweredNo", {mrNo}, true, true, true, {}, false},
                      StartCase{"AccountMissing",
                                {mrYes},
                                false,
                                true,
                                true,
                                {"Debe asignar una cuenta de envío para esta campaña."},
                                false},
                      StartCase{"UnverifiedAccountAnsweredNo",
                                {mrYes, mrNo},
                                true,
                                false,
                                true,
                                {"La cuenta de envío no está verificada. ¿Desea enviar de todas formas?."},
                                false},
                      StartCase{"UnverifiedAccountAnsweredYes",
                                {mrYes, mrYes},
                                true,
                                false,
                                true,
                                {"La cuenta de envío no está verificada. ¿Desea enviar de todas formas?."},
                                true},
                      StartCase{"ListMissing",
                                {mrYes},
                                true,
                                true,
                                false,
                                {"Debe asignar una lista de correo para enviarle la campaña."},
                                false},
                      StartCase{"EverythingInPlace", {mrYes}, true, true, true, {}, true}),
    [](const auto& info) { return std::string(info.param.name); });

// A long log is counted off the window's thread as the window opens, while its grid is hidden, so
// that the first Start only adds what the run writes.
TEST_F(SendingControl, TheLogIsCountedAsTheWindowOpensAndGrowsWithTheRun)
{
    addAccount(1, QStringLiteral("Cuenta"));
    addList(2, QStringLiteral("Clientes"));
    addCampaign(4, QStringLiteral("Verano"), 1, 2);
    // A recursive query adds 3000 log rows for campaign 4 before the window opens.
    exec(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 3000) "
                        "INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, LogText, Error) "
                        "SELECT 4, '2026-12-01 10:00:00', 'MailSend', 'antes' || i || '@example.com', 0 FROM n"));
    senderOptions.recipients = 3;
    // The gate holds the sender once it has written its status lines, so the log can be checked
    // mid-run.
    senderOptions.gate = gate;
    ASSERT_NE(open(), nullptr);
    EXPECT_FALSE(m_window->cxGridLog()->isVisibleTo(m_window.get()));
    // The count arrives from another thread, so the test waits for it instead of reading it at
    // once.
    EXPECT_TRUE(waitFor([this] { return m_window->logModel()->rowCount() == 3000; }));

    focusCampaign(4);
    answers = {mrYes};
    m_window->ActionStart->trigger();
    // 3002 is the 3000 earlier rows plus the two status lines written before the gate.
    ASSERT_TRUE(waitFor([this] { return logRows(4) == 3002; }));
    updateActions();
    EXPECT_TRUE(m_window->cxGridLog()->isVisibleTo(m_window.get()));
    EXPECT_TRUE(waitFor([this] { return m_window->logModel()->rowCount() == 3002; }));
    // A release of 100 is more than the three recipients need, so the run goes to its end.
    gate->release(100);
    ASSERT_TRUE(idle());
}

TEST_F(SendingControl, ARunReportsIntoTheGridAndTheLogShownMeanwhile)
{
    addAccount(1, QStringLiteral("Cuenta"));
    addList(2, QStringLiteral("Clientes"));
    addCampaign(4, QStringLiteral("Verano"), 1, 2);
    senderOptions.recipients = 3;
    senderOptions.gate = gate;
    ASSERT_NE(open(), nullptr);
    focusCampaign(4);
    answers = {mrYes};
    m_window->ActionStart->trigger();
    // The campaign is recorded as started as soon as the trigger returns.
    ASSERT_EQ(*started, QList<int>{4});
    EXPECT_EQ(m_window->RunningSenders, 1);
    // The set-up's report shows the campaign running before the thread's body does anything.
    EXPECT_TRUE(gridValue(4, QStringLiteral("Start")).toBool());
    EXPECT_FALSE(gridValue(4, QStringLiteral("Pause")).toBool());

    // Held before its first pause check, after its two status lines.
    ASSERT_TRUE(waitFor([this] { return logRows(4) == 2; }));
    updateActions();
    EXPECT_TRUE(m_window->cxGridLog()->isVisibleTo(m_window.get()));
    EXPECT_TRUE(waitFor([this] { return m_window->logModel()->rowCount() == 2; }));
    // The first column of the log model shows the campaign's name.
    EXPECT_EQ(m_window->logModel()->index(0, 0).data().toString(), QStringLiteral("Verano"));

    gate->release(100);
    ASSERT_TRUE(idle());
    EXPECT_TRUE(gridValue(4, QStringLiteral("Finished")).toBool());
    EXPECT_FALSE(gridValue(4, QStringLiteral("Start")).toBool());
    // Three recipients give 3 for both Completed and RecNo once the run is done.
    EXPECT_EQ(gridValue(4, QStringLiteral("Completed")).toInt(), 3);
    EXPECT_EQ(gridValue(4, QStringLiteral("RecNo")).toInt(), 3);
    // Two status lines, three sent, two closing lines; UpdateCampaign is never stored.
    EXPECT_EQ(logRows(4), 7);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG WHERE LogType = 'MailSend' AND "
                                    "LogText = 'cliente3@example.com' AND LogDate IS NOT NULL"))
                  .toInt(),
              1);
    updateActions();
    // Once the run has ended, the log grid is hidden again.
    EXPECT_FALSE(m_window->cxGridLog()->isVisibleTo(m_window.get()));
    EXPECT_FALSE(m_window->ActionStart->isEnabled()); // finished
}

TEST_F(SendingControl, WithLoggingOffNothingIsStoredAndNoLogIsShown)
{
    addAccount(1, QStringLiteral("Cuenta"));
    addList(2, QStringLiteral("Clientes"));
    addCampaign(4, QStringLiteral("Verano"), 1, 2);
    // Set before open(), so the window reads it as it opens.
    exec(QStringLiteral("UPDATE SETTINGS SET DisableLog = 1"));
    senderOptions.recipients = 2;
    senderOptions.gate = gate;
    ASSERT_NE(open(), nullptr);
    focusCampaign(4);
    answers = {mrYes};
    m_window->ActionStart->trigger();
    updateActions();
    EXPECT_EQ(m_window->RunningSenders, 1);
    // With logging off, the log grid stays hidden even while a sender runs.
    EXPECT_FALSE(m_window->cxGridLog()->isVisibleTo(m_window.get()));
    gate->release(100);
    ASSERT_TRUE(idle());
    EXPECT_EQ(logRows(4), 0);
    EXPECT_EQ(gridValue(4, QStringLiteral("Completed")).toInt(), 2); // the grid row still follows
}

TEST_F(SendingControl, SchedulerStartsTheDueCampaignsWithinOneTick)
{
    // Six campaigns: due, future, due but finished, due but already running, unscheduled, and due
    // but paused.
    addCampaign(1, QStringLiteral("Vencida"));
    addCampaign(2, QStringLiteral("Futura"));
    addCampaign(3, QStringLiteral("Vencida y terminada"));
    addCampaign(4, QStringLiteral("Vencida y en marcha"));
    addCampaign(5, QStringLiteral("Sin programar"));
    addCampaign(6, QStringLiteral("Vencida y pausada"));
    exec(QStringLiteral("UPDATE MAILINGS SET ScheduleStart = '2001-01-01 08:00:00' WHERE ID_MAILINGS IN (1, 3, 4, 6)"));
    exec(QStringLiteral("UPDATE MAILINGS SET ScheduleStart = '2999-01-01 08:00:00' WHERE ID_MAILINGS = 2"));
    exec(QStringLiteral("UPDATE MAILINGS SET Finished = 1 WHERE ID_MAILINGS = 3"));
    exec(QStringLiteral("UPDATE MAILINGS SET Pause = 1 WHERE ID_MAILINGS = 6"));
    // No recipients, so each run that starts ends at once.
    senderOptions.recipients = 0;
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(m_window->TimerStart()->isActive());
    // The scheduler ticks every 10000 ms; the test calls the handler directly instead of waiting.
    EXPECT_EQ(m_window->TimerStart()->interval(), 10000);
    // The sender of a running campaign has written its start flag.
    exec(QStringLiteral("UPDATE MAILINGS SET Start = 1 WHERE ID_MAILINGS = 4"));
    // Stop leaves StopAll set; the next tick clears it again.
    m_window->ActionStopExecute();
    EXPECT_TRUE(m_window->StopAll);

    m_window->TimerStartTimer();
    // Only the due campaign and the due paused one start, in id order; finished, running, future
    // and unscheduled campaigns are left alone.
    EXPECT_EQ(*started, QList<int>({1, 6}));
    EXPECT_FALSE(m_window->StopAll);
    EXPECT_TRUE(idle());
}

// The sending threads come with a module loaded after the window shows: a tick that finds no
// sender yet is not lost, the due campaign starts as soon as the sender is there, and only once.
TEST_F(SendingControl, ATickBeforeTheSenderIsThereStartsTheDueCampaignOnceItIs)
{
    addCampaign(1, QStringLiteral("Vencida"));
    exec(QStringLiteral("UPDATE MAILINGS SET ScheduleStart = '2001-01-01 08:00:00' WHERE ID_MAILINGS = 1"));
    senderOptions.recipients = 0;
    ASSERT_NE(open(), nullptr);
    // An empty factory means there is no sender yet: Start is disabled and a tick starts nothing.
    m_window->setSenderFactory({});
    updateActions();
    focusCampaign(1);
    EXPECT_FALSE(m_window->ActionStart->isEnabled());
    m_window->TimerStartTimer();
    EXPECT_TRUE(started->isEmpty());

    // Installing a factory starts the due campaign without another tick, so the test waits for it.
    m_window->setSenderFactory(StandInSender::factory(started, senderOptions));
    ASSERT_TRUE(waitFor([this] { return !started->isEmpty(); }));
    ASSERT_TRUE(idle());
    // Installing the factory again after the run has ended starts nothing more: `started` still
    // holds the one id.
    m_window->setSenderFactory(StandInSender::factory(started, senderOptions));
    QApplication::processEvents();
    EXPECT_EQ(*started, QList<int>({1}));
}

TEST_F(SendingControl, StopWaitsForEverySenderToEnd)
{
    addCampaign(1, QStringLiteral("Uno"));
    addCampaign(2, QStringLiteral("Dos"));
    exec(QStringLiteral("UPDATE MAILINGS SET ScheduleStart = '2001-01-01 08:00:00'"));
    ASSERT_NE(open(), nullptr);
    m_window->TimerStartTimer();
    // A single tick starts both due campaigns, and both are counted at once.
    ASSERT_EQ(m_window->RunningSenders, 2);
    // Both are sending, with no end in sight.
    ASSERT_TRUE(waitFor([this] { return logRows(1) > 3 && logRows(2) > 3; }));

    updateActions();
    ASSERT_TRUE(m_window->ActionStop->isEnabled());
    m_window->ActionStop->trigger();
    // The count is already zero when the trigger returns, so Stop waits for both senders to end.
    EXPECT_EQ(m_window->RunningSenders, 0);
    EXPECT_TRUE(m_window->StopAll);
    for (int id : {1, 2}) {
        // The last report came before the end call: the grid shows the stop.
        EXPECT_FALSE(gridValue(id, QStringLiteral("Start")).toBool());
        EXPECT_TRUE(gridValue(id, QStringLiteral("Pause")).toBool());
        EXPECT_EQ(scalar(QStringLiteral("SELECT LogText FROM MAILINGS_LOG WHERE ID_MAILINGS = ? "
                                        "ORDER BY ID_MAILINGS_LOG DESC LIMIT 1"),
                         {id})
                      .toString(),
                  QStringLiteral("Tarea finalizada."));
        // The thread can outlast the window's count, so the test waits until it is no longer
        // reported as running.
        EXPECT_TRUE(waitFor([this, id] { return !m_window->senderRunning(id); }));
    }
}

TEST_F(SendingControl, OneThreadPerCampaignWhileAnEarlierOneHasNotEnded)
{
    addAccount(1, QStringLiteral("Cuenta"));
    addList(2, QStringLiteral("Clientes"));
    addCampaign(4, QStringLiteral("Verano"), 1, 2);
    // The gate is never released before Pause, so the sender stays at its first pause check.
    senderOptions.gate = gate;
    ASSERT_NE(open(), nullptr);
    focusCampaign(4);
    answers = {mrYes};
    m_window->ActionStart->trigger();
    ASSERT_EQ(started->size(), 1);

    // Paused in the grid, but the thread has not reached its next check yet.
    updateActions();
    ASSERT_TRUE(m_window->ActionPause->isEnabled());
    // The grid shows the pause at once, before the held thread has read it.
    m_window->ActionPause->trigger();
    EXPECT_TRUE(gridValue(4, QStringLiteral("Pause")).toBool());
    EXPECT_FALSE(gridValue(4, QStringLiteral("Start")).toBool());
    updateActions();
    EXPECT_FALSE(m_window->ActionStart->isEnabled());
    // Neither a direct call nor a due schedule with a tick starts a second thread while the first
    // lives; `started` and the count both stay at 1.
    m_window->ActionStartExecute(); // even when called directly
    exec(QStringLiteral("UPDATE MAILINGS SET ScheduleStart = '2001-01-01 08:00:00' WHERE ID_MAILINGS = 4"));
    m_window->TimerStartTimer();
    EXPECT_EQ(started->size(), 1);
    EXPECT_EQ(m_window->RunningSenders, 1);

    // At its check it reads the pause, stops, and the campaign can start again.
    gate->release(1);
    ASSERT_TRUE(idle());
    ASSERT_TRUE(waitFor([this] { return !m_window->senderRunning(4); }));
    // The schedule is cleared again because a scheduled row keeps Start disabled.
    exec(QStringLiteral("UPDATE MAILINGS SET ScheduleStart = NULL WHERE ID_MAILINGS = 4"));
    updateActions();
    EXPECT_TRUE(m_window->ActionStart->isEnabled());
}

// Pause reaches the campaign's own thread only; Stop reaches every one.
TEST_F(SendingControl, PauseAndStopReachTheRunningSenders)
{
    addCampaign(4, QStringLiteral("Verano"));
    addCampaign(5, QStringLiteral("Otoño"));
    // Both campaigns are due, so one tick starts both.
    exec(QStringLiteral("UPDATE MAILINGS SET ScheduleStart = '2001-01-01 08:00:00'"));
    ASSERT_NE(open(), nullptr);
    m_window->TimerStartTimer();
    ASSERT_EQ(m_window->RunningSenders, 2);
    // Both threads under way, as the window shows them: on a busy machine one may start late.
    ASSERT_TRUE(waitFor(
        [this] {
            // Both need more than 2 completed before Pause is pressed.
            return gridValue(4, QStringLiteral("Completed")).toInt() > 2 &&
                   gridValue(5, QStringLiteral("Completed")).toInt() > 2;
        },
        30000));
    focusCampaign(4);
    ASSERT_TRUE(m_window->ActionPause->isEnabled());
    m_window->ActionPause->trigger();
    // Pause ends only campaign 4's sender; campaign 5 keeps running.
    ASSERT_TRUE(waitFor([this] { return m_window->RunningSenders == 1; }, 30000));
    EXPECT_TRUE(gridValue(4, QStringLiteral("Pause")).toBool());
    EXPECT_FALSE(gridValue(4, QStringLiteral("Start")).toBool());
    EXPECT_TRUE(gridValue(5, QStringLiteral("Start")).toBool());
    EXPECT_FALSE(m_window->StopAll);

    // Stop ends the other sender, which leaves campaign 5 paused and not started.
    m_window->ActionStopExecute();
    EXPECT_EQ(m_window->RunningSenders, 0);
    EXPECT_TRUE(gridValue(5, QStringLiteral("Pause")).toBool());
    EXPECT_FALSE(gridValue(5, QStringLiteral("Start")).toBool());
}

// The set-up (opening the list) runs in the sender's thread: the window answers meanwhile, says
// what it is doing, and Stop cancels it without a word and without sending.
TEST_F(SendingControl, SetUpRunsWhileTheWindowAnswersAndStopCancelsIt)
{
    addAccount(1, QStringLiteral("Cuenta"));
    addList(2, QStringLiteral("Clientes"));
    addCampaign(4, QStringLiteral("Verano"), 1, 2);
    // Never released, so the sender stays inside its set-up.
    senderOptions.setUpGate = std::make_shared<QSemaphore>(0);
    ASSERT_NE(open(), nullptr);
    focusCampaign(4);
    answers = {mrYes};
    m_window->ActionStart->trigger();
    EXPECT_EQ(m_window->RunningSenders, 1);
    bool answered = false;
    // A zero timer on the window that fires shows the event loop keeps running during the set-up.
    QTimer::singleShot(0, m_window.get(), [&] { answered = true; });
    EXPECT_TRUE(waitFor([&] { return answered; }, 30000));
    // Status panel 0 names the campaign being set up.
    const auto* status = qobject_cast<QLabel*>(m_window->statusPanel(0));
    ASSERT_NE(status, nullptr);
    EXPECT_TRUE(status->text().contains(QStringLiteral("Verano"))) << status->text().toStdString();
    updateActions();
    EXPECT_TRUE(m_window->ActionStop->isEnabled());

    m_window->ActionStop->trigger();
    EXPECT_EQ(m_window->RunningSenders, 0);
    EXPECT_EQ(messages.size(), 1) << "only the Start question: a cancel is no error";
    // Cancelling also clears the status text.
    EXPECT_TRUE(status->text().isEmpty()) << status->text().toStdString();
    EXPECT_FALSE(gridValue(4, QStringLiteral("Start")).toBool());
    EXPECT_EQ(logRows(4), 0);
    ASSERT_TRUE(waitFor([this] { return !m_window->senderRunning(4); }, 30000));
    // Stop leaves StopAll set, so it is cleared by hand before Start is expected to be enabled
    // again.
    m_window->setStopAll(false);
    updateActions();
    EXPECT_TRUE(m_window->ActionStart->isEnabled());
}

// A set-up that fails is shown in the error box; the row is as before Start: no running icon,
// Start enabled, Pause disabled.
TEST_F(SendingControl, AFailedSetUpIsShownAndTheRowIsGivenBack)
{
    addAccount(1, QStringLiteral("Cuenta"));
    addList(2, QStringLiteral("Clientes"));
    addCampaign(4, QStringLiteral("Verano"), 1, 2);
    senderOptions.setUpError = QStringLiteral("lista no disponible");
    ASSERT_NE(open(), nullptr);
    focusCampaign(4);
    answers = {mrYes};
    m_window->ActionStart->trigger();
    ASSERT_TRUE(idle());
    // Two messages: the Start question, then the set-up's error.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1).type, DialogType::Error);
    EXPECT_EQ(messages.at(1).text, QStringLiteral("lista no disponible"));
    EXPECT_FALSE(gridValue(4, QStringLiteral("Start")).toBool());
    EXPECT_FALSE(gridValue(4, QStringLiteral("Pause")).toBool());
    ASSERT_TRUE(waitFor([this] { return !m_window->senderRunning(4); }, 30000));
    focusCampaign(4);
    EXPECT_TRUE(m_window->ActionStart->isEnabled());
    EXPECT_FALSE(m_window->ActionPause->isEnabled());
}

// A write that fails is shown; what the run could not write goes with the campaign's next Start.
TEST_F(SendingControl, AWriteFailureIsShownAndWhatWasKeptGoesWithTheNextStart)
{
    addAccount(1, QStringLiteral("Cuenta"));
    addList(2, QStringLiteral("Clientes"));
    addCampaign(4, QStringLiteral("Verano"), 1, 2);
    senderOptions.recipients = 3;
    senderOptions.writeError = QStringLiteral("No se pudo escribir en la base de datos: disco lleno");
    ASSERT_NE(open(), nullptr);
    focusCampaign(4);
    answers = {mrYes};
    m_window->ActionStart->trigger();
    ASSERT_TRUE(idle());
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(1).type, DialogType::Error);
    EXPECT_EQ(messages.at(1).text, senderOptions.writeError);
    // After the failed write the campaign is left paused and not started.
    EXPECT_TRUE(gridValue(4, QStringLiteral("Pause")).toBool());
    EXPECT_FALSE(gridValue(4, QStringLiteral("Start")).toBool());
    ASSERT_TRUE(waitFor([this] { return !m_window->senderRunning(4); }, 30000));

    focusCampaign(4);
    ASSERT_TRUE(m_window->ActionStart->isEnabled());
    answers = {mrYes};
    m_window->ActionStart->trigger();
    ASSERT_TRUE(idle());
    // One context is recorded per start: the first carries nothing unwritten; the second carries
    // the state at RecNo 1 and the first recipient's log row, which the first run could not write.
    const auto& contexts = *senderOptions.contexts;
    ASSERT_EQ(contexts.size(), 2);
    EXPECT_TRUE(contexts.at(0).unwritten.isEmpty());
    ASSERT_TRUE(contexts.at(1).unwritten.state.has_value());
    EXPECT_EQ(contexts.at(1).unwritten.state->recNo, 1);
    EXPECT_EQ(contexts.at(1).unwritten.logRows.first().text, QStringLiteral("cliente1@example.com"));
}

TEST_F(SendingControl, ClosingStopsTheSendersFirst)
{
    addCampaign(1, QStringLiteral("Uno"));
    exec(QStringLiteral("UPDATE MAILINGS SET ScheduleStart = '2001-01-01 08:00:00'"));
    ASSERT_NE(open(), nullptr);
    m_window->TimerStartTimer();
    ASSERT_EQ(m_window->RunningSenders, 1);
    // While the message in flight is finished, the window says so.
    bool noticeShown = false;
    // The zero timer fires while close() is still waiting for the sender, so it sees whether the
    // notice is shown at that moment.
    QTimer::singleShot(0, m_window.get(), [&] {
        const auto* notice = m_window->findChild<QWidget*>(QStringLiteral("closingNotice"));
        noticeShown = notice && notice->isVisible();
    });
    EXPECT_TRUE(m_window->close());
    EXPECT_TRUE(noticeShown);
    EXPECT_FALSE(m_window->isVisible());
    EXPECT_EQ(m_window->RunningSenders, 0);
    EXPECT_EQ(messages.size(), 0); // no unsaved-changes question
    // No editor is left open after the close.
    EXPECT_EQ(m_window->EditForm, nullptr);
}
