#include "app/AppStartup.h"
#include "app/CampaignEditorModule.h"
#include "app/CorvaneApplication.h"
#include "app/SecretKeyLossPrompt.h"
#include "app/TDataModuleMain.h"
#include "app/TFormSplash.h"
#include "app/TQvDBFormListMailings.h"
#include "app/WebEngineSetup.h"
#include "audience/accounts/TQvDBFormListCuentasCorreo.h"
#include "audience/bounces/TQvBounceCheck.h"
#include "audience/bounces/TQvDBFormBounced.h"
#include "audience/lists/TQvDBFormListListasCorreo.h"
#include "campaigns/TQvSendCampaign.h"
#include "framework/TQvDBForm.h"
#include "platform/db/LocalTimeZone.h"
#include "platform/mail/MailGlobal.h"
#include "platform/sources/Utf8Characters.h"
#include "platform/text/CNumberFormat.h"

#include <QDir>
#include <QElapsedTimer>
#include <QTimer>
#include <cstdio>
#include <memory>
#include <sys/resource.h>

TFormSplash* FormSplash = nullptr;

namespace
{
// For the start-up timing script: report the time to the shown main window, then quit.
void quitWhenShownIfAsked(QElapsedTimer& clock)
{
    if (qEnvironmentVariableIsEmpty("CORVANE_QUIT_WHEN_SHOWN")) {
        return;
    }
    QTimer::singleShot(0, [&clock] {
        std::printf("main window shown after %lld ms\n", static_cast<long long>(clock.elapsed()));
        std::fflush(stdout);
        QCoreApplication::quit();
    });
}

// The campaign editor is the slowest part to start: its module brings Qt WebEngine, and its web
// engine starts Chromium. Both come once the main window has been up for a moment, in two steps
// so that the window answers in between; "Crear" is offered once the editor exists, and its first
// opening finds the engine running.
void addEditorLater(TQvDBFormListMailings& mainWindow)
{
    constexpr int afterShownMs = 250;
    QTimer::singleShot(afterShownMs, &mainWindow, [&mainWindow] {
        try {
            mainWindow.setEditFormFactory([&mainWindow](QWidget* owner) {
                return CampaignEditorModule::create(owner, mainWindow.AppDirectory());
            });
        } catch (...) {
            CorvaneApplication::showException(std::current_exception());
            return;
        }
        QTimer::singleShot(0, &mainWindow, [&mainWindow] {
            if (mainWindow.EditForm) {
                CampaignEditorModule::warmUp(mainWindow.EditForm);
            }
        });
    });
}

// A core file of this process would hold the passwords it has read (mail accounts, list sources),
// in whatever folder the crash happened: none is written, as none is for the list reader.
void disableCoreDumps()
{
    const rlimit none{0, 0};
    if (::setrlimit(RLIMIT_CORE, &none) != 0) {
        std::perror("Corvane: core files could not be turned off");
    }
}

// The windows and threads of the other parts of the program, each through the one factory of
// the main window that creates it: setListsWindowFactory (TQvDBFormListListasCorreo),
// setAccountsWindowFactory (TQvDBFormListCuentasCorreo), setBouncedWindowFactory
// (TQvDBFormBounced), setSenderFactory and setBounceCheckFactory (TQvBounceCheck); the campaign
// editor comes later (addEditorLater). Until one is set its action stays disabled.
void wireParts(TQvDBFormListMailings& mainWindow)
{
    mainWindow.setSenderFactory(&TQvSendCampaign::launch);
    mainWindow.setListsWindowFactory([](QWidget* owner) { return new TQvDBFormListListasCorreo(owner); });
    mainWindow.setAccountsWindowFactory([](QWidget* owner) { return new TQvDBFormListCuentasCorreo(owner); });
    mainWindow.setBounceCheckFactory(&TQvBounceCheck::launch);
    mainWindow.setBouncedWindowFactory([&mainWindow](QWidget* owner) {
        auto* window = new TQvDBFormBounced(owner);
        window->startBounceCheck = [&mainWindow] { mainWindow.TimerBounceTimer(); };
        window->bounceCheckRunning = [&mainWindow] { return mainWindow.timerBounceTag() != 0; };
        window->runningBounceCheck = [&mainWindow] { return mainWindow.bounceThread(); };
        return window;
    });
}
} // namespace

int main(int argc, char** argv)
{
    disableCoreDumps();
    QElapsedTimer clock;
    clock.start();
    // The mail libraries keep process-wide state: set it up before any thread exists.
    mailGlobalInit();
    pinLocalTimeZone();
    // The editor's web view shares its rendering contexts with the rest of the program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebEngineSetup::prepare();
    CorvaneApplication app(argc, argv);
    useUtf8Characters();
    useCNumberFormat();
    app.setApplicationName(QStringLiteral("Corvane"));
    installSecretKeyLossPrompt();

    std::unique_ptr<QLockFile> dataFolderLock; // released after the database is closed
    std::unique_ptr<TDataModuleMain> dataModule;
    std::unique_ptr<TQvDBFormListMailings> mainWindow;
    try {
        auto splash = std::make_unique<TFormSplash>();
        FormSplash = splash.get();
        splash->show();
        splash->repaint();
        QCoreApplication::processEvents();

        dataModule = std::make_unique<TDataModuleMain>();
        DataModuleMain = dataModule.get();
        // Every data window works on the data module's shared connection.
        TQvDBForm::setConnection(&dataModule->connection());
        // Configuration, database, upgrade and language come before any window.
        AppStartup::Result startup = AppStartup::run(dataModule->connection(), QDir::currentPath());
        dataFolderLock = std::move(startup.dataFolderLock);
        if (startup.databaseOpen) {
            mainWindow = std::make_unique<TQvDBFormListMailings>(std::move(startup));
            QvDBFormListMailings = mainWindow.get();
            TQvDBForm::setMainWindow(mainWindow.get());
            wireParts(*mainWindow);
        }

        FormSplash = nullptr;
        splash.reset();

        if (mainWindow && !CorvaneApplication::terminateRequested()) {
            // The message loop lasts as long as the main window.
            QObject::connect(mainWindow.get(), &QDialog::finished, &app, &QCoreApplication::quit);
            mainWindow->setEnabled(true);
            mainWindow->show();
            mainWindow->repaint();
            quitWhenShownIfAsked(clock);
            addEditorLater(*mainWindow);
            app.exec();
        }
    } catch (...) {
        FormSplash = nullptr;
        CorvaneApplication::showException(std::current_exception());
    }
    TQvDBForm::setMainWindow(nullptr);
    mainWindow.reset();
    TQvDBForm::setConnection(nullptr);
    dataModule.reset();
    return 0;
}
