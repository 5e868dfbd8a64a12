/*
 * Drives the program's Qt widgets from a separate driver thread the way a user would. Each step
 * hands its widget work to the main thread, either blocking through onMain or queued through
 * later. The queued form is for clicks that open a modal window, whose exec() would otherwise hold
 * the caller. Every wait is a waitUntil poll that re-evaluates its condition on the main thread
 * between short sleeps, so the program's nested loops keep running. Windows, children and actions
 * are found by object or class name, message boxes and file dialogs are recognised as the active
 * modal widget, and item views are read through their models; every unmet expectation becomes a
 * StepFailure that onMain carries back across threads.
 */
#include "tests/e2e/driver/GuiDriver.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QFile>
#include <QFileDialog>
#include <QHeaderView>
#include <QLineEdit>
#include <QMessageBox>
#include <QMetaObject>
#include <QPainter>
#include <QPixmap>
#include <QPointer>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QThread>
#include <QToolButton>
#include <exception>

namespace gui
{
namespace
{
// Names a widget for failure texts as "objectName (ClassName)"; a null widget gives "(none)", so
// lookup results can be passed in unchecked.
QString describe(QWidget* w)
{
    return w ? QStringLiteral("%1 (%2)").arg(w->objectName(), QString::fromLatin1(w->metaObject()->className()))
             : QStringLiteral("(none)");
}

// Matches either the object name or the metaobject's class name, and only among visible top-level
// widgets, so hidden windows that still exist are skipped. Null when nothing matches. It calls
// QApplication directly and so expects to run on the main thread, as it does inside onMain and
// waitUntil conditions.
QWidget* findWindow(const QString& name)
{
    // The newest window first: a second showing of an editor is the one on top.
    const QWidgetList windows = QApplication::topLevelWidgets();
    for (auto it = windows.crbegin(); it != windows.crend(); ++it) {
        QWidget* w = *it;
        if (w->isVisible() && (w->objectName() == name || QString::fromLatin1(w->metaObject()->className()) == name)) {
            return w;
        }
    }
    return nullptr;
}

// The visible tool button whose default action has that object name, so a press can go through the
// button as a user's click would. Null when there is none, and clickAction then triggers the
// action itself.
QAbstractButton* actionButton(QWidget* window, const QString& actionName)
{
    for (QToolButton* b : window->findChildren<QToolButton*>()) {
        if (b->defaultAction() && b->defaultAction()->objectName() == actionName && b->isVisible()) {
            return b;
        }
    }
    return nullptr;
}

// findChildren searches recursively, so actions owned by nested widgets count too; the first one
// with that object name is returned, whether enabled or not, and null when none.
QAction* findAction(QWidget* window, const QString& actionName)
{
    for (QAction* a : window->findChildren<QAction*>()) {
        if (a->objectName() == actionName) {
            return a;
        }
    }
    return nullptr;
}

// QTest's own keyClicks knows ASCII only; other letters arrive as a key with that text.
void keyClicks(QWidget* w, const QString& text)
{
    for (const QChar ch : text) {
        if (ch.unicode() < 0x80) {
            QTest::keyClick(w, ch.toLatin1());
        } else {
            // Key_unknown carries no key code, so the character reaches only widgets that insert
            // the event's text; for example the 'í' in "Boletín" takes this branch.
            QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, QString(ch), Qt::NoModifier);
        }
    }
}

// Activates the widget's window before focusing it, so that the widget becomes the application's
// focus widget; typeInCell relies on QApplication::focusWidget to find the cell editor that
// appears after this.
void focus(QWidget* w)
{
    QWidget* top = w->window();
    top->activateWindow();
    QApplication::setActiveWindow(top);
    w->setFocus(Qt::OtherFocusReason);
}
} // namespace

// Runs fn synchronously. On the main thread it is called directly, so an onMain nested inside
// another step cannot deadlock; from any other thread a BlockingQueuedConnection stalls the caller
// until the main thread has run it.
void onMain(const std::function<void()>& fn)
{
    if (QThread::currentThread() == qApp->thread()) {
        fn();
        return;
    }
    // An exception cannot cross the thread boundary on its own: whatever fn throws is captured
    // into error and rethrown on the calling thread after the blocking call returns, so a
    // StepFailure raised inside fn reaches the test as if thrown locally.
    std::exception_ptr error;
    QMetaObject::invokeMethod(
        qApp,
        [&] {
            try {
                fn();
            } catch (...) {
                error = std::current_exception();
            }
        },
        Qt::BlockingQueuedConnection);
    if (error) {
        std::rethrow_exception(error);
    }
}

