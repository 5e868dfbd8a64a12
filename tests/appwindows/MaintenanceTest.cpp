/*
 * Exercises the compaction, backup and restore flows through the fixture's dialog hooks. Each test
 * queues file choices and answers, runs one flow on the host, and then checks the recorded message
 * texts and types, the host's reconnects and disconnects, and the files and rows left behind.
 * Faults are produced with a second Connection holding the database, a writer thread filling the
 * WAL, a lowered RLIMIT_FSIZE, and built files that are not backups. The texts in the anonymous
 * namespace are matched exactly or as prefixes, so they have to track the application's own texts.
 */
#include "platform/db/DbError.h"
#include "tests/appwindows/AppWindowsFixture.h"

#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <csignal>
#include <sys/resource.h>
#include <thread>

namespace
{
void writeBytes(const QString& path, const QByteArray& bytes)
{
    // Truncate means an empty array leaves a zero-length file, which the EmptyFile case and the
    // database builders depend on.
    QFile f(path);
    f.open(QIODevice::WriteOnly | QIODevice::Truncate);
    f.write(bytes);
}

QByteArray bytesOf(const QString& path)
{
    // A file that cannot be opened yields an empty array.
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Error messages are checked with startsWith because the flows add details after these texts, such
// as the file path, "en uso" or the SQLite error.
const QString successText = QStringLiteral("Se ha completado el proceso con éxito.");
const QString compactErrorText = QStringLiteral("Se ha producido un error al compactar la base de datos.");
const QString sameFileText = QStringLiteral("Error: No se puede usar el archivo origen como destino.");
const QString backupErrorText = QStringLiteral("Error: No ha sido posible crear la copia de seguridad.");
const QString restoreErrorText = QStringLiteral("Error: No ha sido posible restaurar la copia de seguridad.");
const QString notOursText = QStringLiteral("Error: El archivo no es una copia de seguridad de este programa.");
const QString replaceQuestion = QStringLiteral("¿Está seguro que desea reemplazar la base de datos actual?.");
} // namespace

// Adds a data filler and a message-text view to the fixture, and is shared by the compaction,
// backup and restore tests.
class Maintenance : public AppWindowsFixture
{
protected:
    // A campaign marked running and log rows with long texts, most of them then deleted.
    void fillAndThin()
    {
        // Start = 1 marks the campaign as running, and a show handler run after a reopen is
        // expected to clear it to 0.
        exec("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Start) VALUES (1, 'marcada', 1)");
        // Builds 4000 rows of 500-character text; printf('%0500d', 7), for example, gives 499
        // zeros followed by 7. This makes the table span many pages.
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 4000) "
             "INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogType, LogText) SELECT 1, 'MailSend', printf('%0500d', i) FROM "
             "n");
        // 3000 of the 4000 rows go and 1000 remain, so most pages become free and compaction has
        // room to more than halve the file.
        exec("DELETE FROM MAILINGS_LOG WHERE ID_MAILINGS_LOG > 1000");
    }

    QStringList messageTexts() const
    {
        QStringList texts;
        // Only the texts are kept, in order, so the whole sequence can be compared with one
        // QStringList.
        for (const MessageDialog::Request& m : messages) {
            texts << m.text;
        }
        return texts;
    }
};

TEST_F(Maintenance, CompactionShrinksTheDatabaseKeepsItsRowsAndReopensIt)
{
    fillAndThin();
    // The WAL is moved into the main file and truncated, so `before` measures all the data rather
    // than a file whose recent pages sit in the WAL.
    host->sharedConnection().execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const qint64 before = QFileInfo(databasePath()).size();

    ActionOptimizarDBFlow(*host);

    ASSERT_EQ(messageTexts(), QStringList{successText});
    EXPECT_EQ(messages.first().type, DialogType::Information);
    // One reconnect with false: after compaction the database is reopened without the start-up
    // upgrade.
    EXPECT_EQ(host->reconnects, QList<bool>{false});
    EXPECT_LT(QFileInfo(databasePath()).size(), before / 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MAILINGS_LOG"), 1000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MAILINGS WHERE Start = 1"), 0) << "the show handler ran";
    EXPECT_TRUE(QFileInfo(file("temp.sqlite")).isFile()) << "the compacted copy stays until the next compaction";
    EXPECT_EQ(scalarIn(file("temp.sqlite"), "SELECT COUNT(*) FROM MAILINGS_LOG").toInt(), 1000);

    // The next compaction removes what is left there first, whatever it holds.
    QFile stale(file("temp.sqlite"));
    ASSERT_TRUE(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
    stale.write("no es una base de datos");
    stale.close();
    // A second campaign lets the new copy's count of 2 prove that it was written afresh.
    exec("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName) VALUES (2, 'nueva')");
    messages.clear();
    ActionOptimizarDBFlow(*host);
    EXPECT_EQ(messageTexts(), QStringList{successText});
    EXPECT_EQ(scalarIn(file("temp.sqlite"), "SELECT COUNT(*) FROM MAILINGS").toInt(), 2);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MAILINGS"), 2);
}

