#include "app/AppStartup.h"
#include "app/CampaignEditorModule.h"
#include "app/CorvaneApplication.h"
#include "app/MailingModule.h"
#include "app/MailingParts.h"
#include "app/StartupWarmUp.h"
#include "app/TDataModuleMain.h"
#include "app/TFormSplash.h"
#include "app/TQvDBFormListMailings.h"
#include "app/WebEngineSetup.h"
#include "framework/TQvDBForm.h"
#include "platform/db/LocalTimeZone.h"
#include "platform/sources/Utf8Characters.h"
#include "platform/text/TextTable.h"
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
// engine starts Chromium. Both come once the main window has been up for a moment, in steps so
// that the window answers in between (the module's libraries load in a thread); "Crear" is
// offered once the editor exists, and its first opening finds the engine running.
void addEditor(TQvDBFormListMailings& mainWindow)
{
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
}

// The threads and windows of the mailing module, each through the one factory of the main window
// that creates it; until one is set its action stays disabled. False when the module cannot be
// loaded (the user has been told why).
bool addMailingParts(TQvDBFormListMailings& mainWindow)
{
    MailingParts parts;
    try {
        parts = MailingModule::parts();
    } catch (...) {
        CorvaneApplication::showException(std::current_exception());
        return false;
    }
    mainWindow.setListsWindowFactory(parts.listsWindow);
    mainWindow.setAccountsWindowFactory(parts.accountsWindow);
    mainWindow.setBouncedWindowFactory([&mainWindow, create = parts.bouncedWindow](QWidget* owner) {
        return create(owner,
                      {[&mainWindow] { mainWindow.TimerBounceTimer(); },
                       [&mainWindow] { return mainWindow.timerBounceTag() != 0; },
                       [&mainWindow] { return mainWindow.bounceThread(); }});
    });
    mainWindow.setReportsFactory(parts.reports);
    mainWindow.setBounceCheckFactory(parts.bounceCheck);
    mainWindow.setSenderFactory(parts.sender);
    return true;
}

// Everything that needs libraries the main window does not comes once the window has been up for a
// moment, from two modules loaded in turn in a thread (the editor's links the mailing module's):
// the window shows sooner, and answers while they load.
void addModulesLater(TQvDBFormListMailings& mainWindow)
{
    constexpr int afterShownMs = 250;
    QTimer::singleShot(afterShownMs, &mainWindow, [&mainWindow] {
        MailingModule::loadThen(&mainWindow, [&mainWindow] {
            if (addMailingParts(mainWindow)) {
                CampaignEditorModule::loadThen(&mainWindow, [&mainWindow] { addEditor(mainWindow); });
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

} // namespace

int main(int argc, char** argv)
{
    disableCoreDumps();
    QElapsedTimer clock;
    clock.start();
    pinLocalTimeZone();
    // The editor's web view shares its rendering contexts with the rest of the program.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    WebEngineSetup::prepare();
    CorvaneApplication app(argc, argv);
    useUtf8Characters();
    useCNumberFormat();
    app.setApplicationName(QStringLiteral("Corvane"));
    // Reads the text table and the fonts while the splash window is made and shown.
    StartupWarmUp warmUp(TextTable::defaultPath());

    std::unique_ptr<QLockFile> dataFolderLock; // released after the database is closed
    std::unique_ptr<TDataModuleMain> dataModule;
    std::unique_ptr<TQvDBFormListMailings> mainWindow;
    try {
        auto splash = std::make_unique<TFormSplash>();
        FormSplash = splash.get();
        splash->show();
        splash->repaint();
        QCoreApplication::processEvents();

        warmUp.waitForTexts();
        dataModule = std::make_unique<TDataModuleMain>(TDataModuleMain::TextsRead{});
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
            addModulesLater(*mainWindow);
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
