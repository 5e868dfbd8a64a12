// A maintenance flow killed in the middle (tests/appwindows/MaintenanceCrashHelper.cpp, a child
// process that dies at a chosen point) leaves its large files behind; the next start removes
// them and the database is whole, as it was before or as restored.
#include "app/MaintenanceLeftovers.h"

#include "tests/appwindows/AppWindowsFixture.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace
{
struct Crash
{
    const char* name;
    const char* flow;
    const char* point;
    QStringList leftovers; // name patterns in the data folder, "copias/..." beside the backup
    const char* campaignAfter;
};

void PrintTo(const Crash& crash, std::ostream* os)
{
    *os << crash.name;
}

class KilledMaintenance : public AppWindowsFixture, public ::testing::WithParamInterface<Crash>
{
protected:
    void SetUp() override
    {
        AppWindowsFixture::SetUp();
        exec("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName) VALUES (1, 'actual')");
        // Enough rows that the copies are files of some size.
        exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 2000) "
             "INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogType, LogText) SELECT 1, 'MailSend', printf('%0300d', i) "
             "FROM n");
        QDir().mkpath(file("copias"));
    }

    // What the killed flow may have left: the data folder's and the backup folder's own files.
    QStringList leftovers() const
    {
        QStringList found;
        for (const QString& name :
             QDir(m_dir.path())
                 .entryList({"temp.sqlite*", "DB.sqlite.bak*", "restore-*", "maintenance.pending"}, QDir::AllEntries)) {
            found << name;
        }
        for (const QString& name : QDir(file("copias")).entryList(QDir::Files)) {
            found << QStringLiteral("copias/") + name;
        }
        return found;
    }

    // Runs the flow in a child process that is killed at the checkpoint.
    void runUntilKilled(const Crash& crash, const QString& chosenFile)
    {
        host->disconnectDatabase(); // the child holds the database alone, as the program would
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QStringLiteral(MAINTENANCE_CRASH_HELPER),
                    {QString::fromLatin1(crash.flow), QString::fromLatin1(crash.point), m_dir.path(), chosenFile});
        ASSERT_TRUE(child.waitForFinished(60000));
        ASSERT_EQ(child.exitStatus(), QProcess::CrashExit) << "exit code " << child.exitCode();
    }
};

TEST_P(KilledMaintenance, NextStartRemovesWhatItLeftAndTheDatabaseIsWhole)
{
    const Crash& crash = GetParam();
    QString chosen;
    if (QString::fromLatin1(crash.flow) == QStringLiteral("backup")) {
        chosen = file("copias/mi copia.sqlite");
    } else if (QString::fromLatin1(crash.flow) == QStringLiteral("restore")) {
        chosen = makeDatabase("copias/copia.sqlite",
                              {"INSERT INTO MAILINGS (ID_MAILINGS, CampaignName) VALUES (1, 'copia')"});
    }
    const QStringList before = leftovers();

    ASSERT_NO_FATAL_FAILURE(runUntilKilled(crash, chosen));

    const QStringList left = leftovers();
    for (const QString& pattern : crash.leftovers) {
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern));
        EXPECT_FALSE(left.filter(re).isEmpty()) << pattern.toStdString() << " in " << left.join(", ").toStdString();
    }
    EXPECT_TRUE(left.contains("maintenance.pending"));

    // The next start: the database opens (and is upgraded), then the clean-up runs.
    host->reconnectDatabase(true);
    EXPECT_FALSE(MaintenanceLeftovers::cleanUp(m_dir.path()).isEmpty());

    EXPECT_EQ(leftovers(), before);
    EXPECT_EQ(host->sharedConnection().scalar("PRAGMA integrity_check").toString(), "ok");
    EXPECT_EQ(host->sharedConnection().scalar("SELECT CampaignName FROM MAILINGS").toString(),
              QString::fromLatin1(crash.campaignAfter));
    if (!chosen.isEmpty() && QString::fromLatin1(crash.flow) == QStringLiteral("restore")) {
        EXPECT_TRUE(QFileInfo::exists(chosen)) << "the user's backup is never touched";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Points,
    KilledMaintenance,
    ::testing::Values(
        Crash{"compactionAfterTheCopy", "compaction", "compaction:compacted", {"temp.sqlite"}, "actual"},
        Crash{"backupWhileWriting", "backup", "backup:writing", {"copias/mi copia.sqlite.*"}, "actual"},
        Crash{"restoreAfterStaging", "restore", "restore:staged", {"restore-*"}, "actual"},
        Crash{"restoreBeforeTheReplace", "restore", "restore:kept", {"restore-*", "DB.sqlite.bak"}, "actual"},
        Crash{"restoreAfterTheReplace", "restore", "restore:replaced", {"restore-*", "DB.sqlite.bak"}, "copia"}),
    [](const ::testing::TestParamInfo<Crash>& info) { return std::string(info.param.name); });

TEST_F(AppWindowsFixture, CleanUpRemovesOnlyWhatAnActionMakesAndNeverThroughALink)
{
    // A note naming things no action makes: a folder that is no staging folder, a link to a file.
    const QString other = file("otra-carpeta");
    QDir().mkpath(other);
    const QString target = file("importante.txt");
    {
        QFile f(target);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("datos");
    }
    const QString link = file("enlace.sqlite");
    ASSERT_TRUE(QFile::link(target, link));
    {
        QFile note(MaintenanceLeftovers::notePath(m_dir.path()));
        ASSERT_TRUE(note.open(QIODevice::WriteOnly));
        note.write((other + '\n' + link + '\n' + "relativa.sqlite\n").toUtf8());
    }

    EXPECT_TRUE(MaintenanceLeftovers::cleanUp(m_dir.path()).isEmpty());

    EXPECT_TRUE(QFileInfo(other).isDir());
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_TRUE(QFileInfo::exists(target));
    EXPECT_FALSE(QFileInfo::exists(MaintenanceLeftovers::notePath(m_dir.path())));
}
} // namespace
