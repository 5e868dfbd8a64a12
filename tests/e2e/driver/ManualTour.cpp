/*
 * Walks through the program's main window, its editors and its dialogs in a fixed order, saving a
 * PNG of each stage into a folder. manualTour takes the folder and the name of an account whose
 * server does not answer. Each section opens a window through a queued action, pictures it through
 * Tour and closes it through closeWindow, so the next section starts again from the main window.
 * After a failure, modal windows are closed before the exception goes on; on success the number of
 * pictures is returned as "pictures=N".
 */
#include "tests/e2e/driver/ManualTour.h"

#include "tests/e2e/driver/GuiDriver.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QDir>
#include <QLabel>
#include <QPointer>

using namespace gui;

namespace
{
// Holds the output folder, created with its parents on construction, and counts the pictures
// saved; an unusable folder surfaces as a StepFailure from the first grab.
class Tour
{
public:
    explicit Tour(const QString& folder)
        : m_folder(folder)
    {
        QDir().mkpath(folder);
    }

    int pictures() const
    {
        return m_pictures;
    }

    void shoot(QWidget* window, const char* name, QWidget* overlay = nullptr)
    {
        // Let pending paints and late layouts finish first.
        pause(400);
        // A name becomes <name>.png inside the folder; with an overlay, the dialog is painted onto
        // the window's picture.
        const QString path = QDir(m_folder).filePath(QString::fromLatin1(name) + QStringLiteral(".png"));
        overlay ? grab(window, overlay, path) : grab(window, path);
        // The count rises only after a successful save, since grab throws otherwise.
        ++m_pictures;
    }

private:
    QString m_folder;
    int m_pictures = 0;
};

// The grid row showing `text` in any column.
void focusText(QAbstractItemView* view, const QString& text)
{
    int row = -1;
    int column = -1;
    waitUntil(
        [&] {
            const QAbstractItemModel* model = view->model();
            for (int r = 0; model && r < model->rowCount(); ++r) {
                for (int c = 0; c < model->columnCount(); ++c) {
                    if (model->index(r, c).data().toString() == text) {
                        row = r;
                        column = c;
                        return true;
                    }
                }
            }
            return false;
        },
        10000,
        QStringLiteral("\"%1\" in the list").arg(text));
    clickCell(view, row, column);
}

void closeWindow(const QString& name)
{
    // The program deletes most windows once they close.
    const QPointer<QWidget> w = window(name);
    later([w] {
        if (w) {
            w->close();
        }
    });
    // The close is queued because the window may ask a question. answerUntil answers boxes until
    // the window is hidden or deleted (the QPointer turns null), and windowGone then waits for its
    // nested loop to end.
    answerUntil([w](int) { return !w || !w->isVisible(); }, 30000, name + QStringLiteral(" to close"));
    windowGone(name, 30000);
}

void accounts(Tour& tour, const QString& slowAccount)
{
    // Two passes through the account editor: first a fixed account, pictured on each of its three
    // pages, then the slow account, whose connection test is pictured with its wait dialog drawn
    // over the editor.
    clickAction(mainWindow(), QStringLiteral("ActionFormListCuentas"), true);
    QWidget* list = window(QStringLiteral("TQvDBFormListCuentasCorreo"));
    tour.shoot(list, "accounts");
    focusText(gridOf(list), QStringLiteral("Boletín"));
    clickAction(list, QStringLiteral("DataSetEdit1"), true);
    QWidget* editor = window(QStringLiteral("TQvDBFormCuentasCorreo"));
    const struct
    {
        const char* page;
        const char* picture;
    } pages[] = {
        {"pageGeneral", "account-general"}, {"pageOutgoing", "account-outgoing"}, {"pageAdvanced", "account-advanced"}};
    for (const auto& p : pages) {
        showPage(editor, QStringLiteral("pageControl"), QString::fromLatin1(p.page));
        tour.shoot(editor, p.picture);
    }
    closeWindow(QStringLiteral("TQvDBFormCuentasCorreo"));

    // The account test waiting on a server that does not answer, then cancelled.
    focusText(gridOf(list), slowAccount);
    clickAction(list, QStringLiteral("DataSetEdit1"), true);
    editor = window(QStringLiteral("TQvDBFormCuentasCorreo"));
    showPage(editor, QStringLiteral("pageControl"), QStringLiteral("pageGeneral"));
    click(editor, QStringLiteral("cxButtonTest"), true);
    QWidget* wait = window(QStringLiteral("waitDialog"));
    // The wait dialog is passed as the overlay so it appears on the editor's picture where it
    // stands on screen.
    tour.shoot(editor, "account-check", wait);
    click(wait, QStringLiteral("waitCancelButton"));
    windowGone(QStringLiteral("waitDialog"), 30000);
    closeWindow(QStringLiteral("TQvDBFormCuentasCorreo"));
    closeWindow(QStringLiteral("TQvDBFormListCuentasCorreo"));
}

void lists(Tour& tour)
{
    clickAction(mainWindow(), QStringLiteral("ActionFormListCorreo"), true);
    QWidget* list = window(QStringLiteral("TQvDBFormListListasCorreo"));
    tour.shoot(list, "lists");
    focusText(gridOf(list), QStringLiteral("Clientes"));
    clickAction(list, QStringLiteral("DataSetEdit1"), true);
    QWidget* editor = window(QStringLiteral("TFormListasCorreoEdit"), 30000);
    // The editor is pictured only once LabelRows shows text.
    waitUntil([editor] { return !editor->findChild<QLabel*>(QStringLiteral("LabelRows"))->text().isEmpty(); },
              30000,
              QStringLiteral("the list's rows"));
    tour.shoot(editor, "list-recipients");
    showPage(editor, QStringLiteral("cxPageControl1"), QStringLiteral("cxTabSheetConfig"));
    tour.shoot(editor, "list-source");
    closeWindow(QStringLiteral("TFormListasCorreoEdit"));

    // The same editor opened through insert instead of edit, pictured before anything is entered.
    clickAction(list, QStringLiteral("DataSetInsert1"), true);
    editor = window(QStringLiteral("TFormListasCorreoEdit"), 30000);
    tour.shoot(editor, "list-new");
    closeWindow(QStringLiteral("TFormListasCorreoEdit"));
    closeWindow(QStringLiteral("TQvDBFormListListasCorreo"));
}

void campaign(Tour& tour)
{
    QWidget* main = mainWindow();
    focusText(gridOf(main), QStringLiteral("Diciembre"));
    clickAction(main, QStringLiteral("DataSetEdit1"), true);
    QWidget* editor = window(QStringLiteral("FormArticulos"), 60000);
    // The two fixed pauses give the editor's design view and preview page time to render before
    // they are pictured.
    pause(1500); // the design view loads its page
    tour.shoot(editor, "editor");
    ribbonTabNamed(editor, QStringLiteral("dxRibbonMainTab2"));
    tour.shoot(editor, "editor-options");
    ribbonTabNamed(editor, QStringLiteral("dxRibbonMainTabVistaPrevia"));
    waitUntil(
        [editor] {
            auto* subject = editor->findChild<QLabel*>(QStringLiteral("cxLabelAsunto"));
            // The preview counts as ready when the subject label holds text containing no "[[".
            return subject && !subject->text().isEmpty() && !subject->text().contains(QStringLiteral("[["));
        },
        30000,
        QStringLiteral("the preview"));
    pause(1000); // the preview's page
    tour.shoot(editor, "editor-preview");
    closeWindow(QStringLiteral("FormArticulos"));
}

// "Comprobar" while it waits on the slow account's server, then stopped, with its summary.
void bounced(Tour& tour, const QString& slowAccount)
{
    clickAction(mainWindow(), QStringLiteral("ActionBounced"), true);
    QWidget* w = window(QStringLiteral("TQvDBFormBounced"));
    auto* status = qobject_cast<QLabel*>(childWidget(w, QStringLiteral("checkStatusLabel")));
    QWidget* check = childWidget(w, QStringLiteral("cxButtonCheck"));
    // Started unqueued; the shot is taken once the status label names the slow account.
    click(w, QStringLiteral("cxButtonCheck"));
    waitUntil(
        [&] { return status->text().contains(slowAccount); }, 60000, QStringLiteral("the check on ") + slowAccount);
    tour.shoot(w, "bounced-checking");
    click(w, QStringLiteral("stopCheckButton"));
    // After Stop, the summary box is answered, and the wait also requires the check button to be
    // enabled again.
    answerUntil(
        [&](int answered) { return answered > 0 && check->isEnabled(); }, 60000, QStringLiteral("the check's summary"));
    showPage(w, QStringLiteral("cxPageControl1"), QStringLiteral("cxTabSheetC"));
    tour.shoot(w, "bounced");
    closeWindow(QStringLiteral("TQvDBFormBounced"));
}

// A window that needs no interaction: opened by its action, pictured and closed.
void dialogWindow(Tour& tour, const char* action, const char* name, const char* picture)
{
    clickAction(mainWindow(), QString::fromLatin1(action), true);
    QWidget* w = window(QString::fromLatin1(name), 30000);
    tour.shoot(w, picture);
    closeWindow(QString::fromLatin1(name));
}
} // namespace

QString manualTour(const QStringList& args)
{
    // args[0] is the output folder and args[1] the slow account's name; further arguments are
    // ignored.
    if (args.size() < 2) {
        throw StepFailure("tour needs a folder and the slow account's name");
    }
    Tour tour(args.at(0));
    try {
        QWidget* main = mainWindow();
        focusText(gridOf(main), QStringLiteral("Diciembre"));
        tour.shoot(main, "main-window");
        accounts(tour, args.at(1));
        lists(tour);
        campaign(tour);
        bounced(tour, args.at(1));
        dialogWindow(tour, "ActionReports", "TQvDBFormReports", "reports");
        dialogWindow(tour, "ActionConfiguracion", "TFormConfiguracion", "settings");
    } catch (...) {
        try {
            // A failure while closing modal windows is swallowed, so the original exception is the
            // one rethrown.
            closeModalWindows();
        } catch (...) {
        }
        throw;
    }
    return QStringLiteral("pictures=%1").arg(tour.pictures());
}
