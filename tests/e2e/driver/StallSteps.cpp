/*
 * Runs one of the program's long waits through its windows and measures two things: how long the
 * wait took, and the longest time the main thread's event loop went without running. Each wait
 * opens its window first. It then hands measure() a trigger that starts the wait and a condition
 * that says when the wait is over. measure() starts a StallProbe, runs the trigger, answers
 * message boxes through answerUntil until the condition holds, then reads both clocks. Afterwards
 * the windows the wait opened are closed again, and stallStep closes any modal windows a failing
 * step left before passing the failure on.
 */
#include "tests/e2e/driver/StallSteps.h"

#include "tests/e2e/driver/GuiDriver.h"

#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTimer>
#include <memory>

using namespace gui;

namespace
{
// A timer in the main thread that ticks every few milliseconds: the longest gap between two ticks
// is the longest time the event loop did not run.
class StallProbe
{
public:
    void start()
    {
        // The timer is created and started inside onMain because, as the class comment says, it
        // must tick in the main thread whose loop is being measured.
        onMain([this] {
            m_state = std::make_shared<State>();
            m_timer = new QTimer(QApplication::instance());
            m_timer->setTimerType(Qt::PreciseTimer);
            // With a 5 ms interval even a loop that never blocks shows gaps of about 5 ms, so only
            // longer values mean a stall.
            m_timer->setInterval(5);
            // The lambda captures the shared State and not this, so a tick that still arrives
            // after the probe object is gone writes into memory it co-owns.
            QObject::connect(m_timer, &QTimer::timeout, m_timer, [state = m_state] {
                // restart() returns the gap since the previous tick and starts timing the next
                // one; ticks at 0, 5 and 245 ms leave longest at 240.
                state->longest = std::max(state->longest, state->sinceTick.restart());
            });
            // The first tick needs a running baseline, so sinceTick starts before the timer does.
            m_state->sinceTick.start();
            m_timer->start();
        });
    }

