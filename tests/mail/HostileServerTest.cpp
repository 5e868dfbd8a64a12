// POP3 and IMAP servers that misbehave on purpose (tests/scripts/hostile_mail_server.py): a
// message that never ends, one larger than the limit, a server that falls silent half-way, one
// that sends slowly but steadily and one that sends a line now and then for ever.
#include "platform/mail/Imap.h"
#include "platform/mail/MailGlobal.h"
#include "platform/mail/MailMan.h"
#include "tests/common/ScriptedServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
// The client's timeout where the server is to answer promptly: long enough that a busy machine
// never makes a prompt answer look like silence.
constexpr int promptSeconds = 5;
// Slow transfers: the server sends every 50 ms, at a rate that makes the transfer last three
// times this timeout.
constexpr int progressSeconds = 2;
// 600 KiB divided by three times the timeout: 614400 / 6 = 102400 per second. At that rate the
// 614400-byte message takes about 6 seconds, three times progressSeconds.
const QString slowRate = QString::number(600 * 1024 / (3 * progressSeconds));

// The fixture every test here shares. It holds the scripted server in m_server for the whole test,
// plus a temporary directory where the dripping server leaves its mark. It also points a POP3 or
// IMAP client at that server.
class HostileServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The global mail setup runs before any client is built in a test.
        mailGlobalInit();
    }
    void pop3(MailMan& mail, const QStringList& arguments)
    {
        // The protocol flag always comes first, and the test's own flags follow it.
        m_server = hostileMailServer(QStringList{QStringLiteral("--protocol"), QStringLiteral("pop3")} + arguments);
        // A zero port stops the test before any client is configured.
        ASSERT_GT(m_server.port(), 0);
        mail.setMailHost(QStringLiteral("127.0.0.1"));
        mail.setMailPort(m_server.port());
        mail.setPopUsername(QStringLiteral("buzon@example.org"));
        mail.setPopPassword(QStringLiteral("x"));
        // Tests that need a shorter silence timeout set it after this call, as the POP3
        // slow-transfer test does.
        mail.setTimeoutSeconds(promptSeconds);
    }

    // Reads message 2 of a server whose message 2 never ends (one line every half second), under
    // the limits given; true when the read failed, with the reason in *error.
    bool readsDrippingMessage(const QString& protocol, const MailTimeLimits& limits, QString* error)
    {
        // Each call replaces any server the fixture holds. The mark path tells the server where to
        // signal that dripping has begun.
        m_server = drippingMailServer(protocol, dripMark());
        // Without a server there is nothing to read. Returning false, with "no server" as the
        // reason, makes the calling test's expectation fail and show why.
        if (m_server.port() == 0) {
            *error = QStringLiteral("no server");
            return false;
        }
        if (protocol == QStringLiteral("pop3")) {
            MailMan mail;
            mail.setMailHost(QStringLiteral("127.0.0.1"));
            mail.setMailPort(m_server.port());
            mail.setPopUsername(QStringLiteral("buzon@example.org"));
            mail.setPopPassword(QStringLiteral("x"));
            // The 60-second silence timeout is far above the half-second drip interval, so only
            // limits can end the read, and the tests check that it ends in under 60 s.
            mail.setTimeoutSeconds(60);
            mail.setPopTimeLimits(limits);
            // copyMail returns a bundle pointer, and only a null result counts as a failed read
            // here.
            const bool read = static_cast<bool>(mail.copyMail());
            *error = mail.lastErrorText();
            return !read;
        }
        // The IMAP path examines INBOX instead of selecting it and fetches only message 2, the one
        // that drips. Each step runs only if the previous one succeeded, and the error text is
        // taken from whichever step stopped.
        Imap imap;
        imap.setPort(m_server.port());
        imap.setTimeoutSeconds(60);
        imap.setTimeLimits(limits);
        MessageSet set;
        set.ids = {2};
        const bool read = imap.connect(QStringLiteral("127.0.0.1")) &&
                          imap.login(QStringLiteral("buzon@example.org"), QStringLiteral("x")) &&
                          imap.examineMailbox(QStringLiteral("INBOX")) && imap.fetchBundle(set);
        *error = imap.lastErrorText();
        return !read;
    }

    // Created by the server once the message starts dripping.
    QString dripMark() const
    {
        // The path is in the fixture's own temporary directory, so each test has its own mark
        // file.
        return m_dir.filePath(QStringLiteral("dripping"));
    }

    // It is declared before m_server, so the server is destroyed first and the directory after it.
    QTemporaryDir m_dir;
    ScriptedServer m_server;
};

// The parameter for Pop3OverLimit: name becomes the test-name suffix, and mode is passed to the
// server's --mode flag.
struct OverLimitCase
{
    const char* name;
    const char* mode;
};

class Pop3OverLimit : public HostileServer, public ::testing::WithParamInterface<OverLimitCase>
{
};

