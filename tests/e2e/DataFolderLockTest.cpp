// One program per data folder: the real program, started twice on one folder, after a killed
// one, and beside one on another folder.
#include "tests/e2e/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace
{
std::string text(const QString& s)
{
    return s.toStdString();
}

// Runs a query on a closed program's database; the first column of every row.
QStringList column(const QString& databasePath, const QString& sql)
{
    QStringList values;
    {
        // The connection name is fixed, so only one such connection may exist at a time. The inner
        // scope destroys db and q before removeDatabase, so no handle still uses the connection
        // when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lock-test"));
        db.setDatabaseName(databasePath);
        // A database that cannot be opened yields an empty list, so the caller's comparison fails
        // instead of the query crashing.
        if (db.open()) {
            QSqlQuery q(db);
            q.exec(sql);
            while (q.next()) {
                values << q.value(0).toString();
            }
        }
    }
    QSqlDatabase::removeDatabase(QStringLiteral("lock-test"));
    return values;
}

// Each test gets a temporary folder holding its prepared data folders and one session folder per
// data folder. SetUp prepares m_data; a test that needs another folder prepares it with folder().
class DataFolderLock : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_tmp.isValid());
        m_data = folder(QStringLiteral("data"));
        ASSERT_FALSE(m_data.isEmpty());
    }

    // A prepared data folder of that name in the test's folder; empty when it could not be made.
    QString folder(const QString& name)
    {
        const QString path = m_tmp.filePath(name);
        const QString failure = ProgramRun::prepareDataFolder(path);
        // EXPECT is used because ASSERT cannot return from a function that returns a value. The
        // failure is recorded, and the empty result tells the caller to stop.
        EXPECT_TRUE(failure.isEmpty()) << text(failure);
        return failure.isEmpty() ? path : QString();
    }

    std::unique_ptr<ProgramRun> start(const QString& dataFolder)
    {
        // The session folder is named after the data folder ("session-data", "session-other").
        // Programs on different folders therefore get separate environments, while two programs on
        // the same folder share one.
        return std::make_unique<ProgramRun>(
            dataFolder,
            ProgramRun::environment(m_tmp.filePath(QStringLiteral("session-") + QDir(dataFolder).dirName()),
                                    dataFolder));
    }

    QTemporaryDir m_tmp;
    QString m_data;
};

TEST_F(DataFolderLock, SecondProgramOnAHeldFolderIsRefusedAndTheFirstLosesNothing)
{
    const auto first = start(m_data);
    ASSERT_TRUE(first->started()) << text(first->error()) << "\n" << text(first->tail());

    const auto second = start(m_data);
    EXPECT_FALSE(second->started());
    EXPECT_TRUE(
        second->error().contains(QStringLiteral("Corvane ya está abierto con la carpeta de datos %1.").arg(m_data)))
        << text(second->error()) << "\n"
        << text(second->tail());
    // The refused program must end by itself with status 0, not crash or keep running.
    EXPECT_EQ(second->finished(), 0) << text(second->tail());

    // What the first program saves after that stays saved.
    const ProgramRun::Answer saved = first->command({QStringLiteral("blanklist"),
                                                     QStringLiteral("Vecinos"),
                                                     QStringLiteral("ana@example.net"),
                                                     QStringLiteral("Ana")});
    ASSERT_TRUE(saved.ok) << text(saved.text) << "\n" << text(first->tail());
    EXPECT_EQ(first->close(), 0) << text(first->tail());
    const QString database = m_data + QStringLiteral("/DB.sqlite");
    EXPECT_EQ(column(database, QStringLiteral("SELECT ListName FROM MAILLISTS")),
              QStringList{QStringLiteral("Vecinos")});
    // On a sound database, integrity_check answers with a single row "ok".
    EXPECT_EQ(column(database, QStringLiteral("PRAGMA integrity_check")), QStringList{QStringLiteral("ok")});
}

TEST_F(DataFolderLock, KilledProgramsLockIsTakenOverAndOtherFoldersRunAlongside)
{
    auto killed = start(m_data);
    ASSERT_TRUE(killed->started()) << text(killed->error()) << "\n" << text(killed->tail());
    ::kill(static_cast<pid_t>(killed->processId()), SIGKILL);
    EXPECT_EQ(killed->finished(), -1);
    // The takeover below only proves something if the stale lock file is really still there.
    ASSERT_TRUE(QFile::exists(m_data + QStringLiteral("/corvane.lock"))) << "the killed program left its lock";

    const auto next = start(m_data);
    ASSERT_TRUE(next->started()) << text(next->error()) << "\n" << text(next->tail());
    // The second folder is prepared while the first folder is held, so the next start shows two
    // folders running side by side.
    const QString other = folder(QStringLiteral("other"));
    ASSERT_FALSE(other.isEmpty());
    const auto beside = start(other);
    ASSERT_TRUE(beside->started()) << text(beside->error()) << "\n" << text(beside->tail());

    EXPECT_EQ(beside->close(), 0) << text(beside->tail());
    EXPECT_EQ(next->close(), 0) << text(next->tail());
}
} // namespace