// Posts fn to the main thread and returns at once. fn is copied into the lambda because it runs
// after this call has returned; as nobody waits for it, a std::exception it throws is only logged
// as a warning.
void later(const std::function<void()>& fn)
{
    QMetaObject::invokeMethod(
        qApp,
        [fn] {
            try {
                fn();
            } catch (const std::exception& e) {
                qWarning("e2e: queued step failed: %s", e.what());
            }
        },
        Qt::QueuedConnection);
}

// Sleeps the calling thread; from the driver thread this leaves the main thread free to paint and
// handle events meanwhile.
void pause(int ms)
{
    QThread::msleep(ms);
}

void waitUntil(const std::function<bool()>& cond, int timeoutMs, const QString& what)
{
    // cond is tried before the deadline is checked, so a timeout of 0 still evaluates it once
    // before failing.
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        bool ok = false;
        onMain([&] { ok = cond(); });
        if (ok) {
            return;
        }
        // On timeout, the failure text tells what the active modal widget is, quoting a message
        // box's text. For example, waiting for "window X" behind a box saying "Saved" gives "timed
        // out waiting for window X; a message box says: Saved".
        if (deadline.hasExpired()) {
            QString modal;
            onMain([&] {
                QWidget* m = QApplication::activeModalWidget();
                if (auto* box = qobject_cast<QMessageBox*>(m)) {
                    modal = QStringLiteral("; a message box says: ") + box->text();
                } else if (m) {
                    modal = QStringLiteral("; modal window: ") + describe(m);
                }
            });
            throw StepFailure(QStringLiteral("timed out waiting for %1%2").arg(what, modal).toStdString());
        }
        QThread::msleep(40);
    }
}

QWidget* window(const QString& name, int timeoutMs)
{
    QWidget* found = nullptr;
    // found is assigned inside the condition, so the match from the successful poll is returned
    // without a second lookup.
    waitUntil([&] { return (found = findWindow(name)) != nullptr; }, timeoutMs, QStringLiteral("window ") + name);
    // For looking over every window the run meets: a picture of each, as it first appears.
    static const QString shots = qEnvironmentVariable("CORVANE_E2E_WINDOW_SHOTS");
    // Only the first appearance of each name is pictured, because an existing file counts as
    // already taken; the 300 ms pause lets the fresh window paint before it is grabbed.
    if (!shots.isEmpty() && !QFile::exists(shots + QLatin1Char('/') + name + QStringLiteral(".png"))) {
        pause(300);
        grab(found, shots + QLatin1Char('/') + name + QStringLiteral(".png"));
    }
    return found;
}

QWidget* shownOrMessage(const QString& name, int timeoutMs)
{
    QWidget* found = nullptr;
    waitUntil(
        [&] {
            // An active message box ends the wait at once and yields null, even when the named
            // window is also on screen.
            if (qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                found = nullptr;
                return true;
            }
            found = findWindow(name);
            // No event loop runs before main() reaches the application's exec().
            return found && QThread::currentThread()->loopLevel() >= 1;
        },
        timeoutMs,
        QStringLiteral("window ") + name);
    return found;
}

// True when the main thread runs no event loop beyond the application's own and one per modal
// window on screen: a closed dialog's exec() has returned. The driver's calls are posted events,
// which the program's short waits (that keep user input out) still run, so a click sent before
// that could reopen a dialog whose exec() is still on the stack.
bool mainLoopsSettled()
{
    int modal = 0;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // Counts visible top-level windows with any modality, window or application, each taken to
        // run one nested loop. With the main loop plus one open modal dialog, level 2 passes;
        // level 3 means a closed dialog's exec() is still unwinding.
        modal += w->isVisible() && w->windowModality() != Qt::NonModal;
    }
    return QThread::currentThread()->loopLevel() <= 1 + modal;
}

void windowGone(const QString& name, int timeoutMs)
{
    // The window being hidden is not enough while its exec() is still on the main thread's stack,
    // so the wait also requires mainLoopsSettled.
    waitUntil([&] { return findWindow(name) == nullptr && mainLoopsSettled(); },
              timeoutMs,
              QStringLiteral("window %1 to close").arg(name));
}

