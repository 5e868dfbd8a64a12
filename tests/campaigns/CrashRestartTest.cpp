#include "tests/campaigns/CampaignFixture.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QMap>
#include <QThread>
#include <gtest/gtest.h>
#include <iostream>
#include <signal.h>

namespace
{
class CrashRestartTest : public CampaignTest
{
};

// The program's process killed at random moments of a run and started again each time: every
// recipient gets its message, only the one in flight at a kill may get it twice, and every sent
// recipient has exactly one log row, committed with its counters.
TEST_F(CrashRestartTest, KilledTwentyTimesEveryRecipientOnceButOnePerKill)
{
    constexpr int recipients = 400;
    constexpr int kills = 20;
    const int id = addCampaign(addAccount(), addRecipients(recipients));
    const QString driver = QCoreApplication::applicationDirPath() + QStringLiteral("/campaign_driver");
    QRandomGenerator random(QRandomGenerator::global()->generate());

    int killsDuringRun = 0;
    int killsWhileSending = 0;
    QStringList progress;
    QMap<int, int> inFlight; // the recipient after the last one committed, at each kill: how often
    for (int i = 0; i < kills; ++i) {
        const int recNoBefore = committedRecNo(id);
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        run.start(driver, {m_dir.path(), QString::number(id)});
        ASSERT_TRUE(run.waitForStarted(60000));
        if (i % 4 == 0) {
            // Anywhere in the first moments of the run, the set-up included, but no further than a
            // few recipients into the list: a fast machine would otherwise end the list before the
            // other kills.
            QDeadlineTimer until(random.bounded(0, 150));
            while (run.state() == QProcess::Running && !until.hasExpired() &&
                   committedRecNo(id) - recNoBefore < 5) {
                QThread::msleep(1);
            }
        } else {
            // Somewhere in the sending: once the run has moved on, a little later (a fast machine
            // sends hundreds a second, so only a few milliseconds, or the list ends too soon).
            QDeadlineTimer deadline(60000);
            while (run.state() == QProcess::Running && !deadline.hasExpired() &&
                   committedRecNo(id) == recNoBefore) {
                QThread::msleep(2);
            }
            QThread::msleep(random.bounded(0, 8));
        }
        if (run.state() == QProcess::Running) {
            ::kill(pid_t(run.processId()), SIGKILL);
            ++killsDuringRun;
        }
        ASSERT_TRUE(run.waitForFinished(60000));
        const int recNo = committedRecNo(id);
        killsWhileSending += recNo > recNoBefore && recNo < recipients;
        progress << QString::number(recNo);
        ++inFlight[recNo + 1];
    }
    std::cout << "RecNo after each kill: " << progress.join(u' ').toStdString() << std::endl;
    // Most kills must land while the list is being sent, or the test proves little.
    EXPECT_GT(killsWhileSending, kills / 2);

    QProcess last;
    last.setProcessChannelMode(QProcess::ForwardedChannels);
    last.start(driver, {m_dir.path(), QString::number(id)});
    ASSERT_TRUE(last.waitForFinished(120000));
    EXPECT_EQ(last.exitCode(), 0);

    const QMap<QString, int> counts = receivedCounts();
    int again = 0;
    for (int r = 1; r <= recipients; ++r) {
        const int n = counts.value(address(QStringLiteral("r%1").arg(r)));
        EXPECT_GE(n, 1) << "r" << r << " was skipped";
        // Only the recipient being sent when the process died gets it again, once for each such
        // kill (a run killed before it committed anything had the same one in flight).
        EXPECT_LE(n, 1 + inFlight.value(r)) << "r" << r << " got it more often than it was in flight at a kill";
        again += std::max(0, n - 1);
    }
    std::cout << again << " messages sent again" << std::endl;
    EXPECT_LE(again, killsDuringRun);
    const QVariantMap row = campaignRow(id);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), recipients);
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), recipients);
    QMap<QString, int> logged;
    for (const LogRow& r : logRows(id)) {
        if (r.type == QLatin1String("MailSend")) {
            EXPECT_FALSE(r.error) << r.text.toStdString();
            ++logged[r.text];
        }
    }
    EXPECT_EQ(logged.size(), recipients);
    for (auto it = logged.cbegin(); it != logged.cend(); ++it) {
        EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " has more than one log row";
    }
}
} // namespace
