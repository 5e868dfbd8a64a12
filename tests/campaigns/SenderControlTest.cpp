#include "platform/db/DbError.h"
#include "platform/secrets/SecretStore.h"
#include "tests/campaigns/CampaignFixture.h"
#include "tests/common/MailServers.h"
#include "tests/foundation/SecretTestSupport.h"

#include <QDateTime>
#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace
{
class SenderControlTest : public CampaignTest
{
protected:
    int sentEvents() const
    {
        int n = 0;
        for (const auto& e : m_host->events) {
            n += e.logType == QLatin1String("MailSend") && !e.error;
        }
        return n;
    }
    // Every recipient of the list got exactly one message.
    void expectEachOnce(int recipients)
    {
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
    m_host->onEvent = [&](const TestSenderHost::Event& e) {
        if (e.logType == QLatin1String("MailSend") && e.logText == address(QStringLiteral("r2"))) {
            m_host->pause(id);
        }
    };
    ASSERT_TRUE(run(id));
    QVariantMap row = campaignRow(id);
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 2);
    EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), 2);
    EXPECT_FALSE(row.value(QStringLiteral("Start")).toBool());
    EXPECT_TRUE(row.value(QStringLiteral("Pause")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("Finished")).toBool());
    // The grid row shows the paused state.
    EXPECT_TRUE(m_host->row(id).pause);
    EXPECT_FALSE(m_host->row(id).start);

    m_host->onEvent = nullptr;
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
    m_host->onEvent = [&](const TestSenderHost::Event& e) {
        if (e.logType == QLatin1String("MailSend")) {
            m_host->removeRow(id);
        }
    };
    ASSERT_TRUE(run(id));
    const QVariantMap row = campaignRow(id);
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 1);
    EXPECT_TRUE(row.value(QStringLiteral("Pause")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("Start")).toBool());
    EXPECT_FALSE(m_host->hasRow(id));
}

TEST_F(SenderControlTest, StopAllEndsEveryRunPausedAndCountsDown)
{
    const int first = addCampaign(addAccount(), addRecipients(150));
    const int second = addCampaign(addAccount(), addRecipients(150));
    m_host->onEvent = [&](const TestSenderHost::Event&) {
        if (sentEvents() == 6) {
            m_host->setStopAll(true);
        }
    };
    m_host->start(context(), first);
    m_host->start(context(), second);
    ASSERT_TRUE(m_host->waitForAll());
    int completed = 0;
    for (const int id : {first, second}) {
        const QVariantMap row = campaignRow(id);
        EXPECT_FALSE(row.value(QStringLiteral("Start")).toBool());
        EXPECT_TRUE(row.value(QStringLiteral("Pause")).toBool());
        EXPECT_FALSE(row.value(QStringLiteral("Finished")).toBool());
        EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), row.value(QStringLiteral("Completed")).toInt());
        completed += row.value(QStringLiteral("Completed")).toInt();
    }
    // The messages being sent when Stop came complete; nothing starts after the next check.
    EXPECT_GE(completed, 6);
    EXPECT_LE(completed, 8);
    EXPECT_EQ(received().size(), completed);
    EXPECT_EQ(m_host->runningHistory, (QList<int>{1, 2, 1, 0}));
    EXPECT_EQ(m_host->finishedCalls, 2);
}

TEST_F(SenderControlTest, BatchPauseOf100With30MinutesOver250Recipients)
{
    const int id = addCampaign(addAccount({{QStringLiteral("PauseMessages"), 100}, {QStringLiteral("PauseTime"), 30}}),
                               addRecipients(250));
    for (const int expectedRecNo : {100, 200}) {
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
        EXPECT_GE(due, before.addSecs(30 * 60 - 1)) << due.toString(Qt::ISODate).toStdString();
        EXPECT_LE(due, after.addSecs(30 * 60 + 1)) << due.toString(Qt::ISODate).toStdString();
    }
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
    ASSERT_TRUE(run(id));
    QVariantMap row = campaignRow(id);
    EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), 2);
    EXPECT_LE(row.value(QStringLiteral("ScheduleStart")).toDateTime(), QDateTime::currentDateTime());
    EXPECT_TRUE(row.value(QStringLiteral("Pause")).toBool());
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
        EXPECT_EQ(rows.size(), n + 4);
        const QString prefix = id == first ? QStringLiteral("r") : QStringLiteral("o");
        for (const LogRow& r : rows) {
            if (r.type == QLatin1String("MailSend")) {
                EXPECT_TRUE(r.text.startsWith(prefix)) << r.text.toStdString();
            }
        }
    }
    expectEachOnce(100);
}

