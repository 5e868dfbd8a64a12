/*
 * Drives real campaign runs through the CampaignTest fixture and its test host to check how a run
 * stops and resumes: Pause, a removed grid row, Stop all, batch pauses, two runs at once, the IMAP
 * Sent copy, an SMTP server that vanishes and returns, a database write that is refused, and an
 * error record that cannot be written. Each test adds an account, a recipient list and a campaign,
 * may hook m_host->onProgress, runs the campaign, then reads back the stored campaign row, the log
 * rows, the host's grid row and what the test mail server received. Hooks change host state only
 * through m_host->inHostThread. A later run() of the same campaign id picks up from the stored
 * RecNo, which is how the resume cases are driven.
 */
#include "platform/db/DbError.h"
#include "platform/secrets/SecretStore.h"
#include "tests/campaigns/CampaignFixture.h"
#include "tests/common/MailServers.h"
#include "tests/foundation/SecretTestSupport.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <atomic>
#include <gtest/gtest.h>

namespace
{
// Shares the campaign fixture and adds only the check that nothing was lost or sent twice.
class SenderControlTest : public CampaignTest
{
protected:
    // Every recipient of the list got exactly one message.
    void expectEachOnce(int recipients)
    {
        // receivedCounts maps each delivered address to its number of messages: the size check
        // catches a missing or extra address, and the per-address check catches a resumed run that
        // sent someone a second time, which would show 2.
        const QMap<QString, int> counts = receivedCounts();
        EXPECT_EQ(counts.size(), recipients);
        for (auto it = counts.cbegin(); it != counts.cend(); ++it) {
            EXPECT_EQ(it.value(), 1) << it.key().toStdString();
        }
    }
};

TEST_F(SenderControlTest, PauseEndsTheRunAndStartResumesAfterIt)
{
    const int id = addCampaign(addAccount(), addRecipients(5));
    // r2's outcome is committed while r3 is on its way: the pause comes during r3's send, which
    // completes.
    m_host->onProgress = [&](const CampaignProgress& p) {
        // Only while the run is started, so the pause is asked once, at two completed; r3 is
        // already on its way then and still completes, which gives the 3 below.
        if (p.start && p.completed == 2) {
            m_host->inHostThread([&] { m_host->pause(id); });
        }
    };
    ASSERT_TRUE(run(id));
    QVariantMap row = campaignRow(id);
    // Completed and RecNo both 3: the stored position is past r3, so the next run starts at r4.
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 3);
    EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), 3);
    EXPECT_FALSE(row.value(QStringLiteral("Start")).toBool());
    EXPECT_TRUE(row.value(QStringLiteral("Pause")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("Finished")).toBool());
    // The grid row shows the paused state.
    EXPECT_TRUE(m_host->row(id).pause);
    EXPECT_FALSE(m_host->row(id).start);

    // Cleared so the resumed run is not touched and goes to the end of the list.
    m_host->onProgress = nullptr;
    // Resumes at r4 and sends r4 and r5; expectEachOnce(5) shows r1 to r3 were not sent again.
    ASSERT_TRUE(run(id));
    row = campaignRow(id);
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 5);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("Pause")).toBool());
    expectEachOnce(5);
}

TEST_F(SenderControlTest, CampaignWithoutGridRowPausesAtItsNextCheck)
{
    const int id = addCampaign(addAccount(), addRecipients(4));
    m_host->onProgress = [&](const CampaignProgress& p) {
        if (p.completed == 1) {
            // Once the grid row is gone, the run finds no row at its next check and pauses; r2,
            // already on its way, still completes, hence Completed 2.
            m_host->inHostThread([&] { m_host->removeRow(id); });
        }
    };
    ASSERT_TRUE(run(id));
    const QVariantMap row = campaignRow(id);
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 2) << "r2 was on its way";
    EXPECT_TRUE(row.value(QStringLiteral("Pause")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("Start")).toBool());
    EXPECT_FALSE(m_host->hasRow(id));
}