// The server gives message 2 a size of 3 MiB (3145728 bytes) and the client allows 1 MiB
// (1048576). In both modes the client must skip only message 2, read messages 1 and 3, and keep
// the session usable.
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
    // The read has to end well before a minute even in the mode where message 2 never ends.
    EXPECT_LT(timer.elapsed(), 60000);
    ASSERT_EQ(bundle->messageCount(), 3);
    EXPECT_TRUE(bundle->getEmail(0).contains("Mensaje 1"));
    EXPECT_TRUE(bundle->getEmail(2).contains("Mensaje 3"));
    // Index 1 is message 2. Its slot stays in the bundle, empty, with the reason in error(1), so
    // positions keep matching message numbers.
    EXPECT_TRUE(bundle->getEmail(1).isEmpty());
    EXPECT_TRUE(bundle->error(1).contains(QStringLiteral("El mensaje 2 "))) << bundle->error(1).toStdString();
    // The 1048576-byte limit set above appears in the reason as 1 MB.
    EXPECT_TRUE(bundle->error(1).contains(QStringLiteral("1 MB"))) << bundle->error(1).toStdString();
    EXPECT_TRUE(bundle->error(0).isEmpty());
    EXPECT_TRUE(bundle->error(2).isEmpty());
    // The session goes on: the messages read can be deleted and the session ends cleanly.
    EXPECT_TRUE(mail.deleteEmail(*bundle, 2)) << mail.lastErrorText().toStdString();
    EXPECT_TRUE(mail.pop3EndSession()) << mail.lastErrorText().toStdString();
}

// The lambda returns the case name, so the two instances show up by name and not by index.
INSTANTIATE_TEST_SUITE_P(Cases,
                         Pop3OverLimit,
                         ::testing::Values(OverLimitCase{"announcedInTheListing", "large"},
                                           OverLimitCase{"neverEnds", "endless"}),
                         [](const auto& info) { return std::string(info.param.name); });

// In stall mode the server goes quiet part-way through. With the 5-second prompt timeout the read
// must fail, and its error must give the timeout in seconds and name message 2 as the one left
// unread.
TEST_F(HostileServer, Pop3ServerFallingSilentFailsInBoundedTimeNamingTheMessage)
{
    MailMan mail;
    ASSERT_NO_FATAL_FAILURE(pop3(mail, {QStringLiteral("--mode"), QStringLiteral("stall")}));
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(mail.copyMail());
    EXPECT_LT(timer.elapsed(), 60000);
    const QString text = mail.lastErrorText();
    EXPECT_TRUE(text.contains(QStringLiteral("no ha respondido en %1 segundos").arg(promptSeconds)))
        << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("No se ha podido leer el mensaje 2"))) << text.toStdString();
}

TEST_F(HostileServer, Pop3TransferLongerThanTheTimeoutSucceedsWhileItMakesProgress)
{
    // 600 KB sent for three times as long as the timeout of silence.
    MailMan mail;
    ASSERT_NO_FATAL_FAILURE(pop3(mail,
                                 {QStringLiteral("--mode"),
                                  QStringLiteral("slow"),
                                  QStringLiteral("--size"),
                                  QString::number(600 * 1024),
                                  QStringLiteral("--rate"),
                                  slowRate}));
    // This is set after pop3() has set the prompt timeout, so the 6-second transfer lasts three
    // times this 2-second timeout.
    mail.setTimeoutSeconds(progressSeconds);
    QElapsedTimer timer;
    timer.start();
    const auto bundle = mail.copyMail();
    ASSERT_TRUE(bundle) << mail.lastErrorText().toStdString();
    // 2 * 2 * 1000 = 4000 ms. Passing this shows the transfer lasted longer than the timeout, so
    // steady progress is what kept it alive.
    EXPECT_GT(timer.elapsed(), 2 * progressSeconds * 1000);
    ASSERT_EQ(bundle->messageCount(), 3);
    EXPECT_GE(bundle->getEmail(1).size(), 600 * 1024);
}

TEST_F(HostileServer, ImapTransferLongerThanTheTimeoutSucceedsWhileItMakesProgress)
{
    // The same slow transfer over IMAP. Here the Imap client is configured directly instead of
    // through pop3().
    m_server = hostileMailServer({QStringLiteral("--protocol"),
                                  QStringLiteral("imap"),
                                  QStringLiteral("--mode"),
                                  QStringLiteral("slow"),
                                  QStringLiteral("--size"),
                                  QString::number(600 * 1024),
                                  QStringLiteral("--rate"),
                                  slowRate});
    ASSERT_GT(m_server.port(), 0);
    Imap imap;
    imap.setPort(m_server.port());
    // The 2-second silence timeout is set before connecting, so it applies to every step, the
    // fetch included.
    imap.setTimeoutSeconds(progressSeconds);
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
    EXPECT_GT(timer.elapsed(), 2 * progressSeconds * 1000);
    // The message must hold exactly the 614400 bytes the server sent for message 2.
    EXPECT_EQ(bundle->getEmail(0).size(), 600 * 1024);
}

