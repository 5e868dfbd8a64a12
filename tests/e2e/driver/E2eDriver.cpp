// Loaded with LD_PRELOAD into the corvane program by the end-to-end test. It reads commands
// from standard input, one a line, fields separated by tabs, does what a user would do in the
// program's windows, and answers on standard output with "e2e: ok CMD key=value ..." or
// "e2e: fail CMD: why". Nothing of the program is linked in: windows and widgets are found by
// class and object name, dialogs are answered as a user answers them.
#include "tests/e2e/driver/GuiDriver.h"
#include "tests/e2e/driver/ManualTour.h"
#include "tests/e2e/driver/StallSteps.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QTimer>
#include <atomic>
#include <cstdio>
#include <dlfcn.h>
#include <iostream>
#include <memory>
#include <string>
#include <thread>

using namespace gui;

namespace
{

void reply(const QString& line)
{
    std::printf("e2e: %s\n", line.toUtf8().constData());
    std::fflush(stdout);
}

void fail(const QString& what)
{
    throw StepFailure(what.toStdString());
}

template <class T> T* childOf(QWidget* parent, const QString& name)
{
    auto* w = qobject_cast<T*>(childWidget(parent, name));
    if (!w) {
        fail(QStringLiteral("%1 is not the expected kind of control").arg(name));
    }
    return w;
}

QString labelText(QWidget* parent, const QString& name)
{
    auto* label = childOf<QLabel>(parent, name);
    QString text;
    onMain([&] { text = label->text(); });
    return text;
}

// The list windows swallow clicks while they wait on a list's source (the program's ListWork,
// found among the program's own symbols): a click waits until no such wait runs.
void waitForListWork()
{
    // ListWork lives in the mailing module, which the program loads once its window is up, with its
    // symbols kept to itself: looked up there, by the module's name, once the lists window exists.
    using IsWaiting = bool (*)();
    static IsWaiting isWaiting = nullptr;
    if (!isWaiting) {
        if (void* module = dlopen("corvane-mailing.so", RTLD_LAZY | RTLD_NOLOAD)) {
            isWaiting = reinterpret_cast<IsWaiting>(dlsym(module, "_ZN8ListWork9isWaitingEv"));
        }
    }
    if (!isWaiting) {
        fail(QStringLiteral("the list window's reading cannot be watched: no ListWork in corvane-mailing.so"));
    }
    waitUntil(
        [] {
            bool waiting = true;
            onMain([&] { waiting = isWaiting(); });
            return !waiting;
        },
        60000,
        QStringLiteral("the list window's reading"));
}

// Opens a combo's list (which fills it) and picks the first item starting with `prefix`.
QString pickFromPopup(QComboBox* combo, const QString& prefix)
{
    onMain([&] {
        combo->setFocus();
        combo->showPopup();
    });
    QString picked;
    // The opening may read the list's source first: the popup shows once that is done, and is
    // closed below only after it has shown, or it would stay open and take the next click.
    waitUntil(
        [&] {
            bool shown = false;
            onMain([&] { shown = combo->view()->isVisible(); });
            if (!shown) {
                return false;
            }
            for (int i = 0; i < combo->count(); ++i) {
                if (combo->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
                    return true;
                }
            }
            return false;
        },
        60000,
        QStringLiteral("\"%1\" offered by %2").arg(prefix, combo->objectName()));
    onMain([&] {
        for (int i = 0; i < combo->count(); ++i) {
            if (combo->itemText(i).startsWith(prefix, Qt::CaseInsensitive)) {
                combo->hidePopup();
                combo->setCurrentIndex(i);
                emit combo->activated(i);
                picked = combo->itemText(i);
                return;
            }
        }
    });
    return picked;
}

// The campaign list's row of a campaign, focused by a click.
int focusCampaign(QWidget* main, const QString& name)
{
    return focusRow(childOf<QAbstractItemView>(main, QStringLiteral("cxGrid1")), QStringLiteral("Campaña"), name);
}

QString campaignCell(QWidget* main, const QString& name, const QString& caption)
{
    auto* grid = childOf<QAbstractItemView>(main, QStringLiteral("cxGrid1"));
    const int row = findRow(grid, columnOf(grid, QStringLiteral("Campaña")), name);
    return row < 0 ? QString() : cell(grid, row, columnOf(grid, caption));
}

// ---- steps -------------------------------------------------------------------------------

// account NAME YOURNAME EMAIL HOST IMAPPORT SMTPPORT MAILUSER MAILPASS SMTPUSER SMTPPASS
QString addAccount(const QStringList& a)
{
    if (a.size() < 10) {
        fail(QStringLiteral("account needs 10 fields"));
    }
    QWidget* main = mainWindow();
    clickAction(main, QStringLiteral("ActionFormListCuentas"), true);
    QWidget* accounts = window(QStringLiteral("TQvDBFormListCuentasCorreo"));
    clickAction(accounts, QStringLiteral("DataSetInsert1"), true);
    QWidget* ed = window(QStringLiteral("TQvDBFormCuentasCorreo"));

    showPage(ed, QStringLiteral("pageControl"), QStringLiteral("pageGeneral"));
    type(ed, QStringLiteral("cxDBTexTcxDBTextEdit2"), a[0]);
    type(ed, QStringLiteral("edtName"), a[1]);
    type(ed, QStringLiteral("edtEMail"), a[2]);
    choose(ed, QStringLiteral("cxDBComboTipo"), QStringLiteral("IMAP"));
    type(ed, QStringLiteral("cxDBTexTcxDBTextEdit7"), a[3]);
    type(ed, QStringLiteral("cxDBTexTcxDBTextEdit8"), a[3]);
    type(ed, QStringLiteral("edtPOP3User"), a[6]);
    type(ed, QStringLiteral("edtPOP3Password"), a[7]);

    showPage(ed, QStringLiteral("pageControl"), QStringLiteral("pageOutgoing"));
    check(ed, QStringLiteral("cxDBCheckBox1"), true);
    type(ed, QStringLiteral("edtSMTPUser"), a[8]);
    type(ed, QStringLiteral("edtSMTPPassword"), a[9]);

    showPage(ed, QStringLiteral("pageControl"), QStringLiteral("pageAdvanced"));
    type(ed, QStringLiteral("edtPOP3Port"), a[4]);
    check(ed, QStringLiteral("cbPOP3UseSSL"), false);
    check(ed, QStringLiteral("cbLeaveMessage"), false);
    type(ed, QStringLiteral("cxDBTextEditImapInbox"), QStringLiteral("INBOX"));
    type(ed, QStringLiteral("edtSMTPPort"), a[5]);
    choose(ed, QStringLiteral("cxDBComboBoxSmtpSSL"), QString());
    type(ed, QStringLiteral("cxDBTextEditImapSent"), QStringLiteral("Sent"));

    showPage(ed, QStringLiteral("pageControl"), QStringLiteral("pageGeneral"));
    click(ed, QStringLiteral("cxButtonTest"), true);
    expectMessage(QStringLiteral("Configuración IMAP correcta."), QMessageBox::Ok, 60000);
    expectMessage(QStringLiteral("Configuración SMTP correcta."), QMessageBox::Ok, 60000);
    // The test runs in a thread: Verified is written once its wait dialog has gone.
    auto* verified = childOf<QAbstractButton>(ed, QStringLiteral("cxDBCheckBoxVerified"));
    windowGone(QStringLiteral("waitDialog"));
    bool isVerified = false;
    onMain([&] { isVerified = verified->isChecked(); });
    if (!isVerified) {
        fail(QStringLiteral("the account test passed but Verified is not checked"));
    }
    click(ed, QStringLiteral("ButtonAceptar"), true);
    windowGone(QStringLiteral("TQvDBFormCuentasCorreo"));

    auto* grid = childOf<QAbstractItemView>(accounts, QStringLiteral("cxGrid1"));
    waitUntil([&] { return rowCount(grid) > 0; }, 60000, QStringLiteral("the new account in the accounts list"));
    pressEscape(accounts);
    windowGone(QStringLiteral("TQvDBFormListCuentasCorreo"));
    return QStringLiteral("verified=1");
}

QWidget* openLists()
{
    QWidget* main = mainWindow();
    clickAction(main, QStringLiteral("ActionFormListCorreo"), true);
    return window(QStringLiteral("TQvDBFormListListasCorreo"));
}

// xlsxlist NAME FILE SHEET
QString addSpreadsheetList(const QStringList& a)
{
    if (a.size() < 3) {
        fail(QStringLiteral("xlsxlist needs 3 fields"));
    }
    QWidget* lists = openLists();
    clickAction(lists, QStringLiteral("DataSetInsert1"), true);
    QWidget* ed = window(QStringLiteral("TFormListasCorreoEdit"));
    type(ed, QStringLiteral("DBEditNombre"), a[0]);
    showPage(ed, QStringLiteral("cxPageControl1"), QStringLiteral("cxTabSheetConfig"));
    choose(ed, QStringLiteral("cxDBComboTipo"), QStringLiteral("MS Excel"));
    click(ed, QStringLiteral("cxButtonConfigurar"), true);
    chooseFile(a[1]);
    const QString table = pickFromPopup(childOf<QComboBox>(ed, QStringLiteral("cxDBComboTables")), a[2]);
    auto* emailCombo = childOf<QComboBox>(ed, QStringLiteral("cxDBComboEmail"));
    QString emailField;
    waitForListWork();
    onMain([&] { emailField = emailCombo->currentText(); });
    click(ed, QStringLiteral("cxButtonVer"));
    waitUntil([&] { return labelText(ed, QStringLiteral("LabelRows")) != QLatin1String("0"); },
              60000,
              QStringLiteral("the recipients of the spreadsheet"));
    const QString rows = labelText(ed, QStringLiteral("LabelRows"));
    waitForListWork();
    click(ed, QStringLiteral("ButtonAceptar"), true);
    windowGone(QStringLiteral("TFormListasCorreoEdit"));
    pressEscape(lists);
    windowGone(QStringLiteral("TQvDBFormListListasCorreo"));
    return QStringLiteral("table=%1 emailField=%2 rows=%3").arg(table, emailField, rows);
}

// blanklist NAME EMAIL NOMBRE
QString addBlankList(const QStringList& a)
{
    if (a.size() < 3) {
        fail(QStringLiteral("blanklist needs 3 fields"));
    }
    QWidget* lists = openLists();
    clickAction(lists, QStringLiteral("DataSetInsert1"), true);
    QWidget* ed = window(QStringLiteral("TFormListasCorreoEdit"));
    auto* pages = childOf<QTabWidget>(ed, QStringLiteral("cxPageControl1"));
    QWidget* blankPage = childWidget(ed, QStringLiteral("cxTabSheetCrear"));
    bool onBlankPage = false;
    onMain([&] { onBlankPage = pages->currentWidget() == blankPage; });
    if (!onBlankPage) {
        fail(QStringLiteral("a new list does not open on the blank-list page"));
    }
    type(ed, QStringLiteral("DBEditNombre"), a[0]);
    click(ed, QStringLiteral("cxButtonCrearLista"), true);
    expectMessage(QStringLiteral("¿Desea crear una lista de correo nueva sin datos?"), QMessageBox::Yes);

    // The editor closes and opens again on the new list, on its recipients page.
    QWidget* recipientsPage = nullptr;
    waitUntil(
        [&] {
            for (QWidget* w : QApplication::topLevelWidgets()) {
                if (w->isVisible() &&
                    QString::fromLatin1(w->metaObject()->className()) == QLatin1String("TFormListasCorreoEdit")) {
                    auto* tabs = w->findChild<QTabWidget*>(QStringLiteral("cxPageControl1"));
                    QWidget* page = w->findChild<QWidget*>(QStringLiteral("cxTabSheetDatos"));
                    if (tabs && tabs->currentWidget() == page) {
                        ed = w;
                        recipientsPage = page;
                        return true;
                    }
                }
            }
            return false;
        },
        60000,
        QStringLiteral("the new list opened again on its recipients page"));
    auto* grid = childOf<QAbstractItemView>(ed, QStringLiteral("cxGridLista"));
    if (rowCount(grid) != 0) {
        fail(QStringLiteral("the new blank list is not empty"));
    }
    click(ed, QStringLiteral("navigatorInsert"));
    waitUntil([&] { return rowCount(grid) == 1; }, 60000, QStringLiteral("a new row in the recipients grid"));
    typeInCell(grid, 0, columnOf(grid, QStringLiteral("Email")), a[1]);
    typeInCell(grid, 0, columnOf(grid, QStringLiteral("Nombre")), a[2]);
    click(ed, QStringLiteral("navigatorPost"));
    waitUntil([&] { return labelText(ed, QStringLiteral("LabelRows")) == QLatin1String("1"); },
              60000,
              QStringLiteral("the row count 1 after the row was saved"));
    click(ed, QStringLiteral("ButtonAceptar"), true);
    windowGone(QStringLiteral("TFormListasCorreoEdit"));
    pressEscape(lists);
    windowGone(QStringLiteral("TQvDBFormListListasCorreo"));
    Q_UNUSED(recipientsPage);
    return QStringLiteral("rows=1");
}

// Types into a plain-text memo (the editor's HTML source), after clearing it.
void typeInMemo(QWidget* parent, const QString& name, const QString& text)
{
    QWidget* memo = childWidget(parent, name);
    waitUntil([&] { return memo->isVisible(); }, 60000, name + QStringLiteral(" shown"));
    onMain([&] {
        memo->setFocus();
        QTest::keyClick(memo, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(memo, Qt::Key_Delete);
    });
    // Line by line, so the program's events run in between as they would while a user types.
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        onMain([&] {
            for (const QChar ch : line) {
                if (ch.unicode() < 0x80) {
                    QTest::keyClick(memo, ch.toLatin1());
                } else {
                    QTest::sendKeyEvent(QTest::Click, memo, Qt::Key_unknown, QString(ch), Qt::NoModifier);
                }
            }
            QTest::keyClick(memo, Qt::Key_Return);
        });
    }
}

QWidget* campaignEditor()
{
    QWidget* ed = window(QStringLiteral("FormArticulos"), 60000);
    // The design view loads its page once the editor is shown.
    pause(500);
    return ed;
}

// Saves the campaign (Guardar cambios) and closes the editor with Esc. Enabled states follow the
// data at the next idle moment: for a campaign known to be unsaved the save button is waited for.
void saveAndClose(QWidget* ed, bool unsaved = false)
{
    if (unsaved) {
        waitUntil([&] { return actionEnabled(ed, QStringLiteral("ActionGuardar")); },
                  60000,
                  QStringLiteral("the save button enabled"));
    }
    // A design view that does not answer in time (a first start of the web engine on a slow
    // machine) leaves the campaign unsaved and says to try again in a moment: as a user would.
    for (int attempt = 1; actionEnabled(ed, QStringLiteral("ActionGuardar")); ++attempt) {
        clickAction(ed, QStringLiteral("ActionGuardar"), true);
        bool boxShown = false;
        waitUntil(
            [&] {
                boxShown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget()) != nullptr;
                return boxShown || !actionEnabled(ed, QStringLiteral("ActionGuardar"));
            },
            60000,
            QStringLiteral("the campaign to be saved"));
        if (!boxShown) {
            break;
        }
        const QString said = answer(QMessageBox::Ok, 10000);
        if (attempt == 3 || !said.contains(QStringLiteral("no ha respondido a tiempo"))) {
            fail(QStringLiteral("the save says: ") + QString(said).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        }
        pause(2000);
    }
    pressEscape(ed);
    windowGone(QStringLiteral("FormArticulos"), 60000);
}

// campaign NAME ACCOUNT LIST SUBJECT HTML ATTACHMENT TESTADDRESS [SHOTFILE]
QString writeCampaign(const QStringList& a)
{
    if (a.size() < 7) {
        fail(QStringLiteral("campaign needs 7 fields"));
    }
    QWidget* main = mainWindow();
    clickAction(main, QStringLiteral("DataSetInsert1"), true);
    QWidget* ed = campaignEditor();
    type(ed, QStringLiteral("DBEditNombre"), a[0]);
    choose(ed, QStringLiteral("cxDBLUFrom"), a[1]);
    choose(ed, QStringLiteral("cxDBLUTo"), a[2]);
    type(ed, QStringLiteral("DBEditAsunto"), a[3]);

    // The body is typed as HTML source, then shown in the design view again.
    clickAction(ed, QStringLiteral("dxBarLargeButtonHTML"));
    typeInMemo(ed, QStringLiteral("cxMemoHTML"), a[4]);
    clickAction(ed, QStringLiteral("dxBarLargeButtonHTML"));

    clickAction(ed, QStringLiteral("ActionInsertAtt"), true);
    chooseFile(a[5]);
    waitUntil([&] { return childWidget(ed, QStringLiteral("PanelATT"))->isVisible(); },
              60000,
              QStringLiteral("the attachment listed"));

    // Preview and test message, where the editor offers them.
    QString preview = QStringLiteral("preview=missing");
    QString testMessage = QStringLiteral("testmessage=missing");
    ribbonTab(ed, QStringLiteral("Vista previa"));
    // The preview panel comes with the opening of the list, which runs on a task of its own; the
    // test message waits for it.
    bool offered = false;
    try {
        QWidget* panel = childWidget(ed, QStringLiteral("PanelPreview"));
        waitUntil([&] { return panel->isVisible(); }, 30000, QStringLiteral("the preview panel"));
        waitUntil([&] { return actionEnabled(ed, QStringLiteral("ActionEnviarEmailPrueba")); },
                  30000,
                  QStringLiteral("the preview's list to open"));
        offered = true;
    } catch (const StepFailure&) {
        // Reported as a missing preview.
    }
    if (offered) {
        // The preview shows the first recipient's merged subject once its list is open.
        QString subjectShown;
        try {
            waitUntil(
                [&] {
                    auto* label = ed->findChild<QLabel*>(QStringLiteral("cxLabelAsunto"));
                    subjectShown = label ? label->text() : QString();
                    return !subjectShown.isEmpty() && !subjectShown.contains(QStringLiteral("[["));
                },
                60000,
                QStringLiteral("the preview's merged subject"));
        } catch (const StepFailure&) {
            // Reported below with what the label showed.
        }
        preview = QStringLiteral("previewSubject=") + QString(subjectShown).replace(QLatin1Char(' '), QLatin1Char('_'));
        type(ed, QStringLiteral("cxBarEditItemEmail"), a[6]);
        clickAction(ed, QStringLiteral("ActionEnviarEmailPrueba"), true);
        testMessage =
            QStringLiteral("testmessage=") + answer(QMessageBox::Ok, 60000).replace(QLatin1Char(' '), QLatin1Char('_'));
    }
    ribbonTab(ed, QStringLiteral("Mensaje"));
    if (!a.value(7).isEmpty()) {
        pause(300);
        grab(ed, a[7]);
    }
    saveAndClose(ed);
    return QStringLiteral("%1 %2").arg(preview, testMessage);
}

// copy NAME: the campaign list's copy, saved as the editor proposes it.
QString copyCampaign(const QStringList& a)
{
    QWidget* main = mainWindow();
    focusCampaign(main, a.value(0));
    clickAction(main, QStringLiteral("DataSetCopy"), true);
    QWidget* ed = campaignEditor();
    auto* name = childOf<QLineEdit>(ed, QStringLiteral("DBEditNombre"));
    QString copyName;
    onMain([&] { copyName = name->text(); });
    saveAndClose(ed, true);
    return QStringLiteral("name=") + QString(copyName).replace(QLatin1Char(' '), QLatin1Char('_'));
}

QString refresh()
{
    clickAction(mainWindow(), QStringLiteral("ActionRefrescar"));
    return {};
}

QString editorThere()
{
    QWidget* main = mainWindow();
    // Enabled states follow at the next idle moment; an editor that is there shows in time.
    try {
        waitUntil([&] { return actionEnabled(main, QStringLiteral("DataSetInsert1")); },
                  60000,
                  QStringLiteral("the insert action"));
    } catch (const StepFailure&) {
        return QStringLiteral("editor=0");
    }
    return QStringLiteral("editor=1");
}

// start NAME [nowait]
QString startCampaign(const QStringList& a)
{
    if (a.isEmpty()) {
        fail(QStringLiteral("start needs the campaign name"));
    }
    QWidget* main = mainWindow();
    focusCampaign(main, a[0]);

    // Watches the log grid on the main thread, between the program's own events.
    auto* logGrid = childOf<QAbstractItemView>(main, QStringLiteral("cxGridLog"));
    auto* rowsSeen = new int(0);
    QPointer<QTimer> sampler;
    onMain([&] {
        sampler = new QTimer(main);
        sampler->setInterval(5);
        QObject::connect(sampler, &QTimer::timeout, [logGrid, rowsSeen] {
            if (logGrid->isVisible() && logGrid->model()) {
                *rowsSeen = std::max(*rowsSeen, logGrid->model()->rowCount());
            }
        });
        sampler->start();
    });

    clickAction(main, QStringLiteral("ActionStart"), true);
    expectMessage(QStringLiteral("¿Desea activar el envío de la campaña %1?").arg(a[0]), QMessageBox::Yes);
    waitUntil([&] { return actionEnabled(main, QStringLiteral("ActionStop")); },
              60000,
              QStringLiteral("the campaign to be running (Detener todos los envíos enabled)"));
    if (a.value(1) == QLatin1String("nowait")) {
        return QStringLiteral("running=1");
    }
    waitUntil([&] { return !actionEnabled(main, QStringLiteral("ActionStop")); },
              120000,
              QStringLiteral("the campaign to end"));
    int seen = 0;
    bool logVisible = true;
    onMain([&] {
        seen = *rowsSeen;
        delete rowsSeen;
        delete sampler.data();
        logVisible = logGrid->isVisible();
    });
    return QStringLiteral("logRowsSeen=%1 logVisibleAfter=%2 completed=%3 failed=%4")
        .arg(seen)
        .arg(logVisible ? 1 : 0)
        .arg(campaignCell(main, a[0], QStringLiteral("Completados")),
             campaignCell(main, a[0], QStringLiteral("Errores")));
}

// pause NAME: the ribbon's pause on a running campaign; waits until its sender has stopped.
QString pauseCampaign(const QStringList& a)
{
    QWidget* main = mainWindow();
    focusCampaign(main, a.value(0));
    clickAction(main, QStringLiteral("ActionPause"));
    waitUntil([&] { return !actionEnabled(main, QStringLiteral("ActionStop")); },
              60000,
              QStringLiteral("the paused campaign's sender to stop"));
    return QStringLiteral("completed=%1").arg(campaignCell(main, a.value(0), QStringLiteral("Completados")));
}

// stats NAME
QString statistics(const QStringList& a)
{
    QWidget* main = mainWindow();
    focusCampaign(main, a.value(0));
    clickAction(main, QStringLiteral("ActionReports"), true);
    QWidget* w = window(QStringLiteral("TQvDBFormReports"));
    auto* combo = childOf<QComboBox>(w, QStringLiteral("cxLookupComboBoxMailing"));
    QString shown;
    onMain([&] { shown = combo->currentText(); });
    showPage(w, QStringLiteral("cxGridLog"), QStringLiteral("cxGridLevelCompletados"));
    const int ok = rowCount(childOf<QAbstractItemView>(w, QStringLiteral("cxGridEmailsOkView")));
    showPage(w, QStringLiteral("cxGridLog"), QStringLiteral("cxGridLogLevelFallidos"));
    const int failed = rowCount(childOf<QAbstractItemView>(w, QStringLiteral("cxGridEmailsFallidosView")));
    click(w, QStringLiteral("ButtonCancelar"), true);
    windowGone(QStringLiteral("TQvDBFormReports"));
    return QStringLiteral("campaign=%1 ok=%2 failed=%3")
        .arg(shown.simplified().replace(QLatin1Char(' '), QLatin1Char('_')))
        .arg(ok)
        .arg(failed);
}

// bouncecheck: starts a check from the suppression-log window, answers its summary and reads the
// counts the window shows then, without opening it again.
QString bounceCheck()
{
    QWidget* main = mainWindow();
    clickAction(main, QStringLiteral("ActionBounced"), true);
    QWidget* w = window(QStringLiteral("TQvDBFormBounced"));
    click(w, QStringLiteral("cxButtonCheck"));
    const QString summary = answer(QMessageBox::Ok, 120000);
    if (!summary.startsWith(QStringLiteral("Comprobación terminada."))) {
        fail(QStringLiteral("the check's summary says: ") + summary);
    }
    const QString subscribed = labelText(w, QStringLiteral("LabelRowsS"));
    const QString unsubscribed = labelText(w, QStringLiteral("LabelRowsC"));
    const QString bounced = labelText(w, QStringLiteral("LabelRowsB"));
    click(w, QStringLiteral("cxButtonCerrar"), true);
    windowGone(QStringLiteral("TQvDBFormBounced"));
    return QStringLiteral("subscribed=%1 unsubscribed=%2 bounced=%3 summary=%4")
        .arg(subscribed,
             unsubscribed,
             bounced,
             QString(summary).replace(QLatin1Char('\n'), QLatin1Char('|')).replace(QLatin1Char(' '), QLatin1Char('_')));
}

// exportbounced FILE: the suppression-log window's first page exported under that name, in the
// format the save dialog proposes (Excel).
QString exportBounced(const QStringList& a)
{
    QWidget* main = mainWindow();
    clickAction(main, QStringLiteral("ActionBounced"), true);
    QWidget* w = window(QStringLiteral("TQvDBFormBounced"));
    showPage(w, QStringLiteral("cxPageControl1"), QStringLiteral("cxTabSheetS"));
    click(w, QStringLiteral("cxButton1"), true);
    chooseFile(a.value(0));
    click(w, QStringLiteral("cxButtonCerrar"), true);
    windowGone(QStringLiteral("TQvDBFormBounced"));
    return {};
}

// shot WINDOW FILE
QString screenshot(const QStringList& a)
{
    QWidget* w = window(a.value(0));
    grab(w, a.value(1));
    return {};
}

QString closeProgram()
{
    QWidget* main = mainWindow();
    later([main] { main->close(); });
    return {};
}

void run()
{
    try {
        if (!shownOrMessage(mainWindowName)) {
            // The program refused to start: what it says is told first, then the box is answered
            // without waiting, as the program ends once it is (and this thread with it).
            QString text;
            onMain([&] { text = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())->text(); });
            reply(QStringLiteral("fail ready: the program says: %1").arg(text));
            later([] {
                auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
                if (QAbstractButton* ok = box ? box->button(QMessageBox::Ok) : nullptr) {
                    ok->click();
                }
            });
            return;
        }
        reply(QStringLiteral("ok ready"));
    } catch (const std::exception& e) {
        reply(QStringLiteral("fail ready: %1").arg(QString::fromUtf8(e.what())));
        return;
    }
    std::string line;
    while (std::getline(std::cin, line)) {
        const QStringList fields = QString::fromUtf8(line).split(QLatin1Char('\t'));
        const QString cmd = fields.value(0).trimmed();
        const QStringList args = fields.mid(1);
        if (cmd.isEmpty()) {
            continue;
        }
        try {
            QString result;
            if (cmd == QLatin1String("account")) {
                result = addAccount(args);
            } else if (cmd == QLatin1String("xlsxlist")) {
                result = addSpreadsheetList(args);
            } else if (cmd == QLatin1String("blanklist")) {
                result = addBlankList(args);
            } else if (cmd == QLatin1String("editor")) {
                result = editorThere();
            } else if (cmd == QLatin1String("campaign")) {
                result = writeCampaign(args);
            } else if (cmd == QLatin1String("copy")) {
                result = copyCampaign(args);
            } else if (cmd == QLatin1String("refresh")) {
                result = refresh();
            } else if (cmd == QLatin1String("start")) {
                result = startCampaign(args);
            } else if (cmd == QLatin1String("pause")) {
                result = pauseCampaign(args);
            } else if (cmd == QLatin1String("stats")) {
                result = statistics(args);
            } else if (cmd == QLatin1String("bouncecheck")) {
                result = bounceCheck();
            } else if (cmd == QLatin1String("exportbounced")) {
                result = exportBounced(args);
            } else if (cmd == QLatin1String("tour")) {
                result = manualTour(args);
            } else if (cmd == QLatin1String("stall")) {
                result = stallStep(args);
            } else if (cmd == QLatin1String("shot")) {
                result = screenshot(args);
            } else if (cmd == QLatin1String("close")) {
                reply(QStringLiteral("ok close"));
                closeProgram();
                return;
            } else {
                fail(QStringLiteral("unknown command"));
            }
            reply(QStringLiteral("ok %1 %2").arg(cmd, result).trimmed());
        } catch (const std::exception& e) {
            reply(QStringLiteral("fail %1: %2").arg(cmd, QString::fromUtf8(e.what())));
        }
    }
    // The runner went away: end the program as a user would.
    try {
        closeProgram();
    } catch (...) {
    }
}

void startDriver()
{
    if (qEnvironmentVariableIsEmpty("CORVANE_E2E")) {
        return;
    }
    // Programs the application starts (the list reader, php, the web engine) run without us.
    qunsetenv("LD_PRELOAD");
    qunsetenv("CORVANE_E2E");
    std::thread(run).detach();
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(startDriver)