TEST_F(SenderControlTest, StopAllEndsEveryRunPausedAndCountsDown)
{
    // Two lists of 150 each, long enough that Stop all lands far from either end.
    const int first = addCampaign(addAccount(), addRecipients(150));
    const int second = addCampaign(addAccount(), addRecipients(150));
    std::atomic<int> sent{0};
    m_host->onProgress = [&](const CampaignProgress& p) {
        // Thread-local so each sender thread compares with its own previous completed count; a
        // report counts only when that thread's count rose, and the sixth rise across both runs
        // sets Stop all.
        static thread_local int before = 0;
        const int now = p.completed;
        if (now > before && ++sent == 6) {
            m_host->inHostThread([&] { m_host->setStopAll(true); });
        }
        before = now;
    };
    // Both runs are started without waiting, so they send side by side; waitForAll then waits for
    // both to end.
    m_host->start(context(), first);
    m_host->start(context(), second);
    ASSERT_TRUE(m_host->waitForAll());
    int completed = 0;
    for (const int id : {first, second}) {
        const QVariantMap row = campaignRow(id);
        EXPECT_FALSE(row.value(QStringLiteral("Start")).toBool());
        EXPECT_TRUE(row.value(QStringLiteral("Pause")).toBool());
        EXPECT_FALSE(row.value(QStringLiteral("Finished")).toBool());
        // RecNo equal to Completed: stopping skips no recipient, each run ends right after the
        // message it had in flight.
        EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), row.value(QStringLiteral("Completed")).toInt());
        completed += row.value(QStringLiteral("Completed")).toInt();
    }
    // The messages being sent when Stop came complete and are counted; the runs end there, far
    // from the end of their lists (the other thread goes on while Stop reaches the window).
    EXPECT_GE(completed, 6);
    // At least the six counted sends, and fewer than one list's 150 across both runs together.
    EXPECT_LT(completed, 150);
    // Every completed message arrived and no other did.
    EXPECT_EQ(received().size(), completed);
    // The running count rose to 1 and 2 as the runs started, then fell to 1 and 0 as each ended;
    // finishedCalls shows each run reported its end once although neither reached the end of its
    // list.
    EXPECT_EQ(m_host->runningHistory, (QList<int>{1, 2, 1, 0}));
    EXPECT_EQ(m_host->finishedCalls, 2);
}

TEST_F(SenderControlTest, BatchPauseOf100With30MinutesOver250Recipients)
{
    // After every 100 recipients the run pauses and sets ScheduleStart 30 minutes ahead; 250
    // recipients give stops at 100 and 200 and a finish at 250.
    const int id = addCampaign(addAccount({{QStringLiteral("PauseMessages"), 100}, {QStringLiteral("PauseTime"), 30}}),
                               addRecipients(250));
    for (const int expectedRecNo : {100, 200}) {
        // The due time must fall between the two stamps taken around the run, each moved by 30
        // minutes.
        const QDateTime before = QDateTime::currentDateTime();
        ASSERT_TRUE(run(id, 60000));
        const QDateTime after = QDateTime::currentDateTime();
        const QVariantMap row = campaignRow(id);
        EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), expectedRecNo);
        EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), expectedRecNo);
        EXPECT_FALSE(row.value(QStringLiteral("Start")).toBool());
        EXPECT_TRUE(row.value(QStringLiteral("Pause")).toBool());
        EXPECT_FALSE(row.value(QStringLiteral("Finished")).toBool());
        const QDateTime due = row.value(QStringLiteral("ScheduleStart")).toDateTime();
        // One second of slack on each side of the 1800-second shift.
        EXPECT_GE(due, before.addSecs(30 * 60 - 1)) << due.toString(Qt::ISODate).toStdString();
        EXPECT_LE(due, after.addSecs(30 * 60 + 1)) << due.toString(Qt::ISODate).toStdString();
    }
    // The third run covers 201 to 250 and ends with its list, so it finishes instead of pausing
    // and clears ScheduleStart.
    ASSERT_TRUE(run(id, 60000));
    const QVariantMap row = campaignRow(id);
    EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), 250);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_TRUE(row.value(QStringLiteral("ScheduleStart")).isNull());
    expectEachOnce(250);
}