TEST_F(SenderControlTest, SentMessagesAreCopiedToTheImapSentFolder)
{
    // Dovecot offers STARTTLS with the test servers' private authority.
    const EnvOverride trust("SSL_CERT_FILE", QFile::encodeName(mailservers::servers().caFile));
    const mailservers::MailboxUser imapUser = mailservers::newMailboxUser();
    const mailservers::MailboxUser popUser = mailservers::newMailboxUser();
    const auto account = [&](const QString& type, const mailservers::MailboxUser& user) {
        return addAccount({{QStringLiteral("AccountType"), type},
                           {QStringLiteral("POP3Server"), QStringLiteral("127.0.0.1")},
                           {QStringLiteral("POP3Port"), mailservers::servers().imap},
                           {QStringLiteral("POP3UserName"), user.name},
                           {QStringLiteral("POP3Password"), SecretStore::put(user.password)},
                           {QStringLiteral("ImapSentBox"), QStringLiteral("Sent")}});
    };
    const int list = addSqliteList(
        {QStringLiteral("Email")},
        {{address(QStringLiteral("r1"))}, {address(QStringLiteral("refuse2"))}, {address(QStringLiteral("r3"))}});
    ASSERT_TRUE(run(addCampaign(account(QStringLiteral("IMAP"), imapUser), list)));
    ASSERT_TRUE(run(addCampaign(account(QStringLiteral("POP3"), popUser), list)));
    // Only the messages sent, and only for an account read over IMAP.
    EXPECT_EQ(mailservers::messageCount(imapUser, QStringLiteral("Sent")), 2);
    EXPECT_EQ(mailservers::messageCount(popUser, QStringLiteral("Sent")), 0);
}

TEST_F(SenderControlTest, SmtpServerStoppedDuringTheRunFailuresAreLoggedAndTheRunGoesOn)
{
    const int port = mailservers::freePort();
    std::unique_ptr<QProcess> server = mailservers::startSmtpServer(port);
    ASSERT_TRUE(server);
    const int id = addCampaign(addAccount({{QStringLiteral("SMTPPort"), port}}), addRecipients(12));
    int failures = 0;
    m_host->onEvent = [&](const TestSenderHost::Event& e) {
        if (e.logType != QLatin1String("MailSend")) {
            return;
        }
        if (!e.error && sentEvents() == 3 && server) {
            server->kill();
            server->waitForFinished();
            server.reset();
        } else if (e.error && ++failures == 3) {
            server = mailservers::startSmtpServer(port);
            ASSERT_TRUE(server);
        }
    };
    ASSERT_TRUE(run(id, 60000));
    const QVariantMap row = campaignRow(id);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt() + row.value(QStringLiteral("Failed")).toInt(), 12);
    EXPECT_EQ(row.value(QStringLiteral("Failed")).toInt(), 3);
    EXPECT_EQ(received().size(), 9);
    int errorRows = 0;
    for (const LogRow& r : logRows(id)) {
        errorRows += r.type == QLatin1String("MailSendError") && !r.text.isEmpty();
    }
    EXPECT_EQ(errorRows, 3);
    if (server) {
        server->kill();
        server->waitForFinished();
    }
}

TEST_F(SenderControlTest, ErrorOutsideASendEndsTheRunPausedWithTheErrorLogged)
{
    const int id =
        addCampaign(addAccount(),
                    addSqliteList({QStringLiteral("Email")},
                                  {{address(QStringLiteral("r1"))}, {QString()}, {address(QStringLiteral("r3"))}}));
    m_host->onEvent = [&](const TestSenderHost::Event& e) {
        if (e.logType == QLatin1String("Skip")) {
            throw DbError(QStringLiteral("disk I/O error"));
        }
    };
    ASSERT_TRUE(run(id));
    QVariantMap row = campaignRow(id);
    EXPECT_FALSE(row.value(QStringLiteral("Start")).toBool());
    EXPECT_TRUE(row.value(QStringLiteral("Pause")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), 1);
    EXPECT_EQ(logRows(id),
              (QList<LogRow>{{QStringLiteral("SMTPServer"), QStringLiteral("Estableciendo conexión.."), false},
                             {QStringLiteral("SMTPServer"), QStringLiteral("Conexión establecida."), false},
                             {QStringLiteral("MailSend"), address(QStringLiteral("r1")), false},
                             {QStringLiteral("SMTPServer"), QStringLiteral("disk I/O error"), true},
                             {QStringLiteral("SMTPServer"), QStringLiteral("Cerrando conexiones.."), false},
                             {QStringLiteral("SMTPServer"), QStringLiteral("Tarea finalizada."), false}}));
    EXPECT_TRUE(m_host->row(id).pause);
    EXPECT_EQ(m_host->finishedCalls, 1);

    // Started again, it goes on from the recipient it stopped at.
    m_host->onEvent = nullptr;
    ASSERT_TRUE(run(id));
    row = campaignRow(id);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 2);
    expectEachOnce(2);
}

TEST_F(SenderControlTest, ErrorWhileReportingASendIsDroppedAndTheRunGoesOn)
{
    const int id = addCampaign(addAccount(), addRecipients(3));
    m_host->onEvent = [&](const TestSenderHost::Event& e) {
        if (e.logType == QLatin1String("MailSend") && e.logText == address(QStringLiteral("r1"))) {
            throw DbError(QStringLiteral("database is locked"));
        }
    };
    ASSERT_TRUE(run(id));
    const QVariantMap row = campaignRow(id);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 3);
    expectEachOnce(3);
}
} // namespace