// A recursive lookup by object name that takes the first match among descendants. Unlike window()
// it does not wait: a missing child fails at once.
QWidget* childWidget(QWidget* parent, const QString& name)
{
    QWidget* w = nullptr;
    onMain([&] { w = parent->findChild<QWidget*>(name); });
    if (!w) {
        throw StepFailure(QStringLiteral("no %1 in %2").arg(name, describe(parent)).toStdString());
    }
    return w;
}

void click(QWidget* parent, const QString& name, bool queued)
{
    QWidget* w = childWidget(parent, name);
    // Waits up to a minute for the widget to be visible and enabled before pressing the left
    // button at its centre.
    waitUntil([&] { return w->isVisible() && w->isEnabled(); }, 60000, name + QStringLiteral(" enabled"));
    const auto press = [w] { QTest::mouseClick(w, Qt::LeftButton, {}, w->rect().center()); };
    // With queued, the press goes through later, so a modal window it opens cannot keep this
    // thread blocked inside its exec().
    queued ? later(press) : onMain(press);
}

bool actionEnabled(QWidget* window, const QString& actionName)
{
    bool enabled = false;
    onMain([&] {
        if (QAction* a = findAction(window, actionName)) {
            // A missing action reads as disabled rather than failing the step.
            enabled = a->isEnabled();
        }
    });
    return enabled;
}

void clickAction(QWidget* window, const QString& actionName, bool queued)
{
    // The action must both exist and be enabled; the lookup is repeated on every poll because the
    // action may appear only after the window has built its ribbon.
    waitUntil([&] { return findAction(window, actionName) && findAction(window, actionName)->isEnabled(); },
              60000,
              QStringLiteral("action %1 enabled").arg(actionName));
    // window and actionName are copied into the lambda because a queued press runs after this
    // function has returned. The visible tool button is preferred as a user's click, and trigger()
    // is the fallback.
    const auto press = [window, actionName] {
        if (QAbstractButton* b = actionButton(window, actionName)) {
            QTest::mouseClick(b, Qt::LeftButton, {}, b->rect().center());
        } else {
            findAction(window, actionName)->trigger();
        }
    };
    queued ? later(press) : onMain(press);
}

void type(QWidget* parent, const QString& name, const QString& text)
{
    auto* edit = qobject_cast<QLineEdit*>(childWidget(parent, name));
    if (!edit) {
        throw StepFailure(QStringLiteral("%1 is not a line edit").arg(name).toStdString());
    }
    onMain([&] {
        focus(edit);
        // Select-all followed by Delete empties the field through key events, so the widget's own
        // edit handling runs as it would for a user, unlike setText.
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        keyClicks(edit, text);
    });
    // Leaving the field is what commits it (validation handlers run then).
    onMain([&] {
        QTest::keyClick(edit, Qt::Key_Tab);
        edit->clearFocus();
    });
}

void choose(QWidget* parent, const QString& comboName, const QString& itemText)
{
    auto* combo = qobject_cast<QComboBox*>(childWidget(parent, comboName));
    if (!combo) {
        throw StepFailure(QStringLiteral("%1 is not a combo box").arg(comboName).toStdString());
    }
    onMain([&] {
        // findText matches exactly and case-sensitively by default; -1 fails the step, and the
        // throw reaches the caller through onMain.
        const int index = combo->findText(itemText);
        if (index < 0) {
            throw StepFailure(QStringLiteral("%1 offers no \"%2\"").arg(comboName, itemText).toStdString());
        }
        focus(combo);
        combo->setCurrentIndex(index);
        // setCurrentIndex alone emits only the change signals; activated and textActivated are
        // emitted here so that handlers connected to a user's choice run too.
        emit combo->activated(index);
        emit combo->textActivated(itemText);
    });
}

void check(QWidget* parent, const QString& name, bool on)
{
    auto* box = qobject_cast<QCheckBox*>(childWidget(parent, name));
    onMain([&] {
        if (box->isChecked() != on) {
            // Clicks only when the state differs, 6 px from the left edge at mid-height. A state
            // still wrong after the click fails the step, as with a disabled box, which ignores
            // the click.
            QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
        }
        if (box->isChecked() != on) {
            throw StepFailure(QStringLiteral("%1 did not change").arg(name).toStdString());
        }
    });
}

void setSpin(QWidget* parent, const QString& name, int value)
{
    auto* spin = qobject_cast<QSpinBox*>(childWidget(parent, name));
    onMain([&] {
        focus(spin);
        spin->selectAll();
        keyClicks(spin, QString::number(value));
        // Tab makes the spin box interpret and commit the typed text. A value clamped by its range
        // or refused by validation shows as a mismatch: typing 500 where the maximum is 100 leaves
        // some other value and fails.
        QTest::keyClick(spin, Qt::Key_Tab);
        if (spin->value() != value) {
            throw StepFailure(
                QStringLiteral("%1 shows %2, not %3").arg(name).arg(spin->value()).arg(value).toStdString());
        }
    });
}

