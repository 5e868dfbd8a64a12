/*
 * Exercises the main window's database maintenance: disconnecting and reconnecting, with and
 * without running the upgrade rows, and compaction and restore through the window's own actions.
 * The tests swap the database file under the window while nothing holds it, then check the grid,
 * the settings query and the start flags after the window connects again. The fixture's own
 * connection has to be closed before the file is replaced and opened again afterwards, or the file
 * stays in use.
 */
#include "platform/ui/FileDialog.h"
#include "campaigns/SendLedger.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/common/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace
{
class MaintenanceHostTest : public MainWindowFixture
{
protected:
    // Adds an upgrade row to the Version.sqlite that start-up read.
    void addUpgradeRow(int id, const QString& sql)
    {
        {
            // A named connection opened in an inner scope, so the database and query handles are
            // gone before removeDatabase runs; Qt warns when a connection is removed while handles
            // to it remain.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("versionWriter"));
            db.setDatabaseName(m_data->file(QStringLiteral("Version.sqlite")));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            q.prepare(QStringLiteral("INSERT INTO Version (ID_VERSION, SQL) VALUES (?, ?)"));
            q.addBindValue(id);
            q.addBindValue(sql);
            ASSERT_TRUE(q.exec());
        }
        QSqlDatabase::removeDatabase(QStringLiteral("versionWriter"));
    }
};
} // namespace

