// The campaign editor's waits as the user meets them.
// - Opening: the editor created once the main window is up and its web engine warmed up, as the
//   program does, then its first and second opening (flow to a settled editor), and how long the
//   warm-up held the main thread.
// - Stalls: the longest gap of a 5 ms timer on the main thread while the preview reads a list whose
//   SELECT never ends, and while the test message waits on an SMTP server that never answers,
//   each for two seconds before it is cancelled; beside the same measure with nothing to wait for.
//   editor_waits_benchmark [runs]
#include "app/AppStartup.h"
#include "app/TDataModuleMain.h"
#include "app/TQvDBFormListMailings.h"
#include "app/WebEngineSetup.h"
#include "campaigns/editor/EditorTask.h"
#include "campaigns/editor/TFormArticulos.h"
#include "platform/db/Connection.h"
#include "platform/mail/MailGlobal.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/RecordSetModel.h"
#include "platform/ui/Ribbon.h"
#include "tests/common/TestPaths.h"
#include "tests/editor/StalledServer.h"
#include "tests/editor/WebEngineEnvironment.h"
#include "tests/foundation/DataFolder.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QTableView>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <functional>

namespace
{
// Runs the events for ms milliseconds and returns the longest time between two ticks of a 5 ms
// timer meanwhile: how long the main thread was kept from its events.
double longestStall(int ms)
{
    QElapsedTimer clock;
    clock.start();
    qint64 last = 0;
    qint64 longest = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        const qint64 now = clock.nsecsElapsed();
        longest = std::max(longest, now - last);
        last = now;
    });
    tick.start();
    while (clock.elapsed() < ms) {
        QApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return std::max(longest, clock.nsecsElapsed() - last) / 1e6;
}

// Runs step inside the editor once it is settled, then closes it.
void inEditor(TQvDBFormListMailings& window,
              TFormArticulos& editor,
              const std::function<void()>& flow,
              const std::function<void()>& step)
{
    auto* poll = new QTimer(&window);
    poll->setInterval(1);
    QObject::connect(poll, &QTimer::timeout, poll, [&, poll] {
        if (!editor.isSettled() || QApplication::activeModalWidget() != &editor) {
            return;
        }
        poll->stop();
        step();
        editor.close();
    });
    poll->start();
    flow();
    poll->deleteLater();
}

struct Stats
{
    QList<double> values;
    void print(const char* what) const
    {
        QList<double> v = values;
        std::sort(v.begin(), v.end());
        std::printf("%s: min %.0f, median %.0f, max %.0f ms\n", what, v.first(), v.at(v.size() / 2), v.last());
    }
};
} // namespace

int main(int argc, char** argv)
{
    prepareWebEngineEnvironment();
    WebEngineSetup::prepare(); // as the program starts the engine
    mailGlobalInit();
    QApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(5, atoi(argv[1])) : 5;

    StalledServer smtp;
    DataFolder data{QByteArray()};
    data.write(QStringLiteral("cfg.ini"), DataFolder::standardConfig(data.path()));
    {
        Connection db;
        db.open(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(data.databasePath()));
        db.execute(QStringLiteral("INSERT INTO ACCOUNTS (ID_ACCOUNTS, AccountName, Verified, SMTPServer, SMTPPort, "
                                  "SMTPAut, SMTPUseSSL, Email) VALUES (1, 'Lenta', 1, '127.0.0.1', ?, 0, '', "
                                  "'tienda@example.org')"),
                   {smtp.port()});
        db.execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, DBConnectionString, SQLText, "
                                  "EmailField) VALUES (1, 'Sin fin', '...', ?, ?, 'Email')"),
                   {QStringLiteral("Provider=SQLite;Data Source=%1").arg(data.databasePath()),
                    QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n) "
                                   "SELECT x AS Email FROM n WHERE x < 0")});
        db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Subject, Message, ID_ACCOUNTS, "
                                  "ID_MAILLISTS) VALUES (1, 'Espera', 'Hola', '<p>Hola</p>', 1, 1)"));
    }
    MessageDialog::setTestHook([](const MessageDialog::Request&) { return int(mrNo); });
    TDataModuleMain dataModule(nullptr, testpaths::idiomaDatabase());
    DataModuleMain = &dataModule;
    TQvDBForm::setConnection(&dataModule.connection());
    auto window = std::make_unique<TQvDBFormListMailings>(AppStartup::run(dataModule.connection(), data.path()));
    window->show();
    QApplication::processEvents();

    // As the program: the editor comes once the window is up, then its engine.
    QElapsedTimer clock;
    clock.start();
    window->setEditFormFactory([](QWidget* owner) { return new TFormArticulos(owner); });
    const double created = clock.nsecsElapsed() / 1e6;
    auto* editor = qobject_cast<TFormArticulos*>(window->EditForm.data());
    clock.restart();
    editor->warmUp();
    const double warmUp = clock.nsecsElapsed() / 1e6;
    // The engine settles as it would while the user looks at the main window.
    const double settling = longestStall(3000);
    window->cxGrid1()->setCurrentIndex(window->gridModel()->index(0, 0));
    double opening[2] = {0, 0};
    for (double& open : opening) {
        clock.restart();
        inEditor(
            *window, *editor, [&] { window->DataSetEdit1Execute(); }, [&] { open = clock.nsecsElapsed() / 1e6; });
    }
    std::printf("editor created after the window in %.0f ms, engine warm-up held the main thread %.0f ms, "
                "longest stall while it settled %.0f ms; first opening %.0f ms, second %.0f ms\n",
                created,
                warmUp,
                settling,
                opening[0],
                opening[1]);

    Stats idle;
    Stats preview;
    Stats testMessage;
    for (int run = 0; run < runs; ++run) {
        inEditor(
            *window,
            *editor,
            [&] { window->DataSetEdit1Execute(); },
            [&] {
                idle.values << longestStall(2000);
                editor->dxRibbonMain()->setCurrentTab(editor->dxRibbonMainTabVistaPrevia);
                preview.values << longestStall(2000);
                if (EditorTask* task = editor->runningTask()) {
                    task->cancel();
                } else {
                    std::printf("run %d: the preview did not wait for its list\n", run);
                }
                editor->dxRibbonMain()->setCurrentTab(editor->dxRibbon1TabMensaje);
                longestStall(200);
                editor->cxBarEditItemEmail->setText(QStringLiteral("prueba@example.org"));
                editor->ActionEnviarEmailPruebaExecute();
                testMessage.values << longestStall(2000);
                if (EditorTask* task = editor->runningTask()) {
                    task->cancel();
                } else {
                    std::printf("run %d: the test message did not wait for its server\n", run);
                }
                smtp.release();
            });
    }
    std::printf("longest main-thread stall over 2 s, %d runs:\n", runs);
    idle.print("  nothing to wait for      ");
    preview.print("  preview, endless SELECT  ");
    testMessage.print("  test message, mute SMTP  ");
    window.reset();
    TQvDBForm::setConnection(nullptr);
    MessageDialog::setTestHook(nullptr);
    return 0;
}