void pressEscape(QWidget* w)
{
    // Posted rather than run blocking, since Escape may start a modal confirmation that would keep
    // the main thread inside its exec() until answered.
    later([w] { QTest::keyClick(w, Qt::Key_Escape); });
}

void ribbonTab(QWidget* window, const QString& caption)
{
    QWidget* ribbon = childWidget(window, QStringLiteral("dxRibbonMain"));
    onMain([&] {
        // Every tab bar inside the ribbon is searched for the first visible tab with exactly that
        // caption; the return only leaves the lambda, so reaching the throw means no bar had it.
        for (QTabBar* bar : ribbon->findChildren<QTabBar*>()) {
            for (int i = 0; i < bar->count(); ++i) {
                if (bar->tabText(i) == caption && bar->isTabVisible(i)) {
                    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(i).center());
                    return;
                }
            }
        }
        throw StepFailure(QStringLiteral("no ribbon tab \"%1\"").arg(caption).toStdString());
    });
}

void ribbonTabNamed(QWidget* window, const QString& pageName)
{
    QWidget* ribbon = childWidget(window, QStringLiteral("dxRibbonMain"));
    onMain([&] {
        // The ribbon's pages stand in a stack in the order of its tabs.
        auto* page = ribbon->findChild<QWidget*>(pageName);
        auto* stack = page ? qobject_cast<QStackedWidget*>(page->parentWidget()) : nullptr;
        auto* bar = ribbon->findChild<QTabBar*>();
        // The page's index in its QStackedWidget is used as the tab index in the ribbon's first
        // tab bar; an index outside the bar's range, or a hidden tab, fails the step.
        const int index = stack ? stack->indexOf(page) : -1;
        if (!bar || index < 0 || index >= bar->count() || !bar->isTabVisible(index)) {
            throw StepFailure(QStringLiteral("no ribbon tab %1").arg(pageName).toStdString());
        }
        QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
    });
}

void showPage(QWidget* parent, const QString& tabsName, const QString& pageName)
{
    auto* tabs = qobject_cast<QTabWidget*>(childWidget(parent, tabsName));
    QWidget* page = childWidget(parent, pageName);
    onMain([&] {
        // A parent child that is not a QTabWidget, or a page it does not hold, gives index -1 and
        // fails at once instead of waiting a minute.
        const int index = tabs ? tabs->indexOf(page) : -1;
        if (index < 0 || !tabs->isTabVisible(index)) {
            throw StepFailure(QStringLiteral("page %1 is not offered").arg(pageName).toStdString());
        }
    });
    // A window just shown may not have laid out its tab bar yet: the click is made again until
    // the page is in front.
    waitUntil(
        [&] {
            if (tabs->currentWidget() != page) {
                QTabBar* bar = tabs->tabBar();
                const QRect rect = bar->tabRect(tabs->indexOf(page));
                // tabRect is invalid until the bar has been laid out, so a click is sent only once
                // the bar is visible and has a real rectangle.
                if (bar->isVisible() && rect.isValid()) {
                    QTest::mouseClick(bar, Qt::LeftButton, {}, rect.center());
                }
            }
            return tabs->currentWidget() == page;
        },
        60000,
        QStringLiteral("page %1 in front").arg(pageName));
}

QWidget* mainWindow()
{
    return window(mainWindowName);
}

QAbstractItemView* gridOf(QWidget* window, const QString& name)
{
    // The child must exist and be a QAbstractItemView; either miss is a StepFailure.
    auto* view = qobject_cast<QAbstractItemView*>(childWidget(window, name));
    if (!view) {
        throw StepFailure(QStringLiteral("%1 is not a list").arg(name).toStdString());
    }
    return view;
}

QWidget* shownWindow(const QString& name)
{
    return findWindow(name);
}

