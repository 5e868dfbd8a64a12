// POP3 and IMAP servers that misbehave on purpose (tests/scripts/hostile_mail_server.py): a
// message that never ends, one larger than the limit, a server that falls silent half-way and
// one that sends slowly but steadily.
#include "platform/mail/Imap.h"
#include "platform/mail/MailGlobal.h"
#include "platform/mail/MailMan.h"
#include "tests/common/HostileMailServer.h"

#include <QElapsedTimer>
#include <gtest/gtest.h>

namespace
{
class HostileServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mailGlobalInit();
    }
    void TearDown() override
    {
        m_server.stop();
    }

    void pop3(MailMan& mail, const QStringList& arguments)
    {
        m_server =
            HostileMailServer::start(QStringList{QStringLiteral("--protocol"), QStringLiteral("pop3")} + arguments);
        ASSERT_GT(m_server.port, 0);
        mail.setMailHost(QStringLiteral("127.0.0.1"));
        mail.setMailPort(m_server.port);
        mail.setPopUsername(QStringLiteral("buzon@example.org"));
        mail.setPopPassword(QStringLiteral("x"));
        mail.setTimeoutSeconds(2);
    }

    HostileMailServer m_server;
};

struct OverLimitCase
{
    const char* name;
    const char* mode;
};

class Pop3OverLimit : public HostileServer, public ::testing::WithParamInterface<OverLimitCase>
{
};

