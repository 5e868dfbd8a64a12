/*
 * Tests the program's start-up: AppStartup::run on data folders built by DataFolder, then the main
 * window built from the result. A test hook records every message dialog and answers mrOk, so
 * errors become requests the tests can inspect instead of modal boxes. The tests cover writing
 * cfg.ini back on the first start, choosing the language, removing maintenance leftovers, and
 * failures that end the program without a window. A final test runs the real program in a separate
 * process.
 */
#include "app/AppStartup.h"
#include "app/CorvaneApplication.h"
#include "app/TDataModuleMain.h"
#include "app/TQvDBFormListMailings.h"
#include "framework/TQvDBForm.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/text/TextTable.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/MessageDialog.h"
#include "tests/common/TestPaths.h"
#include "tests/foundation/DataFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <memory>
#include <optional>

namespace
{
class Startup : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Every dialog is recorded and answered with OK, so nothing blocks and each test can count
        // and read the dialogs.
        MessageDialog::setTestHook([this](const MessageDialog::Request& r) {
            m_dialogs << r;
            return int(mrOk);
        });
        // The data module is built on the translation database and published through the global
        // DataModuleMain, which start() and the forms go through.
        m_dataModule = std::make_unique<TDataModuleMain>(nullptr, testpaths::idiomaDatabase());
        DataModuleMain = m_dataModule.get();
        TQvDBForm::setConnection(&m_dataModule->connection());
        TextTable::instance().setCultureName(QString());
        // A terminate request left by an earlier failing test would otherwise show up in this
        // test's checks.
        CorvaneApplication::clearTerminateRequest();
    }

    void TearDown() override
    {
        // The window goes first because it uses the form connection and the data module, which are
        // released after it.
        m_window.reset();
        TQvDBForm::setConnection(nullptr);
        m_dataModule.reset();
        MessageDialog::setTestHook(nullptr);
        MessageDialog::resetTexts();
        TextTable::instance().setCultureName(QString());
    }

    // Start-up as the program runs it: the start-up unit, then the main window when the database
    // opened. Returns null when start-up ended the program.
    TQvDBFormListMailings* start()
    {
        // The previous window is destroyed and the connection closed, so a second start in the
        // same test begins from a closed connection, as a new run of the program would.
        m_window.reset();
        DataModuleMain->connection().close();
        AppStartup::Result result = AppStartup::run(DataModuleMain->connection(), QDir::currentPath());
        // databaseOpen is false when start-up ended the program, for example after showing an
        // error dialog.
        if (!result.databaseOpen) {
            return nullptr;
        }
        m_window = std::make_unique<TQvDBFormListMailings>(std::move(result));
        return m_window.get();
    }

    // Reads the database with a connection of its own, as another program would.
    static QVariant sql(const QString& path, const QString& statement)
    {
        // A separate Connection sees only what was committed to the file. scalar returns the first
        // value of the statement.
        Connection c;
        c.open(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(path));
        return c.scalar(statement);
    }

    QList<MessageDialog::Request> m_dialogs;
    std::unique_ptr<TDataModuleMain> m_dataModule;
    std::unique_ptr<TQvDBFormListMailings> m_window;
};
} // namespace

TEST_F(Startup, FirstStartWritesPathBackAndTakesTheLanguageOnce)
{
    // An empty Path makes this a first start. cfg.ini must be written back starting with the UTF-8
    // byte order mark EF BB BF and with Path set to the data folder. The Idiom value is saved as
    // the Culture of SETTINGS, and DBVersion must be 2.
    DataFolder data(DataFolder::standardConfig(QString(), QStringLiteral("English")));
    TQvDBFormListMailings* w = start();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(m_dialogs.isEmpty());
    EXPECT_FALSE(CorvaneApplication::terminateRequested());
    EXPECT_EQ(w->AppDirectory(), data.path());
    const QByteArray written = data.read(QStringLiteral("cfg.ini"));
    EXPECT_TRUE(written.startsWith("\xEF\xBB\xBF"));
    EXPECT_TRUE(written.contains("Path=" + data.path().toUtf8()));
    EXPECT_EQ(w->CultureName(), QStringLiteral("English"));
    EXPECT_EQ(sql(data.databasePath(), QStringLiteral("SELECT Culture FROM SETTINGS")).toString(),
              QStringLiteral("English"));
    EXPECT_EQ(sql(data.databasePath(), QStringLiteral("SELECT DBVersion FROM SETTINGS")).toInt(), 2);
    // The window is built in the language chosen.
    EXPECT_EQ(w->ActionStart->text(), QStringLiteral("Send campaign"));

    // Second start: the file is not written again and a changed Idiom is not read.
    QByteArray edited = written;
    // After the first start, Culture in the database is what counts. The edited Idiom is neither
    // read nor written over, so the file stays byte for byte as edited.
    edited.replace("Idiom=English", "Idiom=Deutsch");
    data.write(QStringLiteral("cfg.ini"), edited);
    TQvDBFormListMailings* second = start();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(data.read(QStringLiteral("cfg.ini")), edited);
    EXPECT_EQ(second->CultureName(), QStringLiteral("English"));
    EXPECT_EQ(sql(data.databasePath(), QStringLiteral("SELECT Culture FROM SETTINGS")).toString(),
              QStringLiteral("English"));
}

