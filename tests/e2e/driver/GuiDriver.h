#pragma once

#include <QString>
#include <QStringList>
#include <functional>
#include <stdexcept>

class QAbstractItemView;
class QComboBox;
class QMessageBox;
class QWidget;

// What a user does with the program's windows, done from the driver's own thread: every call
// runs its widget work on the main thread and waits for it; waits poll, so the program's modal
// loops keep running in between. A failed step throws StepFailure with what was expected.
namespace gui
{
struct StepFailure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};

// Runs fn on the main thread and waits for it.
void onMain(const std::function<void()>& fn);
// Queues fn on the main thread without waiting (for clicks that open a modal window).
void later(const std::function<void()>& fn);
// Polls cond on the main thread until it holds; throws after timeoutMs naming `what`.
void waitUntil(const std::function<bool()>& cond, int timeoutMs, const QString& what);
void pause(int ms);

// The program's main window; waits for it.
QWidget* mainWindow();
// The main window's object name.
inline const QString mainWindowName = QStringLiteral("QvDBFormListMailings");
// A visible window by class name (TQvDBFormListCuentasCorreo) or object name; waits for it.
QWidget* window(const QString& name, int timeoutMs = 60000);
// Waits until the program runs its message loop with that window shown (so its show handler has
// returned), or shows a message box instead. The window, or null when a box came.
QWidget* shownOrMessage(const QString& name, int timeoutMs = 120000);
// The visible window of that name, or null; main thread.
QWidget* shownWindow(const QString& name);
// Waits until no visible window of that name is left.
void windowGone(const QString& name, int timeoutMs = 60000);
QWidget* childWidget(QWidget* parent, const QString& name);

// Clicks the button (or the ribbon button of the action) of that name; `later` queues the click
// for buttons that open a modal window.
void click(QWidget* parent, const QString& name, bool later = false);
void clickAction(QWidget* window, const QString& actionName, bool later = false);
bool actionEnabled(QWidget* window, const QString& actionName);
// Replaces a line edit's text by typing, then leaves the field with Tab.
void type(QWidget* parent, const QString& name, const QString& text);
void choose(QWidget* parent, const QString& comboName, const QString& itemText);
void check(QWidget* parent, const QString& name, bool on);
void setSpin(QWidget* parent, const QString& name, int value);

// Presses Escape in a window, as a user closes it.
void pressEscape(QWidget* w);
// Clicks a tab of a window's ribbon by its caption, or by the object name of its page.
void ribbonTab(QWidget* window, const QString& caption);
void ribbonTabNamed(QWidget* window, const QString& pageName);
// Clicks the tab of a page of a tab widget, as a user brings a page to the front.
void showPage(QWidget* parent, const QString& tabsName, const QString& pageName);

// The message box on top, if any: its text.
bool messageShown(QString* text = nullptr);
// Answers every message box as it comes (Yes where offered, else OK) until done(answered) holds,
// asked on the main thread; the number answered. With `questions`, the boxes answered Yes are
// counted there as they go (so done can tell a refusal from a question).
int answerUntil(const std::function<bool(int answered)>& done,
                int timeoutMs,
                const QString& what,
                int* questions = nullptr);
// Closes every window above the main window, answering what they ask (after a failed step).
void closeModalWindows();
// Waits for a message box, returns its text and presses the button (QMessageBox::StandardButton).
QString answer(int standardButton, int timeoutMs = 60000);
// The same, when the box's text must contain `expected`.
void expectMessage(const QString& expected, int standardButton = 0x00000400 /* Ok */, int timeoutMs = 60000);

// A window's item view by object name (the list windows' grid by default).
QAbstractItemView* gridOf(QWidget* window, const QString& name = QStringLiteral("cxGrid1"));
// Item views: the row whose column shows `text`, -1 when none; clicking a cell.
int findRow(QAbstractItemView* view, int column, const QString& text);
int rowCount(QAbstractItemView* view);
QString cell(QAbstractItemView* view, int row, int column);
void clickCell(QAbstractItemView* view, int row, int column, bool doubleClick = false);
// Double-clicks a cell and types into its editor, then commits with Tab.
void typeInCell(QAbstractItemView* view, int row, int column, const QString& text);
int columnOf(QAbstractItemView* view, const QString& caption);
// Waits for the row whose column (by caption) shows text and clicks it; the row.
int focusRow(QAbstractItemView* view, const QString& caption, const QString& text);

// Saves a picture of the window as PNG; with an overlay, the overlay window (a dialog above it)
// is painted over it where it stands on the screen.
void grab(QWidget* window, const QString& path);
void grab(QWidget* window, QWidget* overlay, const QString& path);
// A file dialog: waits for it, types the path and accepts it.
void chooseFile(const QString& path, int timeoutMs = 60000);
} // namespace gui