TEST_F(Maintenance, CompactionRefusedWhileAnotherConnectionHoldsTheDatabase)
{
    fillAndThin();
    Connection bounceCheck; // as a bounce check running on its own connection
    bounceCheck.open(QStringLiteral("Provider=SQLite;Data Source=%1").arg(databasePath()));
    // The other connection writes and stays open while the flow runs; the flow is expected to
    // refuse with "en uso".
    bounceCheck.execute("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogType, LogText) VALUES (0, 'UnSubscribe', 'a@b.c')");

    ActionOptimizarDBFlow(*host);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().text.startsWith(compactErrorText)) << messages.first().text.toStdString();
    EXPECT_TRUE(messages.first().text.contains(QStringLiteral("en uso"))) << messages.first().text.toStdString();
    EXPECT_EQ(messages.first().type, DialogType::Error);
    EXPECT_EQ(host->reconnects, QList<bool>{false});
    // The 1000 rows kept by fillAndThin plus the one just inserted.
    EXPECT_EQ(count("SELECT COUNT(*) FROM MAILINGS_LOG"), 1001);
    // The other connection goes on writing into the same database.
    bounceCheck.execute("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogType, LogText) VALUES (0, 'UnSubscribe', 'd@e.f')");
    EXPECT_EQ(count("SELECT COUNT(*) FROM MAILINGS_LOG"), 1002);
}

// The disk fills while the compacted copy is put in place of the database: the failure is
// reported, never announced as success, and the database is as it was.
TEST_F(Maintenance, AFailedReplaceAfterCompactionIsReportedAndLosesNothing)
{
    fillAndThin();
    // The host lets go of the database so the probe VACUUM runs alone. It then reconnects, and
    // reconnects is cleared so that only the flow's reopen is counted.
    host->disconnectDatabase();
    // The size of the compacted copy: the copy itself fits, putting it in place (with its
    // rollback journal) does not.
    const QString probe = m_dir.filePath("probe/compacted.sqlite");
    QDir().mkpath(QFileInfo(probe).path());
    {
        Connection db;
        db.open(QStringLiteral("Provider=SQLite;Data Source=%1").arg(databasePath()));
        // VACUUM INTO writes a compacted copy like the one the flow will produce, and its size
        // sets the limit below.
        db.execute("VACUUM INTO ?", {probe});
    }
    const qint64 compacted = QFileInfo(probe).size();
    ASSERT_GT(compacted, 64 * 4096);
    host->reconnectDatabase(false);
    host->reconnects.clear();
    // Everything in the file itself: only the compaction writes under the limit below.
    host->sharedConnection().execute("PRAGMA wal_checkpoint(TRUNCATE)");
    const qint64 before = QFileInfo(databasePath()).size();

    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    rlimit limited = saved;
    // RLIMIT_FSIZE caps how large any file the process writes may grow. compacted/2048 adds about
    // 0.05%: for a copy of 1,048,576 bytes the cap is 1,049,088. temp.sqlite fits under this cap,
    // and putting it in place does not.
    limited.rlim_cur = static_cast<rlim_t>(compacted + compacted / 2048);
    // By default SIGXFSZ ends the process when a write passes the cap; with the signal ignored,
    // the write fails with EFBIG instead.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    ActionOptimizarDBFlow(*host);
    // The limit and the handler are restored straight after the flow, before any assertion or
    // teardown writes a file.
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previousHandler);

    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().text.startsWith(compactErrorText)) << messages.first().text.toStdString();
    // The database path in the text shows that the replace step failed, not the earlier copy step.
    EXPECT_TRUE(messages.first().text.contains(databasePath())) << "the replace failed, not the copy";
    EXPECT_FALSE(QFileInfo::exists(file("temp.sqlite"))) << "a failed compaction leaves no copy filling the disk";
    EXPECT_FALSE(QFileInfo::exists(file("maintenance.pending")));
    EXPECT_EQ(host->reconnects, QList<bool>{false});
    EXPECT_EQ(count("SELECT COUNT(*) FROM MAILINGS_LOG"), 1000);
    EXPECT_EQ(count("SELECT COUNT(*) FROM MAILINGS"), 1);
    EXPECT_EQ(host->sharedConnection().scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_GE(QFileInfo(databasePath()).size(), before) << "not replaced by the compacted copy";
}