TEST_F(Startup, WhatAMaintenanceCutShortLeftIsRemovedOnceTheDatabaseHasOpened)
{
    DataFolder data(DataFolder::standardConfig(QString()));
    // maintenance.pending lists the staging folder and the temporary copy, one per line. After the
    // database opens, both are removed, along with the journal and the marker file itself.
    const QString staging = data.file(QStringLiteral("restore-Ab12Cd"));
    QDir().mkpath(staging);
    data.write(QStringLiteral("restore-Ab12Cd/DB.sqlite"), "copia");
    data.write(QStringLiteral("temp.sqlite"), "compactada");
    data.write(QStringLiteral("temp.sqlite-journal"), "diario");
    data.write(QStringLiteral("maintenance.pending"),
               (staging + '\n' + data.file(QStringLiteral("temp.sqlite"))).toUtf8());

    ASSERT_NE(start(), nullptr);

    EXPECT_EQ(
        QDir(data.path())
            .entryList(
                {QStringLiteral("restore-*"), QStringLiteral("temp.sqlite*"), QStringLiteral("maintenance.pending")},
                QDir::AllEntries),
        QStringList());
}

TEST_F(Startup, FirstStartWithoutIdiomIsSpanish)
{
    // An empty Idiom on the first start gives Español, and Español is saved to the database.
    DataFolder data(DataFolder::standardConfig(QString(), QString()));
    TQvDBFormListMailings* w = start();
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(w->CultureName(), QStringLiteral("Español"));
    EXPECT_EQ(sql(data.databasePath(), QStringLiteral("SELECT Culture FROM SETTINGS")).toString(),
              QStringLiteral("Español"));
}

TEST_F(Startup, EmptyCultureOnAnOrdinaryStartIsSpanishAndLeavesTheRow)
{
    DataFolder data{QByteArray()};
    // Setting Path makes this an ordinary start, not a first start. An empty Culture in the
    // database starts in Spanish without a dialog, and the row stays empty.
    data.write(QStringLiteral("cfg.ini"), DataFolder::standardConfig(QStringLiteral("."), QStringLiteral("English")));
    TQvDBFormListMailings* w = start();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(m_dialogs.isEmpty());
    EXPECT_EQ(w->CultureName(), QStringLiteral("Español"));
    EXPECT_EQ(sql(data.databasePath(), QStringLiteral("SELECT Culture FROM SETTINGS")).toString(), QString());
}

TEST_F(Startup, UnknownIdiomOnTheFirstStartNamesItAndStartsInSpanish)
{
    // An unknown Idiom gives exactly one warning, which names the key, the quoted value and known
    // languages. Start-up then goes on in Spanish and saves Español.
    DataFolder data(DataFolder::standardConfig(QString(), QStringLiteral("Klingon")));
    TQvDBFormListMailings* w = start();
    ASSERT_NE(w, nullptr);
    EXPECT_FALSE(CorvaneApplication::terminateRequested());
    ASSERT_EQ(m_dialogs.size(), 1);
    EXPECT_EQ(m_dialogs.at(0).type, DialogType::Warning);
    for (const char* part : {"Idiom", "\"Klingon\"", "English", "Deutsch", "Japanese"}) {
        EXPECT_TRUE(m_dialogs.at(0).text.contains(QString::fromUtf8(part))) << m_dialogs.at(0).text.toStdString();
    }
    EXPECT_EQ(w->CultureName(), QStringLiteral("Español"));
    EXPECT_EQ(sql(data.databasePath(), QStringLiteral("SELECT Culture FROM SETTINGS")).toString(),
              QStringLiteral("Español"));
    // The file is written back with its Idiom as it was: nothing of it is lost.
    EXPECT_TRUE(data.read(QStringLiteral("cfg.ini")).contains("Idiom=Klingon"));

    // A settings row that names no language (edited by hand) starts in Spanish and stays as it is.
    m_dialogs.clear();
    m_window.reset();
    // An UPDATE has no scalar, so the helper returns an empty QVariant.
    ASSERT_EQ(sql(data.databasePath(), QStringLiteral("UPDATE SETTINGS SET Culture = 'Klingon'")), QVariant());
    TQvDBFormListMailings* second = start();
    ASSERT_NE(second, nullptr);
    EXPECT_TRUE(m_dialogs.isEmpty());
    EXPECT_EQ(second->CultureName(), QStringLiteral("Español"));
    EXPECT_EQ(sql(data.databasePath(), QStringLiteral("SELECT Culture FROM SETTINGS")).toString(),
              QStringLiteral("Klingon"));
}