TEST_F(SenderControlTest, BatchEndingAtTheEndOfTheListFinishesAndPauseTimeZeroIsDueAtOnce)
{
    // Skipped and failed recipients count in the batch too.
    const int id = addCampaign(
        addAccount({{QStringLiteral("PauseMessages"), 2}, {QStringLiteral("PauseTime"), 0}}),
        addSqliteList(
            {QStringLiteral("Email")},
            {{address(QStringLiteral("r1"))}, {QString()}, {QStringLiteral("nada")}, {address(QStringLiteral("r4"))}}));
    // First batch of two: r1 is sent and the empty value is skipped, so RecNo is 2 although only
    // one message went out.
    ASSERT_TRUE(run(id));
    QVariantMap row = campaignRow(id);
    EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), 2);
    // PauseTime 0 makes the batch due at once, never later than now.
    EXPECT_LE(row.value(QStringLiteral("ScheduleStart")).toDateTime(), QDateTime::currentDateTime());
    EXPECT_TRUE(row.value(QStringLiteral("Pause")).toBool());
    // Second batch: "nada" fails and r4 is sent; it ends at the end of the list, so the run
    // finishes rather than pausing: Completed 2 (r1, r4), Failed 1.
    ASSERT_TRUE(run(id));
    row = campaignRow(id);
    EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), 4);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_TRUE(row.value(QStringLiteral("ScheduleStart")).isNull());
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 2);
    EXPECT_EQ(row.value(QStringLiteral("Failed")).toInt(), 1);
}

TEST_F(SenderControlTest, TwoCampaignsAtOnceKeepTheirOwnCountersAndRows)
{
    const int first = addCampaign(addAccount(), addRecipients(60));
    QList<QStringList> others;
    // The second list uses o-prefixed addresses so each campaign's MailSend rows can be told from
    // the other's.
    for (int i = 1; i <= 40; ++i) {
        others.append({address(QStringLiteral("o%1").arg(i))});
    }
    const int second = addCampaign(addAccount(), addSqliteList({QStringLiteral("Email")}, others));
    m_host->start(context(), first);
    m_host->start(context(), second);
    ASSERT_TRUE(m_host->waitForAll());
    for (const auto& [id, n] : {std::pair{first, 60}, std::pair{second, 40}}) {
        const QVariantMap row = campaignRow(id);
        EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), n);
        EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
        const QList<LogRow> rows = logRows(id);
        // One MailSend row per recipient plus four rows that are not about a recipient.
        EXPECT_EQ(rows.size(), n + 4);
        const QString prefix = id == first ? QStringLiteral("r") : QStringLiteral("o");
        for (const LogRow& r : rows) {
            if (r.type == QLatin1String("MailSend")) {
                // Each campaign logs only addresses from its own list, so the two runs do not mix
                // their rows.
                EXPECT_TRUE(r.text.startsWith(prefix)) << r.text.toStdString();
            }
        }
    }
    // 60 plus 40 addresses, each delivered once.
    expectEachOnce(100);
}