// A raw copy of a database in WAL mode misses what is committed in the WAL; the online backup,
// taken while another connection keeps writing, holds every row committed before it started.
TEST_F(Maintenance, BackupWhileAnotherConnectionWritesHoldsEveryCommittedRow)
{
    const QString connectionString = QStringLiteral("Provider=SQLite;Data Source=%1").arg(databasePath());
    std::atomic<int> committed{0};
    std::atomic<bool> stop{false};
    std::atomic<bool> failed{false};
    // The writer keeps inserting on its own connection until stop is set. committed counts
    // finished inserts, so each value read from it is a lower bound on the rows committed so far.
    // Any exception sets failed, which ends the wait below.
    std::thread writer([&] {
        try {
            Connection db;
            db.open(connectionString);
            db.execute("PRAGMA wal_autocheckpoint = 0"); // every row stays in the WAL
            while (!stop) {
                db.execute("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogType, LogText) VALUES (7, 'MailSend', ?)",
                           {QStringLiteral("dir%1@ejemplo.es").arg(committed.load())});
                ++committed;
            }
        } catch (const std::exception&) {
            failed = true;
        }
    });
    // Waits for 300 committed rows, so the WAL holds data that a plain file copy would miss.
    while (committed < 300 && !failed) {
        std::this_thread::yield();
    }
    // `before` is read before the backup starts and `after` just as it ends, which brackets the
    // number of rows the snapshot may hold.
    const int before = committed;
    const QString rawCopy = file("raw.sqlite");
    // A raw byte copy of the main file only, with no WAL, used to show the fault the backup
    // avoids.
    QFile::copy(databasePath(), rawCopy);
    files.push_back({file("copia.sqlite"), 1});

    ActionCrearCopiaFlow(*host);
    const int after = committed;
    stop = true;
    writer.join();

    ASSERT_FALSE(failed);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().text, successText);
    // A zero disconnect count and an empty reconnects list mean the backup ran while the host's
    // connection stayed open.
    EXPECT_TRUE(host->reconnects.isEmpty() && host->disconnects == 0) << "the connection stayed open";
    EXPECT_LT(scalarIn(rawCopy, "SELECT COUNT(*) FROM MAILINGS_LOG").toInt(), before) << "the fixture shows the fault";
    EXPECT_FALSE(QFileInfo::exists(file("copia.sqlite-wal"))) << "the copy is one file";
    const int copied = scalarIn(file("copia.sqlite"), "SELECT COUNT(*) FROM MAILINGS_LOG").toInt();
    EXPECT_GE(copied, before);
    EXPECT_LE(copied, after);
    EXPECT_EQ(scalarIn(file("copia.sqlite"), "SELECT MAX(ID_MAILINGS_LOG) FROM MAILINGS_LOG").toInt(), copied)
        << "a consistent snapshot: no row missing in between";
    EXPECT_EQ(scalarIn(file("copia.sqlite"), "PRAGMA integrity_check").toString(), "ok");
}

// One backup-name case: where the dialog points, what is typed there, and which file is expected
// to appear.
struct BackupName
{
    const char* name;
    const char* folder;  // created inside the data folder; empty: the data folder itself
    const char* typed;   // the name given in the dialog, inside that folder
    const char* written; // the file expected, inside that folder; empty: none, refused
};

class BackupNames : public Maintenance, public ::testing::WithParamInterface<BackupName>
{
};