TEST_F(MaintenanceHostTest, DisconnectClosesEverythingAndReconnectBringsTheWindowBack)
{
    addAccount(1, QStringLiteral("Cuenta"));
    addCampaign(4, QStringLiteral("Verano"));
    ASSERT_NE(open(), nullptr);
    // Checks that the window's folder, dialog parent and shared connection are the ones the
    // fixture set up.
    EXPECT_EQ(m_window->AppDirectory(), m_data->path());
    EXPECT_EQ(m_window->dialogParent(), m_window.get());
    EXPECT_EQ(&m_window->sharedConnection(), &m_dataModule->connection());

    m_window->disconnectDatabase();
    EXPECT_FALSE(m_dataModule->connection().isOpen());
    // Once disconnected, the master query is inactive, and the grid and the settings query hold
    // nothing.
    EXPECT_FALSE(m_window->QueryMasterActive());
    EXPECT_EQ(m_window->gridModel()->rowCount(), 0);
    EXPECT_EQ(m_window->QueryConfiguracion().fieldCount(), 0);
    // The database file can now be replaced: nothing of this process holds it.
    m_db.close();
    ASSERT_TRUE(QFile::remove(m_data->databasePath()));
    ASSERT_TRUE(QFile::copy(testpaths::emptyDatabase(), m_data->databasePath()));
    // QFile::copy keeps the source's permissions, so the copy is made owner-writable before any
    // connection writes to it.
    QFile::setPermissions(m_data->databasePath(), QFile::ReadOwner | QFile::WriteOwner);
    m_db.open(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(m_data->databasePath()));
    addCampaign(8, QStringLiteral("Restaurada"));
    // Every row is marked started, so the reconnect can be seen clearing the flags.
    exec(QStringLiteral("UPDATE MAILINGS SET Start = 1"));

    // An upgrade that came with a newer program, found where start-up found the upgrade rows
    // even when the current folder is elsewhere.
    addUpgradeRow(1001, QStringLiteral("CREATE TABLE EXTRA (X INTEGER);"));
    QTemporaryDir elsewhere;
    // The current folder is moved away; the reconnect has to set it back to the data folder, as
    // checked below.
    QDir::setCurrent(elsewhere.path());
    // With true the upgrade rows run: row 1001 creates the empty EXTRA table and raises DBVersion
    // to 1001, both in the database and in the window's settings query.
    m_window->reconnectDatabase(true);
    EXPECT_EQ(QDir::currentPath(), m_data->path());
    EXPECT_TRUE(m_dataModule->connection().isOpen());
    EXPECT_EQ(scalar(QStringLiteral("SELECT DBVersion FROM SETTINGS")).toInt(), 1001);
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM EXTRA")).toInt(), 0);
    EXPECT_EQ(m_window->QueryConfiguracion().value(QStringLiteral("DBVersion")).toInt(), 1001);
    // FormShow ran again: start flags cleared before the list was read.
    EXPECT_EQ(scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS WHERE Start = 1")).toInt(), 0);
    ASSERT_EQ(m_window->gridModel()->rowCount(), 1);
    EXPECT_EQ(gridValue(8, QStringLiteral("CampaignName")).toString(), QStringLiteral("Restaurada"));
    EXPECT_FALSE(gridValue(8, QStringLiteral("Start")).toBool());
    // The accounts table is read from the replaced file, which has no accounts, even though one
    // was added before the swap.
    EXPECT_EQ(m_window->ADOTableAccounts().recordCount(), 0);

    // Without the upgrade flag nothing is upgraded.
    addUpgradeRow(1002, QStringLiteral("CREATE TABLE EXTRA3 (X INTEGER);"));
    m_window->disconnectDatabase();
    // With false, the row 1002 added above is left unapplied and DBVersion stays 1001.
    m_window->reconnectDatabase(false);
    EXPECT_EQ(scalar(QStringLiteral("SELECT DBVersion FROM SETTINGS")).toInt(), 1001);
}

TEST_F(MaintenanceHostTest, CompactionAndRestoreThroughTheWindowsActions)
{
    addCampaign(4, QStringLiteral("Verano"));
    ASSERT_NE(open(), nullptr);
    // An older backup: the schema as shipped, before the upgrade rows, with a campaign left running.
    const QString backup = m_data->file(QStringLiteral("antigua.sqlite"));
    // The backup is made from the empty shipped database and made writable, as in the reconnect
    // test.
    ASSERT_TRUE(QFile::copy(testpaths::emptyDatabase(), backup));
    QFile::setPermissions(backup, QFile::ReadOwner | QFile::WriteOwner);
    {
        // The backup's connection lives only in this scope, so it is gone before the restore
        // replaces the database with the file.
        Connection old;
        old.open(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(backup));
        old.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Start) VALUES (3, 'Antigua', 1)"));
    }
    m_db.close(); // another program's connection would keep the file from being replaced
    // Every file dialog opened while the hook is set returns the backup's path.
    FileDialog::setTestHook([&backup](const FileDialog::Request&) { return FileDialog::Result{backup, 1}; });

    m_window->ActionOptimizarDB->trigger();
    // After compaction the connection is open again and the grid still shows the campaign.
    EXPECT_TRUE(m_dataModule->connection().isOpen());
    EXPECT_EQ(gridValue(4, QStringLiteral("CampaignName")).toString(), QStringLiteral("Verano"));

    // Answers the restore's confirmation question.
    answers = {mrYes};
    m_window->ActionRestaurarCopia->trigger();
    // Cleared at once, so no later dialog gets the backup's path.
    FileDialog::setTestHook({});
    EXPECT_TRUE(m_dataModule->connection().isOpen());
    ASSERT_EQ(m_window->gridModel()->rowCount(), 1);
    // The grid now shows only the backup's campaign, with its Start flag cleared.
    EXPECT_EQ(gridValue(3, QStringLiteral("CampaignName")).toString(), QStringLiteral("Antigua"));
    EXPECT_FALSE(gridValue(3, QStringLiteral("Start")).toBool());
    // The settings query is read again from the restored file.
    EXPECT_EQ(m_window->QueryConfiguracion().value(QStringLiteral("DBVersion")).toInt(), 2);
    // The log and the start flags are the restored database's.
    EXPECT_EQ(
        m_dataModule->connection().scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS WHERE Start = 1")).toInt(), 0);
    PendingWrites writes;
    writes.logRows.append({QDateTime::currentDateTime(), QStringLiteral("MailSend"), QStringLiteral("x@example.com")});
    // A ledger write through the window's shared connection lands in the restored file's log,
    // showing the window now works on that file.
    SendLedger::write(m_window->sharedConnection(), 3, writes);
    EXPECT_EQ(m_dataModule->connection().scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG")).toInt(), 1);
}