TEST_F(SenderControlTest, SentMessagesAreCopiedToTheImapSentFolder)
{
    // Dovecot offers STARTTLS with the test servers' private authority.
    const EnvOverride trust("SSL_CERT_FILE", QFile::encodeName(mailservers::servers().caFile));
    // A separate mailbox user per account, so each Sent folder holds only the copies of its own
    // campaign.
    const mailservers::MailboxUser imapUser = mailservers::newMailboxUser();
    const mailservers::MailboxUser popUser = mailservers::newMailboxUser();
    const auto account = [&](const QString& type, const mailservers::MailboxUser& user) {
        // Both accounts point at the IMAP server's port; only AccountType differs, so the
        // difference in Sent copies comes from the type alone.
        return addAccount({{QStringLiteral("AccountType"), type},
                           {QStringLiteral("POP3Server"), QStringLiteral("127.0.0.1")},
                           {QStringLiteral("POP3Port"), mailservers::servers().imap},
                           {QStringLiteral("POP3UserName"), user.name},
                           {QStringLiteral("POP3Password"), SecretStore::put(user.password)},
                           {QStringLiteral("ImapSentBox"), QStringLiteral("Sent")}});
    };
    // The same list for both campaigns: r1 and r3 are sent and refuse2 is not, hence two copies
    // expected in the IMAP user's Sent folder.
    const int list = addSqliteList(
        {QStringLiteral("Email")},
        {{address(QStringLiteral("r1"))}, {address(QStringLiteral("refuse2"))}, {address(QStringLiteral("r3"))}});
    ASSERT_TRUE(run(addCampaign(account(QStringLiteral("IMAP"), imapUser), list)));
    ASSERT_TRUE(run(addCampaign(account(QStringLiteral("POP3"), popUser), list)));
    // Only the messages sent, and only for an account read over IMAP.
    EXPECT_EQ(mailservers::messageCount(imapUser, QStringLiteral("Sent")), 2);
    EXPECT_EQ(mailservers::messageCount(popUser, QStringLiteral("Sent")), 0);
}

// A server gone in the middle of the run: the recipients it could not take are put aside, tried
// again after the others, and sent once it is back; none counts as failed.
TEST_F(SenderControlTest, SmtpServerStoppedDuringTheRunTheRefusedAreTriedAgainAfterTheOthers)
{
    // Its own SMTP server on a free port, so the test can kill and restart it without touching
    // mailservers::servers().
    const int port = mailservers::freePort();
    std::unique_ptr<QProcess> server = mailservers::startSmtpServer(port);
    ASSERT_TRUE(server);
    const int id = addCampaign(addAccount({{QStringLiteral("SMTPPort"), port}}), addRecipients(12));
    m_host->onProgress = [&](const CampaignProgress& p) {
        // Killed once r3 is both completed and committed as the position; the reset makes this
        // branch fire once.
        if (p.completed == 3 && p.recNo == 3 && server) {
            m_host->inHostThread([&] {
                server->kill();
                server->waitForFinished();
                server.reset();
            });
        } else if (p.recNo == 12 && !server) {
            m_host->inHostThread([&] { server = mailservers::startSmtpServer(port); });
        }
    };
    ASSERT_TRUE(run(id, 60000));
    // The server was restarted, so the retry branch did run.
    ASSERT_TRUE(server);
    const QVariantMap row = campaignRow(id);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 12);
    EXPECT_EQ(row.value(QStringLiteral("Failed")).toInt(), 0);
    expectEachOnce(12);
    QStringList retried;
    QStringList sentOrder;
    for (const LogRow& r : logRows(id)) {
        if (r.type == QLatin1String("MailRetry")) {
            // The part of a MailRetry text before the first colon is the recipient's address.
            retried.append(r.text.section(QLatin1Char(':'), 0, 0));
        } else if (r.type == QLatin1String("MailSend")) {
            EXPECT_FALSE(r.error) << r.text.toStdString();
            sentOrder.append(r.text);
        }
    }
    QStringList expectedRetried;
    // r4 to r12, the nine recipients sent while the server was down, in list order.
    for (int i = 4; i <= 12; ++i) {
        expectedRetried.append(address(QStringLiteral("r%1").arg(i)));
    }
    EXPECT_EQ(retried, expectedRetried);
    EXPECT_EQ(sentOrder.mid(3), expectedRetried) << "after the first three, in the order they were put aside";
    // The retry table is empty once every put-aside recipient went through.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_RETRY")).toInt(), 0);
    // Stops the server this test started.
    server->kill();
    server->waitForFinished();
}