// In mute mode the server answers up to the mailbox selection and then gives no answer to the
// fetch. The fetch must fail within a minute, and its error must name the prompt timeout.
TEST_F(HostileServer, ImapServerThatNeverAnswersTheFetchFailsInBoundedTime)
{
    m_server = hostileMailServer(
        {QStringLiteral("--protocol"), QStringLiteral("imap"), QStringLiteral("--mode"), QStringLiteral("mute")});
    ASSERT_GT(m_server.port(), 0);
    Imap imap;
    imap.setPort(m_server.port());
    imap.setTimeoutSeconds(promptSeconds);
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1"))) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.login(QStringLiteral("buzon@example.org"), QStringLiteral("x")))
        << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("INBOX"))) << imap.lastErrorText().toStdString();
    MessageSet set;
    set.ids = {2};
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(imap.fetchBundle(set));
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_TRUE(imap.lastErrorText().contains(QStringLiteral("no ha respondido en %1 segundos").arg(promptSeconds)))
        << imap.lastErrorText().toStdString();
}

// Message 2, at 3 MiB, is six times the 512 KiB limit. Its error names it by UID, and messages 1
// and 3 are still read.
TEST_F(HostileServer, ImapMessageOverTheLimitIsLeftOutAndTheNextIsRead)
{
    m_server = hostileMailServer({QStringLiteral("--protocol"),
                                  QStringLiteral("imap"),
                                  QStringLiteral("--mode"),
                                  QStringLiteral("large"),
                                  QStringLiteral("--size"),
                                  QString::number(3 * 1024 * 1024)});
    ASSERT_GT(m_server.port(), 0);
    Imap imap;
    imap.setPort(m_server.port());
    imap.setTimeoutSeconds(promptSeconds);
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

// A server that sends a line of the message every half second is never silent for a minute;
// the bound on one transfer ends the read, and the error names it.
class DrippingMessage : public HostileServer, public ::testing::WithParamInterface<const char*>
{
};

TEST_P(DrippingMessage, EndsAtTheTransferBoundNamedInTheError)
{
    // Three seconds per message is well under the 60-second silence timeout, so this bound is what
    // ends the read.
    MailTimeLimits limits;
    limits.transferSeconds = 3;
    QElapsedTimer timer;
    timer.start();
    QString error;
    EXPECT_TRUE(readsDrippingMessage(QString::fromLatin1(GetParam()), limits, &error));
    EXPECT_LT(timer.elapsed(), 60000);
    // The reason repeats the 3-second bound set above.
    EXPECT_TRUE(error.contains(QStringLiteral("3 segundos, el límite de tiempo de un mensaje"))) << error.toStdString();
}

TEST_P(DrippingMessage, StopRequestEndsTheTransferAfterItsGrace)
{
    // Asked once the message is under way: it gets the grace, then ends, with no bound of its own.
    MailTimeLimits limits;
    // The client polls this. It turns true once the server has created the mark file in this
    // test's directory.
    limits.stopRequested = [this] { return QFile::exists(dripMark()); };
    QElapsedTimer timer;
    timer.start();
    QString error;
    EXPECT_TRUE(readsDrippingMessage(QString::fromLatin1(GetParam()), limits, &error));
    EXPECT_LT(timer.elapsed(), 60000);
    // The reason names the program closing, not a time bound.
    EXPECT_TRUE(error.contains(QStringLiteral("el programa se cierra"))) << error.toStdString();
}

// Each dripping test runs once per protocol, and the string reaches readsDrippingMessage as its
// protocol.
INSTANTIATE_TEST_SUITE_P(Protocols, DrippingMessage, ::testing::Values("pop3", "imap"));

// readUntil is set to the present before connecting, so the reading deadline has passed by the
// time of the fetch. The fetch still succeeds but starts no message.
TEST_F(HostileServer, NoMessageIsStartedOnceReadingIsOver)
{
    m_server = hostileMailServer({QStringLiteral("--protocol"), QStringLiteral("imap")});
    ASSERT_GT(m_server.port(), 0);
    Imap imap;
    imap.setPort(m_server.port());
    MailTimeLimits limits;
    limits.readUntil = MailTimeLimits::Clock::now();
    imap.setTimeLimits(limits);
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1"))) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.login(QStringLiteral("buzon@example.org"), QStringLiteral("x")));
    ASSERT_TRUE(imap.examineMailbox(QStringLiteral("INBOX"))) << imap.lastErrorText().toStdString();
    MessageSet set;
    set.ids = {1, 2, 3};
    const auto bundle = imap.fetchBundle(set);
    ASSERT_TRUE(bundle) << imap.lastErrorText().toStdString();
    // The result is an empty bundle, not a null one: a passed deadline is not a failure.
    EXPECT_EQ(bundle->messageCount(), 0);
}
} // namespace