// The first start must write cfg.ini back; when it cannot, the old file stays whole and the
// error names it.
TEST_F(Startup, FirstStartThatCannotWriteCfgIniKeepsTheOldFile)
{
    DataFolder data(DataFolder::standardConfig(QString(), QStringLiteral("English")));
    // Both passes expect a DbError that names cfg.ini and leaves the old file unchanged, with no
    // leftover cfg.ini* file, hidden ones included. If start() threw nothing, message stays empty
    // and the first check fails.
    for (const bool fullDisk : {true, false}) {
        QByteArray old = DataFolder::standardConfig(QString(), QStringLiteral("English"));
        if (!fullDisk) {
            old.append("Nota=Espa\xF1ol\r\n"); // Latin-1 text after a UTF-8 mark
        }
        data.write(QStringLiteral("cfg.ini"), old);
        QString message;
        try {
            std::optional<FileSizeLimit> limit;
            if (fullDisk) {
                // The size limit is half the old file's size, so the write-back cannot complete.
                // limit ends with the try block, before the checks read the file.
                limit.emplace(old.size() / 2);
            }
            start();
        } catch (const DbError& e) {
            message = e.message();
        }
        EXPECT_TRUE(message.contains(data.file(QStringLiteral("cfg.ini")))) << message.toStdString();
        EXPECT_EQ(data.read(QStringLiteral("cfg.ini")), old);
        EXPECT_EQ(QDir(data.path()).entryList({QStringLiteral("cfg.ini*")}, QDir::Files | QDir::Hidden),
                  QStringList{QStringLiteral("cfg.ini")});
    }
}

// prepare damages the data folder after it is built. expectedInMessage must appear in the single
// error dialog; case is ignored.
struct BrokenStart
{
    const char* name;
    void (*prepare)(DataFolder&);
    const char* expectedInMessage;
};

class StartupFailure : public Startup, public ::testing::WithParamInterface<BrokenStart>
{
};