// A write the database refuses (a trigger stands in for a full disk here; the full disk itself is
// WriteFailureTest): the run ends paused, the window is told why, nothing of the recipient is lost,
// and the next Start writes it first and goes on after it without sending it again.
TEST_F(SenderControlTest, AWriteThatFailsPausesTheRunKeepsItsRowsAndStartGoesOnWithoutResending)
{
    const QString r1 = address(QStringLiteral("r1"));
    const QString r3 = address(QStringLiteral("r3"));
    const QString r4 = address(QStringLiteral("r4"));
    // List: r1, an empty value, r3, r4.
    const int id = addCampaign(addAccount(), addSqliteList({QStringLiteral("Email")}, {{r1}, {QString()}, {r3}, {r4}}));
    // Any insert of r3's log row aborts with the message the database gives on a full disk, so the
    // write that would record r3 fails.
    m_db.execute(QStringLiteral("CREATE TRIGGER refuse_r3 BEFORE INSERT ON MAILINGS_LOG WHEN NEW.LogText = '%1' "
                                "BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
                     .arg(r3));
    ASSERT_TRUE(run(id));
    QVariantMap row = campaignRow(id);
    // r1 and the skipped empty value were committed; r3's position was not, although r3 was
    // delivered (checked below).
    EXPECT_EQ(committedRecNo(id), 2) << "r3's commit did not happen";
    // Read straight from MAILINGS_RUN: only r1 is counted as completed there.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT Completed FROM MAILINGS_RUN WHERE ID_MAILINGS = ?"), {id}).toInt(), 1);
    EXPECT_TRUE(row.value(QStringLiteral("Start")).toBool()) << "the paused state could not be written either";
    EXPECT_EQ(receivedCounts(), (QMap<QString, int>{{r1, 1}, {r3, 1}}));
    // The window is told once, with the database's own message in the text.
    const auto told = m_host->eventsOf(QStringLiteral("WriteFailed"));
    ASSERT_EQ(told.size(), 1);
    EXPECT_TRUE(told.at(0).logText.contains(QStringLiteral("database or disk is full"))) << told.at(0).logText.toStdString();
    // The grid row shows it paused, and what could not be written waits in memory.
    EXPECT_FALSE(m_host->row(id).start);
    EXPECT_TRUE(m_host->row(id).pause);
    // What could not be written waits in memory: position 3, two completed, paused, with r3's
    // MailSend row first among the pending log rows.
    const PendingWrites unwritten = m_host->unwritten(id);
    ASSERT_TRUE(unwritten.state.has_value());
    EXPECT_EQ(unwritten.state->recNo, 3);
    EXPECT_EQ(unwritten.state->completed, 2);
    EXPECT_FALSE(unwritten.state->start);
    EXPECT_TRUE(unwritten.state->pause);
    EXPECT_EQ(unwritten.logRows.first().text, r3);

    m_db.execute(QStringLiteral("DROP TRIGGER refuse_r3"));
    // With the trigger gone, the next run writes the pending rows first, then sends only r4.
    ASSERT_TRUE(run(id));
    row = campaignRow(id);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), 4);
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 3);
    expectEachOnce(3);
    EXPECT_TRUE(m_host->unwritten(id).isEmpty());
    QStringList sent;
    for (const LogRow& r : logRows(id)) {
        if (r.type == QLatin1String("MailSend")) {
            sent.append(r.text);
        }
    }
    // r3 is logged once and in list order, and expectEachOnce(3) shows it was not sent again.
    EXPECT_EQ(sent, (QStringList{r1, r3, r4}));
}

// Writing the failed send's record to error.txt fails (a folder has that name): the recipient is
// counted all the same and the run goes on.
TEST_F(SenderControlTest, ErrorWhileRecordingAFailedSendIsDroppedAndTheRunGoesOn)
{
    // A directory named error.txt in the data folder, so the failed send's record cannot be
    // written as a file.
    ASSERT_TRUE(QDir(m_dir.path()).mkpath(QStringLiteral("error.txt")));
    const QString refused = address(QStringLiteral("refuse1"));
    const int id = addCampaign(
        addAccount(), addSqliteList({QStringLiteral("Email")}, {{refused}, {address(QStringLiteral("r2"))}}));
    ASSERT_TRUE(run(id));
    const QVariantMap row = campaignRow(id);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    // The refused address is still counted failed and r2 still sent, so the run finished.
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 1);
    EXPECT_EQ(row.value(QStringLiteral("Failed")).toInt(), 1);
    expectEachOnce(1);
}
} // namespace