TEST_P(BackupNames, NameRules)
{
    const BackupName& c = GetParam();
    // An empty folder field means the data folder itself, so the DB.sqlite cases name the live
    // database.
    const QString folder = QString::fromUtf8(c.folder).isEmpty() ? m_dir.path() : file(QString::fromUtf8(c.folder));
    QDir().mkpath(folder);
    exec("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName) VALUES (5, 'respaldada')");
    // A pre-existing non-database file, used by the overwrite case.
    const QString existing = folder + "/existente.sqlite";
    QFile junk(existing);
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    junk.write("contenido anterior");
    junk.close();
    files.push_back({folder + QLatin1Char('/') + QString::fromUtf8(c.typed), 1});

    ActionCrearCopiaFlow(*host);

    ASSERT_EQ(fileRequests.size(), 1);
    EXPECT_EQ(fileRequests.first().kind, FileDialog::Kind::Save);
    EXPECT_EQ(fileRequests.first().title, "Crear copia de seguridad");
    EXPECT_EQ(fileRequests.first().nameFilters, QStringList{"Archivos SQLite (*.sqlite)"});
    // The dialog is asked not to confirm overwrites; the existing-file case then shows that the
    // flow replaces the file without asking either.
    EXPECT_FALSE(fileRequests.first().confirmOverwrite);
    ASSERT_EQ(messages.size(), 1);
    const QString written = QString::fromUtf8(c.written);
    // An empty written field means the name is refused with sameFileText and no file is written.
    if (written.isEmpty()) {
        EXPECT_EQ(messages.first().text, sameFileText);
        EXPECT_EQ(messages.first().type, DialogType::Error);
    } else {
        EXPECT_EQ(messages.first().text, successText);
        EXPECT_EQ(scalarIn(folder + QLatin1Char('/') + written, "SELECT CampaignName FROM MAILINGS").toString(),
                  "respaldada");
    }
    // The single campaign inserted above, so the database has not been changed.
    EXPECT_EQ(count("SELECT COUNT(*) FROM MAILINGS"), 1) << "the database is untouched";
    EXPECT_TRUE(host->sharedConnection().isOpen());
}

// The cases show the extension rules. "copia" gains .sqlite, but in copias.2016 the full stop in
// the folder means nothing is added. "DB" becomes DB.sqlite, the database itself, and is refused
// like the exact name.
INSTANTIATE_TEST_SUITE_P(
    Backup,
    BackupNames,
    ::testing::Values(BackupName{"NoFullStopGetsTheExtension", "", "copia", "copia.sqlite"},
                      BackupName{"AFullStopInTheFolderAddsNothing", "copias.2016", "copia", "copia"},
                      BackupName{
                          "AnExistingFileIsReplacedWithoutAQuestion", "", "existente.sqlite", "existente.sqlite"},
                      BackupName{"TheDatabaseItselfIsRefused", "", "DB.sqlite", ""},
                      BackupName{"ANameThatBecomesTheDatabaseIsRefused", "", "DB", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Maintenance, BackupCancelledOrUnwritable)
{
    // files is empty, so the file dialog answers as cancelled and no message follows.
    ActionCrearCopiaFlow(*host); // the dialog is cancelled
    EXPECT_TRUE(messages.isEmpty());

    // The folder does not exist, so the backup cannot be written.
    files.push_back({file("no-existe/copia.sqlite"), 1});
    ActionCrearCopiaFlow(*host);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().text.startsWith(backupErrorText)) << messages.first().text.toStdString();
    EXPECT_TRUE(messages.first().text.contains("no-existe")) << "names the file";
    EXPECT_TRUE(host->sharedConnection().isOpen());
}

// Starts from a running campaign named 'actual', so each test can tell whether the database was
// replaced and whether the show handler ran.
class Restore : public Maintenance
{
protected:
    void SetUp() override
    {
        Maintenance::SetUp();
        exec("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Start) VALUES (1, 'actual', 1)");
    }

    // The current database still holds its own campaign.
    void expectCurrentKept()
    {
        EXPECT_EQ(host->sharedConnection().scalar("SELECT CampaignName FROM MAILINGS").toString(), "actual");
        EXPECT_FALSE(QFileInfo::exists(databasePath() + ".bak"));
    }
};

TEST_F(Restore, AnOlderBackupReplacesTheDatabaseAndIsUpgraded)
{
    // makeDatabase gives the schema as shipped, before any upgrade, so the restore has to upgrade
    // it.
    const QString backup = makeDatabase(
        "antigua.sqlite", {"INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Start) VALUES (3, 'antigua', 1)"});
    ASSERT_EQ(scalarIn(backup, "SELECT COUNT(*) FROM pragma_table_info('SETTINGS') WHERE name = 'DBVersion'").toInt(),
              0)
        << "a backup made before the last schema change";
    const QByteArray backupBytes = bytesOf(backup);
    files.push_back({backup, 1});
    // mrYes answers the replace question; any later message gets mrOk once the queue is empty.
    answers = {mrYes};

    ActionRestaurarCopiaFlow(*host);

    ASSERT_EQ(fileRequests.size(), 1);
    EXPECT_EQ(fileRequests.first().kind, FileDialog::Kind::Open);
    EXPECT_EQ(fileRequests.first().title, "Restaurar copia de seguridad");
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).text, replaceQuestion);
    EXPECT_EQ(messages.at(0).buttons, ButtonYes | ButtonNo | ButtonCancel);
    EXPECT_EQ(messages.at(1).text, successText);
    // Reconnecting with true reopens the restored file through the start-up path, which runs the
    // upgrades and leaves DBVersion at 2.
    EXPECT_EQ(host->reconnects, QList<bool>{true});
    EXPECT_EQ(host->sharedConnection().scalar("SELECT CampaignName FROM MAILINGS").toString(), "antigua");
    EXPECT_EQ(host->QueryConfiguracion().value("DBVersion").toInt(), 2) << "the upgrades ran on it";
    EXPECT_EQ(count("SELECT COUNT(*) FROM MAILINGS WHERE Start = 1"), 0) << "the show handler ran";
    EXPECT_FALSE(QFileInfo::exists(databasePath() + ".bak")) << "kept only until the restore succeeded";
    EXPECT_EQ(bytesOf(backup), backupBytes) << "the backup itself is left as it was";
    // Beside the backup there is no WAL or journal from opening it and no restore-* staging entry.
    EXPECT_EQ(QDir(m_dir.path()).entryList({"antigua.sqlite*", "restore-*"}), QStringList{"antigua.sqlite"});
}