TEST_P(StartupFailure, ShowsTheCauseAndEndsWithoutTheWindow)
{
    DataFolder data(DataFolder::standardConfig(QStringLiteral(".")));
    GetParam().prepare(data);
    // A failed start must show exactly one error dialog, request termination and leave the
    // connection closed.
    EXPECT_EQ(start(), nullptr);
    ASSERT_EQ(m_dialogs.size(), 1);
    EXPECT_EQ(m_dialogs.at(0).type, DialogType::Error);
    EXPECT_TRUE(m_dialogs.at(0).text.contains(QString::fromUtf8(GetParam().expectedInMessage), Qt::CaseInsensitive))
        << m_dialogs.at(0).text.toStdString();
    EXPECT_TRUE(CorvaneApplication::terminateRequested());
    EXPECT_FALSE(DataModuleMain->connection().isOpen());
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    StartupFailure,
    ::testing::Values(
        BrokenStart{"noCfgIni", [](DataFolder& d) { QFile::remove(d.file(QStringLiteral("cfg.ini"))); }, "cfg.ini"},
        BrokenStart{"emptyConnectionString",
                    [](DataFolder& d) {
                        // The ini is present but its ConnectionString is empty; the error still
                        // names cfg.ini.
                        d.write(QStringLiteral("cfg.ini"), "[Directory]\nPath=.\n[Server]\nConnectionString=\n");
                    },
                    "cfg.ini"},
        // Only a regular file is read: a FIFO would wait for a writer for ever.
        BrokenStart{"cfgIniIsAFifo",
                    [](DataFolder& d) {
                        const QString ini = d.file(QStringLiteral("cfg.ini"));
                        QFile::remove(ini);
                        // Removing the file first makes room for the FIFO; mkfifo fails if the
                        // name already exists.
                        ASSERT_EQ(mkfifo(QFile::encodeName(ini).constData(), 0600), 0);
                    },
                    "cfg.ini no es un archivo normal"},
        BrokenStart{"cfgIniIsAFolder",
                    [](DataFolder& d) {
                        const QString ini = d.file(QStringLiteral("cfg.ini"));
                        QFile::remove(ini);
                        ASSERT_TRUE(QDir().mkdir(ini));
                    },
                    "cfg.ini no es un archivo normal"},
        BrokenStart{"missingDatabase", [](DataFolder& d) { QFile::remove(d.databasePath()); }, "DB.sqlite"},
        BrokenStart{"corruptDatabase",
                    [](DataFolder& d) { d.write(QStringLiteral("DB.sqlite"), QByteArray(8192, 'x')); },
                    "DB.sqlite"},
        BrokenStart{"dataFolderGone",
                    [](DataFolder& d) {
                        // Path points at a folder that does not exist, so the database cannot be
                        // found there and the error names DB.sqlite.
                        d.write(QStringLiteral("cfg.ini"),
                                DataFolder::standardConfig(QStringLiteral("/nonexistent/corvane")));
                    },
                    "DB.sqlite"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Startup, MissingVersionFileLeavesTheConstructorWithItsError)
{
    // The folder is built with false as the second argument. Here the failure does not become a
    // dialog: it leaves start() as a DbError that names Version.sqlite.
    DataFolder data(DataFolder::standardConfig(QStringLiteral(".")), false);
    try {
        start();
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Version.sqlite")));
    }
}

TEST_F(Startup, LockedDatabaseShowsTheLockErrorAndEnds)
{
    DataFolder data(DataFolder::standardConfig(QStringLiteral(".")));
    // A second connection takes an exclusive lock and holds it in an open transaction, so every
    // access the program makes meets the lock.
    QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lockHolder"));
    holder.setDatabaseName(data.databasePath());
    ASSERT_TRUE(holder.open());
    QSqlQuery(holder).exec(QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"));
    ASSERT_TRUE(QSqlQuery(holder).exec(QStringLiteral("BEGIN EXCLUSIVE")));
    // Whichever step meets the lock first (opening, reading the settings), the user sees why.
    QString message;
    // Either outcome is accepted, a dialog that ends the program or a DbError, but both must say
    // "locked".
    try {
        start();
        ASSERT_EQ(m_dialogs.size(), 1);
        message = m_dialogs.at(0).text;
        EXPECT_TRUE(CorvaneApplication::terminateRequested());
    } catch (const DbError& e) {
        message = e.message();
    }
    EXPECT_TRUE(message.contains(QStringLiteral("locked"), Qt::CaseInsensitive)) << message.toStdString();
    // The transaction is rolled back so the lock is released. The handle is dropped before
    // removeDatabase because Qt warns about removing a connection that a QSqlDatabase still refers
    // to.
    QSqlQuery(holder).exec(QStringLiteral("ROLLBACK"));
    holder.close();
    holder = QSqlDatabase();
    QSqlDatabase::removeDatabase(QStringLiteral("lockHolder"));
}

TEST(DataModule, MissingTranslationTableIsAClearError)
{
    try {
        // The translation database is opened in the constructor, so a wrong path fails at once
        // with a message that names the file.
        TDataModuleMain module(nullptr, QStringLiteral("/nonexistent/idioma.sqlite"));
        FAIL() << "no error";
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("idioma.sqlite")));
    }
}

TEST_F(Startup, ShowStartsBounceTimerAndClearsStartFlags)
{
    DataFolder data(DataFolder::standardConfig(QStringLiteral(".")));
    {
        Connection c;
        c.open(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(data.databasePath()));
        // A CheckBounceTime of 5 gives an interval of 300000 ms, which is 5 × 60 × 1000, so the
        // setting counts minutes. Both campaigns start with Start set. Showing the window must
        // clear them in the database and in the grid's rows.
        c.execute(QStringLiteral("UPDATE SETTINGS SET CheckBounceTime = 5"));
        c.execute(
            QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Start) VALUES (1, 'a', 1), (2, 'b', 1)"));
    }
    TQvDBFormListMailings* w = start();
    ASSERT_NE(w, nullptr);
    w->show();
    EXPECT_TRUE(w->TimerBounce()->isActive());
    EXPECT_EQ(w->TimerBounce()->interval(), 300000);
    EXPECT_EQ(sql(data.databasePath(), QStringLiteral("SELECT COUNT(*) FROM MAILINGS WHERE Start = true")).toInt(), 0);
    // The grid reads the campaigns after their start flags were cleared.
    ASSERT_EQ(w->QueryMaster().recordCount(), 2);
    // Record numbers in QueryMaster start at 1.
    for (int recNo = 1; recNo <= 2; ++recNo) {
        EXPECT_FALSE(w->QueryMaster().row(recNo).at(w->QueryMaster().fieldIndex(QStringLiteral("Start"))).toBool());
    }
    EXPECT_EQ(w->RunningSenders, 0);
    EXPECT_TRUE(w->StopAll);
}

// With the settings as copied, the bounce check has no interval, so showing the window leaves the
// timer stopped.
TEST_F(Startup, NoBounceIntervalLeavesTheTimerOff)
{
    DataFolder data(DataFolder::standardConfig(QStringLiteral(".")));
    TQvDBFormListMailings* w = start();
    ASSERT_NE(w, nullptr);
    w->show();
    EXPECT_FALSE(w->TimerBounce()->isActive());
}

TEST_F(Startup, StartUpFolderLongerThanWindowsLimitWorks)
{
    DataFolder outer(QByteArray(), false);
    QString deep = outer.path();
    // Segments are added until the path is at least 300 characters, longer than the 260-character
    // Windows path limit. A first start from there must open the database with no dialog and
    // report that folder as AppDirectory.
    while (deep.size() < 300) {
        deep += QStringLiteral("/carpeta_de_datos_larga");
    }
    ASSERT_TRUE(QDir().mkpath(deep));
    QFile::copy(testpaths::emptyDatabase(), deep + QStringLiteral("/DB.sqlite"));
    QFile::copy(testpaths::versionDatabase(), deep + QStringLiteral("/Version.sqlite"));
    QFile cfg(deep + QStringLiteral("/cfg.ini"));
    ASSERT_TRUE(cfg.open(QIODevice::WriteOnly));
    cfg.write(DataFolder::standardConfig(QString()));
    cfg.close();
    QDir::setCurrent(deep);
    TQvDBFormListMailings* w = start();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(m_dialogs.isEmpty());
    EXPECT_EQ(w->AppDirectory(), deep);
    EXPECT_TRUE(DataModuleMain->connection().isOpen());
}

TEST_F(Startup, IdleApplicationDropsTheHourglass)
{
    DataFolder data(DataFolder::standardConfig(QStringLiteral(".")));
    TQvDBFormListMailings* w = start();
    ASSERT_NE(w, nullptr);
    w->show();
    // The busy cursor is set by hand. The window must drop it once the application is idle, within
    // 60 s.
    BusyCursor::setBusy(true);
    ASSERT_NE(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(QTest::qWaitFor([] { return QApplication::overrideCursor() == nullptr; }, 60000));
}

TEST_F(Startup, ClosingClearsTheEditorLinkAndTheConfiguration)
{
    DataFolder data(DataFolder::standardConfig(QStringLiteral(".")));
    TQvDBFormListMailings* w = start();
    ASSERT_NE(w, nullptr);
    // The editor is a child of the window. Closing the window clears the EditForm link and the
    // configuration but does not delete the editor; only destroying the window does, and the
    // QPointer then becomes null.
    QPointer<TQvDBForm> editor = new TQvDBForm(w);
    w->EditForm = editor;
    w->show();
    w->close();
    EXPECT_EQ(w->EditForm, nullptr);
    EXPECT_EQ(w->ConfigFile(), nullptr);
    // The editor itself stays until the window goes.
    EXPECT_FALSE(editor.isNull());
    m_window.reset();
    EXPECT_TRUE(editor.isNull());
}

// The real program, offscreen, on a fresh data folder: splash, main window, clean exit.
TEST(StartupProcess, ProgramStartsOnAFreshDataFolder)
{
    // The real program runs on the offscreen platform, and CORVANE_QUIT_WHEN_SHOWN asks it to quit
    // once the main window is shown. The test expects exit code 0 within 60 s, the line "main
    // window shown" on standard output, and cfg.ini written back with the data folder's path.
    DataFolder data(DataFolder::standardConfig(QString()));
    QProcess program;
    program.setWorkingDirectory(data.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CORVANE_QUIT_WHEN_SHOWN"), QStringLiteral("1"));
    // As a user starts it: the web view's sandbox setting is the program's own (root runs too).
    env.remove(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"));
    program.setProcessEnvironment(env);
    program.start(testpaths::buildDir() + QStringLiteral("/bin/corvane"), {});
    ASSERT_TRUE(program.waitForFinished(60000));
    EXPECT_EQ(program.exitCode(), 0);
    EXPECT_TRUE(program.readAllStandardOutput().contains("main window shown"));
    EXPECT_TRUE(data.read(QStringLiteral("cfg.ini")).contains("Path=" + data.path().toUtf8()));
}
