#include "platform/db/DbError.h"
#include "platform/db/TransactionGuard.h"
#include "platform/db/WalCheckpointer.h"
#include "platform/db/WriteLock.h"
#include "tests/foundation/DataFolder.h"
#include "tests/foundation/DbFixture.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <memory>
#include <vector>

namespace
{
// Rows of `bytes` random characters: the index on them is written all over, as the log's are.
void insertRows(Connection& db, int rows, int bytes)
{
    // As every writer of the process does: the checkpointer holds them back at the end of a round.
    const WriteLock lock(db.databasePath());
    TransactionGuard guard(db);
    for (int i = 0; i < rows; ++i) {
        QString text(bytes, QLatin1Char('a'));
        for (QChar& c : text) {
            c = QLatin1Char(char('a' + QRandomGenerator::global()->bounded(26)));
        }
        db.execute(QStringLiteral("INSERT INTO T (v) VALUES (?)"), {text});
    }
    guard.commit();
}

qint64 walSize(const QString& databasePath)
{
    return QFileInfo(databasePath + QStringLiteral("-wal")).size();
}

class WalWrites : public DbFixture
{
protected:
    void SetUp() override
    {
        DbFixture::SetUp();
        m_db.execute(QStringLiteral("CREATE TABLE T (id INTEGER PRIMARY KEY, v TEXT)"));
        m_db.execute(QStringLiteral("CREATE INDEX IX_T_v ON T (v)"));
        m_writer.open(connectionString(), Connection::Workload::ManySmallCommits);
    }

    int rowsSeenByAnother()
    {
        return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt();
    }

    QString integrity()
    {
        Connection fresh;
        fresh.open(connectionString());
        return fresh.scalar(QStringLiteral("PRAGMA integrity_check")).toString();
    }

    Connection m_writer;
};
} // namespace

// One row, a commit of a few pages, one larger than a single write holds (600 KB), between other
// connections' commits and a log that starts again from its beginning.
TEST_F(WalWrites, CommitsOfAnySizeAreSeenAtOnceAndTheFileStaysWhole)
{
    struct Commit
    {
        int rows;
        int bytes;
    };
    const Commit commits[] = {{1, 10}, {40, 1000}, {300, 2000}, {1, 10}, {300, 2000}, {40, 1000}};
    int expected = 0;
    for (int round = 0; round < 3; ++round) {
        for (const Commit& c : commits) {
            insertRows(m_writer, c.rows, c.bytes);
            expected += c.rows;
            ASSERT_EQ(rowsSeenByAnother(), expected) << "round " << round << ", " << c.rows << " rows";
            // Another connection writes after it, in the same log.
            insertRows(m_db, 1, 50);
            ++expected;
        }
        // The log copied into the database and started again from its first frame.
        m_db.scalar(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
    }
    EXPECT_EQ(m_writer.scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), expected);
    m_writer.close();
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
    EXPECT_EQ(rowsSeenByAnother(), expected);
}

// The system refuses the log's growth (a full disk): at the commit's last write, or at an earlier
// one when the commit is larger than one write holds. The commit fails, nothing it held is seen,
// what was committed before stays, and the next commit goes through once there is room.
TEST_F(WalWrites, AWriteTheDiskRefusesFailsItsCommitAndKeepsWhatWasCommitted)
{
    struct Case
    {
        const char* refused;
        int rows;
    };
    for (const Case& c : {Case{"the commit's last write", 4}, Case{"a write before the last", 300}}) {
        SCOPED_TRACE(c.refused);
        insertRows(m_writer, 3, 100);
        const int before = rowsSeenByAnother();
        {
            const FileSizeLimit full(walSize(m_path) + 1000);
            EXPECT_THROW(insertRows(m_writer, c.rows, 1000), DbError);
        }
        EXPECT_EQ(rowsSeenByAnother(), before);
        insertRows(m_writer, 2, 100);
        EXPECT_EQ(rowsSeenByAnother(), before + 2);
        EXPECT_EQ(m_writer.scalar(QStringLiteral("SELECT COUNT(*) FROM T")).toInt(), before + 2);
    }
    m_writer.close();
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
}

// Twenty thousand commits of a few pages each would leave a log of some 250 MB without
// checkpoints; the checkpointer copies it on its own thread and the log starts again.
TEST_F(WalWrites, TheCheckpointerKeepsTheLogShortWhileTheWriterCommits)
{
    constexpr int commits = 20000;
    {
        const WalCheckpointer checkpointer(m_writer);
        for (int i = 0; i < commits; ++i) {
            insertRows(m_writer, 1, 200);
        }
    }
    const qint64 bound = 3LL * WalCheckpointer::limitPages * 4096;
    EXPECT_LT(walSize(m_path), bound);
    EXPECT_EQ(rowsSeenByAnother(), commits);
    m_writer.close();
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
}

// Four such writers at once, in processes of their own as four programs would be: the disk then
// copies their logs slower than the commits add to them, and a round's syncs can outlast all
// twenty thousand commits. Past the log's limit each writer waits for its checkpointer's copy,
// instead of its log growing for as long as the round lasts.
TEST_F(WalWrites, TheLogStaysShortWhenTheDiskIsSlowerThanTheCommits)
{
    std::vector<std::unique_ptr<QProcess>> writers;
    for (int i = 0; i < 4; ++i) {
        writers.push_back(std::make_unique<QProcess>());
        writers.back()->setProcessChannelMode(QProcess::MergedChannels);
        writers.back()->start(QCoreApplication::applicationFilePath(),
                              {QStringLiteral("--gtest_filter=WalWrites.TheCheckpointerKeepsTheLogShortWhileTheWriterCommits")});
    }
    for (const auto& writer : writers) {
        ASSERT_TRUE(writer->waitForFinished(240000));
        EXPECT_EQ(writer->exitStatus(), QProcess::NormalExit);
        EXPECT_EQ(writer->exitCode(), 0) << writer->readAll().toStdString();
    }
}

// While the checkpointer runs, the log is longer than SQLite's 1,000 pages most of the time: a
// commit on another connection of the process (the window's) leaves it to the checkpointer instead
// of copying it into the database file itself. Once the checkpointer has gone, such a commit copies
// it, as SQLite's own checkpoint does.
TEST_F(WalWrites, OtherConnectionsLeaveTheLogToARunningCheckpointer)
{
    const auto logPages = [this] { return walSize(m_path) / (4096 + 24); };
    const auto fileSize = [this] { return QFileInfo(m_path).size(); };
    {
        const WalCheckpointer checkpointer(m_writer);
        while (logPages() < 1200) {
            insertRows(m_writer, 50, 200);
        }
        ASSERT_LT(logPages(), WalCheckpointer::roundPages) << "a round would copy the log";
        const qint64 before = fileSize();
        insertRows(m_db, 1, 10);
        EXPECT_EQ(fileSize(), before) << "the other connection copied the log";
    }
    const qint64 before = fileSize();
    insertRows(m_db, 1, 10);
    EXPECT_GT(fileSize(), before) << "with no checkpointer, the log is copied on a commit";
    m_writer.close();
    EXPECT_EQ(integrity(), QStringLiteral("ok"));
}