// A chosen file that is not a backup of this program, with the builder that makes it and the text
// the refusal must contain.
struct NotABackup
{
    const char* name;
    std::function<void(const QString& path)> make;
    const char* reason; // part of the explanation
};

class RestoreRefused : public Restore, public ::testing::WithParamInterface<NotABackup>
{
};

TEST_P(RestoreRefused, NothingIsAskedOrLost)
{
    const QString path = file("elegido.sqlite");
    // Builds the unsuitable file at the path the file dialog will return.
    GetParam().make(path);
    files.push_back({path, 1});

    ActionRestaurarCopiaFlow(*host);

    ASSERT_EQ(messages.size(), 1) << "no question is asked";
    EXPECT_EQ(messages.first().type, DialogType::Error);
    EXPECT_TRUE(messages.first().text.startsWith(notOursText)) << messages.first().text.toStdString();
    // The path appears with native separators, as it is shown to the user.
    EXPECT_TRUE(messages.first().text.contains(QDir::toNativeSeparators(path)));
    EXPECT_TRUE(messages.first().text.contains(QString::fromUtf8(GetParam().reason)))
        << messages.first().text.toStdString();
    // The check happens before the database is touched, so no disconnect and no reconnect take
    // place.
    EXPECT_TRUE(host->reconnects.isEmpty() && host->disconnects == 0);
    expectCurrentKept();
}