    // The longest gap, in milliseconds.
    qint64 stop()
    {
        qint64 longest = 0;
        onMain([&] {
            // The time since the last tick counts too, so a stall still going on when the wait
            // ends is not lost.
            longest = std::max(m_state->longest, m_state->sinceTick.elapsed());
            // Deleting through the QPointer also leaves m_timer null; if the timer is already
            // gone, data() is null and deleting null does nothing.
            delete m_timer.data();
        });
        return longest;
    }

private:
    // Shared between the probe and the tick lambda; it lives as long as either of them.
    struct State
    {
        QElapsedTimer sinceTick;
        qint64 longest = 0;
    };
    std::shared_ptr<State> m_state;
    QPointer<QTimer> m_timer;
};

bool waitDialogShown()
{
    return shownWindow(QStringLiteral("waitDialog")) != nullptr;
}

QString labelOf(QWidget* window, const char* name)
{
    auto* label = window->findChild<QLabel*>(QLatin1String(name));
    // A missing label reads as an empty string, which the callers treat as "not ready yet".
    return label ? label->text() : QString();
}

// Closes a record editor without keeping what the wait changed.
void cancelEditor(QWidget* window, const QString& name, const char* cancelButton)
{
    // Held in a QPointer so the close condition is also met when the editor is deleted, not only
    // when it is hidden.
    const QPointer<QWidget> editor = window;
    click(editor, QString::fromLatin1(cancelButton), true);
    answerUntil([&](int) { return !editor || !editor->isVisible(); }, 15000, name + QStringLiteral(" to close"));
    windowGone(name);
}

struct Measured
{
    qint64 stallMs = 0;
    qint64 waitMs = 0;
};

// Starts the probe, runs trigger (which starts the wait), answers messages until done, stops.
Measured measure(const std::function<void()>& trigger,
                 const std::function<bool(int)>& done,
                 const QString& what,
                 int* questions = nullptr)
{
    // The probe starts before the clock and is stopped only after the clock is read, so the stall
    // window covers the whole timed wait.
    StallProbe probe;
    QElapsedTimer clock;
    probe.start();
    clock.start();
    trigger();
    // Gives up after 120 s; done receives the number of messages answered so far.
    answerUntil(done, 120000, what, questions);
    Measured m;
    m.waitMs = clock.elapsed();
    m.stallMs = probe.stop();
    return m;
}

// A list window opened by the main window's action, with the row of that name focused.
QWidget* listWindowAt(const char* action, const char* windowName, const QString& row)
{
    clickAction(mainWindow(), QString::fromLatin1(action), true);
    QWidget* list = window(QString::fromLatin1(windowName));
    // The row is found by its value in the "Nombre" column.
    focusRow(gridOf(list), QStringLiteral("Nombre"), row);
    return list;
}

Measured accountTest(const QString& name)
{
    QWidget* list = listWindowAt("ActionFormListCuentas", "TQvDBFormListCuentasCorreo", name);
    clickAction(list, QStringLiteral("DataSetEdit1"), true);
    QWidget* editor = window(QStringLiteral("TQvDBFormCuentasCorreo"));
    // Incoming connection, incoming login and SMTP each fail once the server hangs up.
    const Measured m = measure([&] { click(editor, QStringLiteral("cxButtonTest"), true); },
                               [](int answered) { return answered >= 3 && !waitDialogShown(); },
                               QStringLiteral("the account test"));
    // The account editor is closed without saving, then Escape closes the list window behind it,
    // so the main window is on top again.
    cancelEditor(editor, QStringLiteral("TQvDBFormCuentasCorreo"), "ButtonCancelar");
    pressEscape(list);
    windowGone(QStringLiteral("TQvDBFormListCuentasCorreo"));
    return m;
}

QWidget* openCampaign(const QString& name)
{
    QWidget* main = mainWindow();
    focusRow(gridOf(main), QStringLiteral("Campaña"), name);
    clickAction(main, QStringLiteral("DataSetEdit1"), true);
    // Opening a campaign's editor is given up to 60 s.
    QWidget* editor = window(QStringLiteral("FormArticulos"), 60000);
    // The design view loads its page once the editor is shown.
    pause(500);
    return editor;
}

void closeCampaign(QWidget* window)
{
    // As the window's close button does; a question about changes is answered Yes.
    const QPointer<QWidget> editor = window;
    // close() is queued through later instead of being called here, so the question about changes
    // comes up while answerUntil is already running to answer it.
    later([editor] {
        // The editor may already have been deleted by the time the queued call runs.
        if (editor) {
            editor->close();
        }
    });
    answerUntil([&](int) { return !editor || !editor->isVisible(); }, 30000, QStringLiteral("the editor to close"));
    windowGone(QStringLiteral("FormArticulos"), 30000);
}

bool previewShown(QWidget* editor)
{
    const QString subject = labelOf(editor, "cxLabelAsunto");
    // The preview counts as shown once the subject has text with no "[[" left, that is, its fields
    // are filled for the recipient; a subject such as "Hola [[Nombre]]" does not count.
    return !subject.isEmpty() && !subject.contains(QStringLiteral("[["));
}

Measured preview(const QString& campaign)
{
    QWidget* editor = openCampaign(campaign);
    // The editor is kept between showings: the subject of an earlier preview would pass for this one.
    onMain([&] {
        if (auto* subject = editor->findChild<QLabel*>(QStringLiteral("cxLabelAsunto"))) {
            // Cleared so previewShown stays false until this showing writes a new subject.
            subject->clear();
        }
    });
    // Only switching to the preview tab is timed, up to the moment the first recipient's subject
    // appears.
    const Measured m = measure([&] { ribbonTab(editor, QStringLiteral("Vista previa")); },
                               [&](int) { return previewShown(editor); },
                               QStringLiteral("the preview of the first recipient"));
    closeCampaign(editor);
    return m;
}

Measured testMessage(const QString& campaign)
{
    QWidget* editor = openCampaign(campaign);
    ribbonTab(editor, QStringLiteral("Vista previa"));
    // The preview is built before measure starts, so only sending the test message is timed.
    answerUntil([&](int) { return previewShown(editor); }, 60000, QStringLiteral("the preview"));
    type(editor, QStringLiteral("cxBarEditItemEmail"), QStringLiteral("prueba@example.org"));
    const Measured m = measure([&] { clickAction(editor, QStringLiteral("ActionEnviarEmailPrueba"), true); },
                               [](int answered) { return answered >= 1 && !waitDialogShown(); },
                               QStringLiteral("the test message's result"));
    closeCampaign(editor);
    return m;
}

Measured listOpening(const QString& name)
{
    QWidget* lists = listWindowAt("ActionFormListCorreo", "TQvDBFormListListasCorreo", name);
    // Set inside the condition and still needed afterwards by cancelEditor; the QPointer turns
    // null if the editor is deleted.
    QPointer<QWidget> editor;
    const Measured m = measure([&] { clickAction(lists, QStringLiteral("DataSetEdit1"), true); },
                               [&](int) {
                                   editor = shownWindow(QStringLiteral("TFormListasCorreoEdit"));
                                   // The rows must have arrived: an empty LabelRows or one that
                                   // reads "0" means the list is still loading.
                                   return editor && !labelOf(editor, "LabelRows").isEmpty() &&
                                          labelOf(editor, "LabelRows") != QLatin1String("0") && !waitDialogShown();
                               },
                               QStringLiteral("the list's rows in the list editor"));
    cancelEditor(editor, QStringLiteral("TFormListasCorreoEdit"), "ButtonCancelar");
    pressEscape(lists);
    windowGone(QStringLiteral("TQvDBFormListListasCorreo"));
    return m;
}

Measured bounceCheck()
{
    QWidget* main = mainWindow();
    clickAction(main, QStringLiteral("ActionBounced"), true);
    QWidget* w = window(QStringLiteral("TQvDBFormBounced"));
    QWidget* check = childWidget(w, QStringLiteral("cxButtonCheck"));
    const Measured m = measure([&] { click(w, QStringLiteral("cxButtonCheck")); },
                               [&](int answered) { return answered >= 1 && check->isEnabled(); },
                               QStringLiteral("the bounce check's summary"));
    click(w, QStringLiteral("cxButtonCerrar"), true);
    windowGone(QStringLiteral("TQvDBFormBounced"));
    return m;
}

bool actionOn(QWidget* window, const char* name)
{
    // Returns the enabled state of the first child action with that name, and false when there is
    // none.
    for (QAction* a : window->findChildren<QAction*>(QLatin1String(name))) {
        return a->isEnabled();
    }
    return false;
}

Measured startSetUp(const QString& campaign)
{
    QWidget* main = mainWindow();
    // The runner has put the campaign back to its first recipient.
    clickAction(main, QStringLiteral("ActionRefrescar"));
    focusRow(gridOf(main), QStringLiteral("Campaña"), campaign);
    // Its questions (whether to start, whether to send from an unverified account) are answered
    // Yes; until the campaign runs (its sender has started) or a message says why it did not.
    int questions = 0;
    const Measured m = measure([&] { clickAction(main, QStringLiteral("ActionStart"), true); },
                               [&](int answered) { return actionOn(main, "ActionStop") || answered > questions; },
                               QStringLiteral("the campaign to run"),
                               &questions);
    // Stop is pressed only if the campaign ran; either way the step waits up to 120 s for Stop to
    // turn off.
    if (actionEnabled(main, QStringLiteral("ActionStop"))) {
        clickAction(main, QStringLiteral("ActionStop"), true);
    }
    answerUntil([&](int) { return !actionOn(main, "ActionStop"); }, 120000, QStringLiteral("the campaign to stop"));
    return m;
}
QString stallStepOnce(const QStringList& args)
{
    // Missing arguments read as empty strings; an empty wait matches no case and throws, and
    // "check" ignores the name.
    const QString wait = args.value(0);
    const QString name = args.value(1);
    Measured m;
    if (wait == QLatin1String("account")) {
        m = accountTest(name);
    } else if (wait == QLatin1String("testmessage")) {
        m = testMessage(name);
    } else if (wait == QLatin1String("preview")) {
        m = preview(name);
    } else if (wait == QLatin1String("listopen")) {
        m = listOpening(name);
    } else if (wait == QLatin1String("check")) {
        m = bounceCheck();
    } else if (wait == QLatin1String("start")) {
        m = startSetUp(name);
    } else {
        throw StepFailure("unknown wait " + wait.toStdString());
    }
    // The answer reads, for example, "maxStallMs=240 waitMs=3100".
    return QStringLiteral("maxStallMs=%1 waitMs=%2").arg(m.stallMs).arg(m.waitMs);
}
} // namespace

QString stallStep(const QStringList& args)
{
    try {
        return stallStepOnce(args);
    } catch (...) {
        try {
            // An error while closing modal windows is swallowed so that it cannot replace the
            // step's own failure, which throw; then passes on unchanged.
            closeModalWindows();
        } catch (...) {
        }
        throw;
    }
}