int answerUntil(const std::function<bool(int answered)>& done, int timeoutMs, const QString& what, int* questions)
{
    int answered = 0;
    QStringList texts;
    QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        // A box that is up is answered first, and the loop repeats at once without sleeping, so
        // stacked boxes are cleared one after another; done is asked only when no box is showing,
        // with the count so far.
        if (messageShown()) {
            bool hasYes = false;
            onMain([&] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                hasYes = box && box->button(QMessageBox::Yes);
            });
            // Yes where the box offers it, otherwise Ok. For a Yes/No question followed by an
            // information box, the result is 2 answered, with *questions raised by 1.
            texts << answer(hasYes ? QMessageBox::Yes : QMessageBox::Ok);
            ++answered;
            if (questions && hasYes) {
                ++*questions;
            }
            continue;
        }
        bool finished = false;
        onMain([&] { finished = done(answered); });
        if (finished) {
            return answered;
        }
        if (deadline.hasExpired()) {
            // The texts of every box answered go into the timeout message, joined by " | ".
            throw StepFailure(QStringLiteral("timed out waiting for %1 (messages answered: %2)")
                                  .arg(what, texts.join(QStringLiteral(" | ")))
                                  .toStdString());
        }
        QThread::msleep(20);
    }
}

void closeModalWindows()
{
    // At most 50 rounds. A message box is answered through answerUntil; any other modal widget
    // gets a queued close() and 200 ms to go. The function returns as soon as no modal widget is
    // active.
    for (int attempt = 0; attempt < 50; ++attempt) {
        if (messageShown()) {
            answerUntil([](int answered) { return answered > 0; }, 5000, QStringLiteral("a message"));
            continue;
        }
        QPointer<QWidget> modal;
        onMain([&] { modal = QApplication::activeModalWidget(); });
        if (!modal) {
            return;
        }
        // QPointer turns null if the widget is deleted before the queued close runs, and the close
        // is then skipped.
        later([modal] {
            if (modal) {
                modal->close();
            }
        });
        QThread::msleep(200);
    }
}

bool messageShown(QString* text)
{
    bool shown = false;
    onMain([&] {
        // Only a QMessageBox that is the active modal widget counts, so other dialogs give false;
        // text is filled only when a box is shown.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = true;
            if (text) {
                *text = box->text();
            }
        }
    });
    return shown;
}

QString answer(int standardButton, int timeoutMs)
{
    QString text;
    // Three phases: wait for a box, press the button given by its StandardButton value, then wait
    // until that box is gone.
    waitUntil([] { return qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr; },
              timeoutMs,
              QStringLiteral("a message box"));
    onMain([&] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        text = box->text();
        QAbstractButton* button = box->button(QMessageBox::StandardButton(standardButton));
        if (!button) {
            throw StepFailure(QStringLiteral("message box \"%1\" lacks the expected button").arg(text).toStdString());
        }
        // The press returns at once; the box's own loop ends after this call.
        QMetaObject::invokeMethod(button, &QAbstractButton::click, Qt::QueuedConnection);
    });
    // The wait ends when no box is on top or the box on top has different text; a next box with
    // identical text counts as the same one still open.
    waitUntil(
        [text] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            return !box || box->text() != text;
        },
        timeoutMs,
        QStringLiteral("message box \"%1\" to close").arg(text));
    return text;
}

void expectMessage(const QString& expected, int standardButton, int timeoutMs)
{
    // The button is pressed before the text is compared, so even a box with the wrong text is
    // dismissed; the comparison is a substring test.
    const QString text = answer(standardButton, timeoutMs);
    if (!text.contains(expected)) {
        throw StepFailure(
            QStringLiteral("expected the message \"%1\", the program said \"%2\"").arg(expected, text).toStdString());
    }
}

int findRow(QAbstractItemView* view, int column, const QString& text)
{
    int row = -1;
    onMain([&] {
        QAbstractItemModel* model = view->model();
        for (int r = 0; model && r < model->rowCount(); ++r) {
            // Compares each row's display text in that column exactly; the first match wins, and a
            // view without a model gives -1.
            if (model->index(r, column).data().toString() == text) {
                row = r;
                break;
            }
        }
    });
    return row;
}

int rowCount(QAbstractItemView* view)
{
    int n = 0;
    // Counts top-level rows only; a view without a model counts as 0.
    onMain([&] { n = view->model() ? view->model()->rowCount() : 0; });
    return n;
}

QString cell(QAbstractItemView* view, int row, int column)
{
    QString text;
    // Display text; a row or column out of range gives an invalid index, whose data converts to an
    // empty string.
    onMain([&] { text = view->model()->index(row, column).data().toString(); });
    return text;
}