INSTANTIATE_TEST_SUITE_P(
    Restore,
    RestoreRefused,
    ::testing::Values(
        NotABackup{"TextFile",
                   [](const QString& path) { writeBytes(path, QByteArray("correo@ejemplo.es\n").repeated(400)); },
                   "not a database"},
        NotABackup{"EmptyFile", [](const QString& path) { writeBytes(path, {}); }, "MAILINGS"},
        NotABackup{"AnotherProgramsDatabase",
                   [](const QString& path) {
                       Connection db;
                       // The file is created empty first, so the Connection opens a fresh file at
                       // that path.
                       writeBytes(path, {});
                       db.open(QStringLiteral("Provider=SQLite;Data Source=%1").arg(path));
                       // It has a MAILINGS table but none of the other tables, which the expected
                       // reason lists.
                       db.execute("CREATE TABLE MAILINGS (ID INTEGER)");
                       db.execute("CREATE TABLE CLIENTES (ID INTEGER)");
                   },
                   "MAILINGS_LOG, MAILLISTS, ACCOUNTS, SETTINGS"},
        NotABackup{"DamagedDatabase",
                   [](const QString& path) {
                       // An empty file that becomes a MAILINGS_LOG-only database of 2000 rows with
                       // 200-character texts, large enough to span many pages.
                       writeBytes(path, {});
                       {
                           Connection db;
                           db.open(QStringLiteral("Provider=SQLite;Data Source=%1").arg(path));
                           db.execute("CREATE TABLE MAILINGS_LOG (ID INTEGER PRIMARY KEY, LogText TEXT)");
                           db.execute("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
                                      "INSERT INTO MAILINGS_LOG (LogText) SELECT printf('%0200d', i) FROM n");
                       }
                       // The bytes are read after the block has destroyed the connection.
                       QByteArray bytes = bytesOf(path);
                       // The first half keeps the header and drops later pages, which SQLite
                       // reports as malformed.
                       bytes.truncate(bytes.size() / 2);
                       writeBytes(path, bytes);
                   },
                   "malformed"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Restore, ABackupThatCannotBeUpgradedGivesBackTheDatabaseItReplaced)
{
    // Its settings row lost the version number: the first upgrade row fails on it.
    const QString backup = makeDatabase("sin-version.sqlite",
                                        {"ALTER TABLE SETTINGS ADD COLUMN DBVersion INTEGER DEFAULT 0",
                                         "INSERT INTO MAILINGS (ID_MAILINGS, CampaignName) VALUES (9, 'sin version')"});
    files.push_back({backup, 1});
    answers = {mrYes};

    ActionRestaurarCopiaFlow(*host);

    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages.at(1).text.startsWith(restoreErrorText)) << messages.at(1).text.toStdString();
    EXPECT_TRUE(messages.at(1).text.contains("duplicate column")) << messages.at(1).text.toStdString();
    // Two reopens with true: the first on the restored file, which fails to upgrade, and the
    // second on the database that was kept and put back.
    EXPECT_EQ(host->reconnects, (QList<bool>{true, true}));
    expectCurrentKept();
    // The database that was given back is still at version 2.
    EXPECT_EQ(host->QueryConfiguracion().value("DBVersion").toInt(), 2);
}

TEST_F(Restore, RefusedWhileAnotherConnectionHoldsTheDatabase)
{
    const QString backup = makeDatabase("buena.sqlite");
    Connection bounceCheck;
    // The open connection on the live database makes the restore refuse to replace it.
    bounceCheck.open(QStringLiteral("Provider=SQLite;Data Source=%1").arg(databasePath()));
    files.push_back({backup, 1});
    answers = {mrYes};

    ActionRestaurarCopiaFlow(*host);

    ASSERT_EQ(messages.size(), 2);
    EXPECT_TRUE(messages.at(1).text.startsWith(restoreErrorText)) << messages.at(1).text.toStdString();
    EXPECT_TRUE(messages.at(1).text.contains(QStringLiteral("en uso")));
    // Even after the refusal, the host is reopened once with true on the unchanged database.
    EXPECT_EQ(host->reconnects, QList<bool>{true}) << "reopened on the database as it was";
    expectCurrentKept();
}

TEST_F(Restore, CancelledAtTheFileDialogStillRunsTheShowHandler)
{
    // With the file dialog cancelled, the flow still reopens with false and the show handler
    // clears Start.
    ActionRestaurarCopiaFlow(*host);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(host->reconnects, QList<bool>{false});
    EXPECT_EQ(count("SELECT COUNT(*) FROM MAILINGS WHERE Start = 1"), 0);
}

TEST_F(Restore, AnsweredNoOrCancelChangesNothing)
{
    const QString backup = makeDatabase("buena.sqlite");
    // No and Cancel are each tried with a fresh file choice; both must stop right after the
    // question.
    for (const int answer : {mrNo, mrCancel}) {
        messages.clear();
        files.push_back({backup, 1});
        answers = {answer};
        ActionRestaurarCopiaFlow(*host);
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.first().text, replaceQuestion);
    }
    // Start still equal to 1 confirms that the show handler did not run.
    EXPECT_TRUE(host->reconnects.isEmpty() && host->disconnects == 0) << "not even the show handler";
    EXPECT_EQ(count("SELECT COUNT(*) FROM MAILINGS WHERE Start = 1"), 1);
    expectCurrentKept();
}

TEST_F(Restore, TheDatabaseItselfIsRefused)
{
    // Choosing the live database as the backup is refused before any question is asked.
    files.push_back({databasePath(), 1});
    ActionRestaurarCopiaFlow(*host);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().text, sameFileText);
    EXPECT_TRUE(host->reconnects.isEmpty());
    expectCurrentKept();
}
