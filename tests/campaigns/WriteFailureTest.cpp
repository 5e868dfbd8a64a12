#include "campaigns/LedgerWriter.h"
#include "campaigns/SendControl.h"
#include "platform/db/WriteLock.h"
#include "tests/campaigns/CampaignFixture.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/statvfs.h>

namespace
{
// The program's database on a disk that fills up during a run: a small tmpfs when this test may
// mount one (room for the database and a write-ahead log of a few thousand pages once the filler
// is gone), else a limit on the size of the files this process writes (RLIMIT_FSIZE).
class FullDisk
{
public:
    explicit FullDisk(const QString& folder)
        : m_folder(folder)
    {
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"), QStringLiteral("size=32m"),
                     QStringLiteral("tmpfs"), folder});
        m_mounted = mount.waitForFinished(30000) && mount.exitStatus() == QProcess::NormalExit && mount.exitCode() == 0;
    }
    ~FullDisk()
    {
        makeRoom();
        if (m_mounted) {
            QProcess::execute(QStringLiteral("umount"), {QStringLiteral("-l"), m_folder});
        }
    }
    const char* kind() const
    {
        return m_mounted ? "tmpfs" : "file size limit";
    }

    // Leaves about room bytes for the database's files to grow.
    void fill(qint64 room)
    {
        if (m_mounted) {
            struct statvfs fs{};
            statvfs(QFile::encodeName(m_folder).constData(), &fs);
            const qint64 free = qint64(fs.f_bavail) * qint64(fs.f_frsize);
            QFile filler(QDir(m_folder).filePath(QStringLiteral("filler")));
            filler.open(QIODevice::WriteOnly);
            filler.write(QByteArray(std::max<qint64>(0, free - room), 'x'));
            return;
        }
        qint64 largest = 0;
        for (const QFileInfo& f : QDir(m_folder).entryInfoList(QDir::Files)) {
            largest = std::max(largest, f.size());
        }
        std::signal(SIGXFSZ, SIG_IGN); // a write past the limit then fails with EFBIG
        getrlimit(RLIMIT_FSIZE, &m_before);
        rlimit limit = m_before;
        limit.rlim_cur = rlim_t(largest + room);
        setrlimit(RLIMIT_FSIZE, &limit);
        m_limited = true;
    }

    void makeRoom()
    {
        QFile::remove(QDir(m_folder).filePath(QStringLiteral("filler")));
        if (m_limited) {
            setrlimit(RLIMIT_FSIZE, &m_before);
            m_limited = false;
        }
    }

private:
    QString m_folder;
    bool m_mounted = false;
    bool m_limited = false;
    rlimit m_before{};
};

class WriteFailureTest : public CampaignTest
{
};