int columnOf(QAbstractItemView* view, const QString& caption)
{
    int column = -1;
    onMain([&] {
        QAbstractItemModel* model = view->model();
        for (int c = 0; model && c < model->columnCount(); ++c) {
            // Horizontal header display text, compared exactly; the first matching column wins.
            if (model->headerData(c, Qt::Horizontal).toString() == caption) {
                column = c;
                break;
            }
        }
    });
    if (column < 0) {
        throw StepFailure(QStringLiteral("no column \"%1\" in %2").arg(caption, describe(view)).toStdString());
    }
    return column;
}

void clickCell(QAbstractItemView* view, int row, int column, bool doubleClick)
{
    onMain([&] {
        const QModelIndex index = view->model()->index(row, column);
        // The cell is scrolled into view before visualRect is taken, since the rectangle of an
        // off-screen cell would put the click outside the viewport.
        view->scrollTo(index);
        const QPoint at = view->visualRect(index).center();
        focus(view);
        // Mouse events go to the viewport, where item views receive them. A double-click is sent
        // after this single click, not instead of it.
        QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, at);
        if (doubleClick) {
            QTest::mouseDClick(view->viewport(), Qt::LeftButton, {}, at);
        }
    });
}

void typeInCell(QAbstractItemView* view, int row, int column, const QString& text)
{
    // Opens the editor with F2 on the current index, waits for a QLineEdit inside the view to hold
    // focus, then replaces its text and commits with Tab. The editor appears through the view's
    // own event handling, so it is looked up in a later step.
    onMain([&] {
        const QModelIndex index = view->model()->index(row, column);
        view->scrollTo(index);
        focus(view);
        view->setCurrentIndex(index);
        // F2 is the keyboard's way into a cell's editor.
        QTest::keyClick(view, Qt::Key_F2);
    });
    waitUntil(
        [view] {
            auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
            return edit && view->isAncestorOf(edit);
        },
        60000,
        QStringLiteral("a cell editor in %1").arg(describe(view)));
    onMain([&] {
        auto* edit = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        edit->selectAll();
        keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Tab);
    });
}

void grab(QWidget* window, const QString& path)
{
    onMain([&] {
        // QWidget::grab renders the widget itself rather than reading the screen; a failed save
        // fails the step.
        if (!window->grab().save(path, "PNG")) {
            throw StepFailure(QStringLiteral("cannot write %1").arg(path).toStdString());
        }
    });
}

void grab(QWidget* window, QWidget* overlay, const QString& path)
{
    onMain([&] {
        QPixmap picture = window->grab();
        QPainter painter(&picture);
        // Offscreen windows have no frame: a thin one tells the dialog from the window beneath.
        const QPoint at = window->mapFromGlobal(overlay->mapToGlobal(QPoint(0, 0)));
        painter.drawPixmap(at, overlay->grab());
        painter.setPen(QColor(0x70, 0x70, 0x70));
        // With a one-pixel pen, drawRect covers one pixel past the width and height; together with
        // the -1 shift of the top-left, this puts the frame just outside all four edges of the
        // overlay.
        painter.drawRect(QRect(at, overlay->size()).adjusted(-1, -1, 0, 0));
        painter.end();
        if (!picture.save(path, "PNG")) {
            throw StepFailure(QStringLiteral("cannot write %1").arg(path).toStdString());
        }
    });
}

void chooseFile(const QString& path, int timeoutMs)
{
    waitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) != nullptr; },
              timeoutMs,
              QStringLiteral("a file dialog"));
    onMain([&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // The path goes into the dialog's line edit named fileNameEdit, typed rather than set.
        // accept is queued, so the dialog's exec() returns after this call instead of inside it.
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        if (!edit) {
            throw StepFailure("the file dialog has no file name field");
        }
        focus(edit);
        edit->setText(QString());
        keyClicks(edit, path);
        QMetaObject::invokeMethod(dialog, &QDialog::accept, Qt::QueuedConnection);
    });
    // The last wait ends once no QFileDialog is the active modal widget.
    waitUntil([] { return qobject_cast<QFileDialog*>(QApplication::activeModalWidget()) == nullptr; },
              timeoutMs,
              QStringLiteral("the file dialog to close"));
}

int focusRow(QAbstractItemView* view, const QString& caption, const QString& text)
{
    // The column is resolved once and fails at once on an unknown caption; the text then gets up
    // to a minute to appear in the list before a single click selects its row.
    const int column = columnOf(view, caption);
    int row = -1;
    waitUntil([&] { return (row = findRow(view, column, text)) >= 0; },
              60000,
              QStringLiteral("\"%1\" in the list").arg(text));
    clickCell(view, row, column);
    return row;
}

} // namespace gui