TEST_P(Pop3OverLimit, MessageIsNamedLeftOutAndTheOthersAreRead)
{
    MailMan mail;
    ASSERT_NO_FATAL_FAILURE(pop3(mail,
                                 {QStringLiteral("--mode"),
                                  QString::fromLatin1(GetParam().mode),
                                  QStringLiteral("--size"),
                                  QString::number(3 * 1024 * 1024)}));
    mail.setMaxMessageBytes(1024 * 1024);
    QElapsedTimer timer;
    timer.start();
    const auto bundle = mail.copyMail();
    ASSERT_TRUE(bundle) << mail.lastErrorText().toStdString();
    EXPECT_LT(timer.elapsed(), 20000);
    ASSERT_EQ(bundle->messageCount(), 3);
    EXPECT_TRUE(bundle->getEmail(0).contains("Mensaje 1"));
    EXPECT_TRUE(bundle->getEmail(2).contains("Mensaje 3"));
    EXPECT_TRUE(bundle->getEmail(1).isEmpty());
    EXPECT_TRUE(bundle->error(1).contains(QStringLiteral("Message 2 "))) << bundle->error(1).toStdString();
    EXPECT_TRUE(bundle->error(1).contains(QStringLiteral("1 MB"))) << bundle->error(1).toStdString();
    EXPECT_TRUE(bundle->error(0).isEmpty());
    EXPECT_TRUE(bundle->error(2).isEmpty());
    // The session goes on: the messages read can be deleted and the session ends cleanly.
    EXPECT_TRUE(mail.deleteEmail(*bundle, 2)) << mail.lastErrorText().toStdString();
    EXPECT_TRUE(mail.pop3EndSession()) << mail.lastErrorText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         Pop3OverLimit,
                         ::testing::Values(OverLimitCase{"announcedInTheListing", "large"},
                                           OverLimitCase{"neverEnds", "endless"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(HostileServer, Pop3ServerFallingSilentFailsInBoundedTimeNamingTheMessage)
{
    MailMan mail;
    ASSERT_NO_FATAL_FAILURE(pop3(mail, {QStringLiteral("--mode"), QStringLiteral("stall")}));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(mail.copyMail());
    EXPECT_LT(timer.elapsed(), 15000);
    const QString text = mail.lastErrorText();
    EXPECT_TRUE(text.contains(QStringLiteral("did not answer within 2 seconds"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("Message 2 could not be read"))) << text.toStdString();
}

TEST_F(HostileServer, Pop3TransferLongerThanTheTimeoutSucceedsWhileItMakesProgress)
{
    // 600 KB at 200 KB a second: three seconds, with a timeout of one second of silence.
    MailMan mail;
    ASSERT_NO_FATAL_FAILURE(pop3(mail,
                                 {QStringLiteral("--mode"),
                                  QStringLiteral("slow"),
                                  QStringLiteral("--size"),
                                  QString::number(600 * 1024),
                                  QStringLiteral("--rate"),
                                  QString::number(200 * 1024)}));
    mail.setTimeoutSeconds(1);
    QElapsedTimer timer;
    timer.start();
    const auto bundle = mail.copyMail();
    ASSERT_TRUE(bundle) << mail.lastErrorText().toStdString();
    EXPECT_GT(timer.elapsed(), 2000);
    ASSERT_EQ(bundle->messageCount(), 3);
    EXPECT_GE(bundle->getEmail(1).size(), 600 * 1024);
}

TEST_F(HostileServer, ImapTransferLongerThanTheTimeoutSucceedsWhileItMakesProgress)
{
    m_server = HostileMailServer::start({QStringLiteral("--protocol"),
                                         QStringLiteral("imap"),
                                         QStringLiteral("--mode"),
                                         QStringLiteral("slow"),
                                         QStringLiteral("--size"),
                                         QString::number(600 * 1024),
                                         QStringLiteral("--rate"),
                                         QString::number(200 * 1024)});
    ASSERT_GT(m_server.port, 0);
    Imap imap;
    imap.setPort(m_server.port);
    imap.setTimeoutSeconds(1);
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1"))) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.login(QStringLiteral("buzon@example.org"), QStringLiteral("x")))
        << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("INBOX"))) << imap.lastErrorText().toStdString();
    MessageSet set;
    set.ids = {2};
    QElapsedTimer timer;
    timer.start();
    const auto bundle = imap.fetchBundle(set);
    ASSERT_TRUE(bundle) << imap.lastErrorText().toStdString();
    EXPECT_GT(timer.elapsed(), 2000);
    EXPECT_EQ(bundle->getEmail(0).size(), 600 * 1024);
}

TEST_F(HostileServer, ImapServerThatNeverAnswersTheFetchFailsInBoundedTime)
{
    m_server = HostileMailServer::start(
        {QStringLiteral("--protocol"), QStringLiteral("imap"), QStringLiteral("--mode"), QStringLiteral("mute")});
    ASSERT_GT(m_server.port, 0);
    Imap imap;
    imap.setPort(m_server.port);
    imap.setTimeoutSeconds(2);
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1"))) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.login(QStringLiteral("buzon@example.org"), QStringLiteral("x")))
        << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("INBOX"))) << imap.lastErrorText().toStdString();
    MessageSet set;
    set.ids = {2};
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(imap.fetchBundle(set));
    EXPECT_LT(timer.elapsed(), 15000);
    EXPECT_TRUE(imap.lastErrorText().contains(QStringLiteral("did not answer within 2 seconds")))
        << imap.lastErrorText().toStdString();
}

TEST_F(HostileServer, ImapMessageOverTheLimitIsLeftOutAndTheNextIsRead)
{
    m_server = HostileMailServer::start({QStringLiteral("--protocol"),
                                         QStringLiteral("imap"),
                                         QStringLiteral("--mode"),
                                         QStringLiteral("large"),
                                         QStringLiteral("--size"),
                                         QString::number(3 * 1024 * 1024)});
    ASSERT_GT(m_server.port, 0);
    Imap imap;
    imap.setPort(m_server.port);
    imap.setTimeoutSeconds(2);
    imap.setMaxMessageBytes(512 * 1024);
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1"))) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.login(QStringLiteral("buzon@example.org"), QStringLiteral("x")))
        << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("INBOX"))) << imap.lastErrorText().toStdString();
    MessageSet set;
    set.ids = {1, 2, 3};
    const auto bundle = imap.fetchBundle(set);
    ASSERT_TRUE(bundle) << imap.lastErrorText().toStdString();
    ASSERT_EQ(bundle->messageCount(), 3);
    EXPECT_TRUE(bundle->getEmail(0).contains("Mensaje 1"));
    EXPECT_TRUE(bundle->error(1).contains(QStringLiteral("UID 2"))) << bundle->error(1).toStdString();
    EXPECT_TRUE(bundle->getEmail(2).contains("Mensaje 3"));
}
} // namespace