// The disk fills up in the middle of a run: the run ends paused and says why, nothing it sent is
// lost (its log rows and counters wait in memory), and once there is room again Start writes them
// and goes on after the last recipient sent, mailing nobody twice.
TEST_F(WriteFailureTest, FullDiskPausesTheRunAndStartGoesOnOnceThereIsRoom)
{
    constexpr int recipients = 300;
    const int id = addCampaign(addAccount(), addRecipients(recipients));
    QTemporaryDir small;
    ASSERT_TRUE(small.isValid());
    FullDisk disk(small.path());
    std::cout << "full disk made with a " << disk.kind() << std::endl;
    const QString dbPath = QDir(small.path()).filePath(QStringLiteral("DB.sqlite"));
    m_db.execute(QStringLiteral("VACUUM INTO ?"), {dbPath});
    const QString connection = QStringLiteral("Provider=SQLite;Data Source=%1").arg(dbPath);
    SenderContext ctx = context();
    ctx.connectionString = connection;
    ctx.appDirectory = small.path();
    TestSenderHost host(connection);

    disk.fill(512 * 1024);
    host.start(ctx, id);
    ASSERT_TRUE(host.waitForAll(120000));
    disk.makeRoom();

    const auto told = host.eventsOf(QStringLiteral("WriteFailed"));
    ASSERT_EQ(told.size(), 1) << "the disk never filled up";
    EXPECT_TRUE(told.at(0).error);
    EXPECT_FALSE(host.row(id).start);
    EXPECT_TRUE(host.row(id).pause);
    EXPECT_FALSE(host.unwritten(id).isEmpty());
    const int sentBefore = received().size();
    EXPECT_GT(sentBefore, 0);
    EXPECT_LT(sentBefore, recipients);

    host.start(ctx, id);
    ASSERT_TRUE(host.waitForAll(120000));
    EXPECT_TRUE(host.eventsOf(QStringLiteral("SetupFailed")).isEmpty());
    EXPECT_TRUE(host.unwritten(id).isEmpty());

    Connection db;
    db.open(connection);
    const RecordSet row = db.query(QStringLiteral("SELECT * FROM MAILINGS WHERE ID_MAILINGS = ?"), {id});
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), recipients);
    const QMap<QString, int> counts = receivedCounts();
    EXPECT_EQ(counts.size(), recipients);
    for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
        EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " was mailed twice";
    }
    const RecordSet logged = db.query(QStringLiteral("SELECT LogText, COUNT(*) AS n FROM MAILINGS_LOG WHERE "
                                                     "ID_MAILINGS = ? AND LogType = 'MailSend' GROUP BY LogText"),
                                      {id});
    EXPECT_EQ(logged.recordCount(), recipients) << "a sent recipient lost its log row";
    for (int r = 1; r <= logged.recordCount(); ++r) {
        EXPECT_EQ(logged.row(r).at(1).toInt(), 1) << logged.row(r).at(0).toString().toStdString();
    }
}

// Campaigns sending at once share their commits: one whose writes the database refuses must not
// take the others' with it. The writer is held on the process's write lock while three campaigns
// hand their writes over, so that the last two wait together and go in one transaction; a trigger
// refuses the second one's log row.
TEST_F(WriteFailureTest, WritesTheDatabaseRefusesFailOnlyTheirOwnCampaign)
{
    const int account = addAccount();
    const int list = addRecipients(1);
    const int before = addCampaign(account, list);
    const int refused = addCampaign(account, list);
    const int beside = addCampaign(account, list);
    m_db.execute(QStringLiteral("CREATE TRIGGER refuse_one BEFORE INSERT ON MAILINGS_LOG WHEN NEW.ID_MAILINGS = %1 "
                                "BEGIN SELECT RAISE(ABORT, 'refused for this test'); END")
                     .arg(refused));
    const auto writes = [](int recNo) {
        PendingWrites w;
        w.logRows.append(
            {QDateTime::currentDateTime(), QStringLiteral("MailSend"), QStringLiteral("x@example.org"), false});
        CampaignProgress progress;
        progress.recNo = recNo;
        progress.completed = recNo;
        w.state = progress;
        return w;
    };
    LedgerWriter first(connectionString(), before);
    LedgerWriter second(connectionString(), refused);
    LedgerWriter third(connectionString(), beside);
    {
        const WriteLock hold(m_db.databasePath());
        first.submit(writes(1));
        second.submit(writes(2));
        third.submit(writes(3));
    }
    EXPECT_EQ(first.wait(), std::nullopt);
    const std::optional<QString> error = second.wait();
    ASSERT_TRUE(error.has_value());
    EXPECT_TRUE(error->contains(QStringLiteral("refused for this test"))) << error->toStdString();
    EXPECT_EQ(third.wait(), std::nullopt);

    for (const auto& [id, rows] : {std::pair{before, 1}, std::pair{refused, 0}, std::pair{beside, 1}}) {
        EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG WHERE ID_MAILINGS = ?"), {id}).toInt(),
                  rows)
            << "campaign " << id;
        EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_RUN WHERE ID_MAILINGS = ?"), {id}).toInt(),
                  rows)
            << "campaign " << id;
    }
}
} // namespace
