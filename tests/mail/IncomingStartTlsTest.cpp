// POP3 and IMAP without implicit TLS: STARTTLS whenever the server offers it, and never a password
// in clear to a server that offers it. A relay (tests/scripts/recording_relay.py) records what
// the client sent over the wire.
#include "platform/mail/Imap.h"
#include "platform/mail/MailGlobal.h"
#include "platform/mail/MailMan.h"
#include "tests/common/MailServers.h"
#include "tests/common/ScriptedServer.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
using mailservers::servers;

// The credentials handed to whichever client readThroughRelay builds.
struct Login
{
    QString user;
    QString password;
};

// The parameter "IMAP" or "POP3" picks the client and the target port. The relay's record of the
// client's bytes is what the tests search for secrets.
class IncomingStartTls : public ::testing::TestWithParam<const char*>
{
protected:
    void SetUp() override
    {
        mailGlobalInit();
        ASSERT_TRUE(m_dir.isValid());
    }

    // The parameter must match exactly; any other value runs the POP3 path.
    bool imap() const
    {
        return QString::fromLatin1(GetParam()) == QStringLiteral("IMAP");
    }

    // A relay in front of 127.0.0.1:target, recording into a file of the test.
    void relayTo(int target)
    {
        // Replaces any earlier relay. The record goes to wire.bin in this test's directory and is
        // read back by wire().
        m_relay = ScriptedServer(
            QStringLiteral("recording_relay.py"),
            {QStringLiteral("--target"), QString::number(target), QStringLiteral("--record"), recordPath()});
        ASSERT_GT(m_relay.port(), 0);
    }

    QString recordPath() const
    {
        return m_dir.filePath(QStringLiteral("wire.bin"));
    }

    QByteArray wire() const
    {
        QFile f(recordPath());
        // A record that is missing or cannot be opened reads as empty.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Reads the INBOX through the relay without implicit TLS: the number of messages, or -1 with
    // the client's record in *error.
    int readThroughRelay(const Login& login, QString* error)
    {
        // The IMAP chain runs connect, login, examine, search and fetch, each only if the one
        // before it succeeded; the search result is what gets fetched.
        if (imap()) {
            Imap client;
            client.setPort(m_relay.port());
            client.setCaFile(servers().caFile);
            client.setTimeoutSeconds(20);
            std::unique_ptr<MessageSet> all;
            std::unique_ptr<EmailBundle> bundle;
            if (client.connect(QStringLiteral("127.0.0.1")) && client.login(login.user, login.password) &&
                client.examineMailbox(QStringLiteral("INBOX")) && (all = client.search(QStringLiteral("ALL"), true)) &&
                (bundle = client.fetchBundle(*all))) {
                return bundle->messageCount();
            }
            *error = client.lastErrorText();
            return -1;
        }
        MailMan client;
        client.setMailHost(QStringLiteral("127.0.0.1"));
        client.setMailPort(m_relay.port());
        client.setPopUsername(login.user);
        client.setPopPassword(login.password);
        client.setCaFile(servers().caFile);
        client.setTimeoutSeconds(20);
        const std::unique_ptr<EmailBundle> bundle = client.copyMail();
        // For POP3, the session must also end cleanly for the read to count.
        if (bundle && client.pop3EndSession()) {
            return bundle->messageCount();
        }
        *error = client.lastErrorText();
        return -1;
    }

    // What a login in clear would have put on the wire.
    static void expectNoLoginInClear(const QByteArray& wire, const Login& login)
    {
        // Covers each form a password takes in a login sent in clear: the raw password, SASL PLAIN
        // in base64 with an empty or a user authorisation identity, and the base64 password of a
        // LOGIN exchange.
        const QByteArray password = login.password.toUtf8();
        const QByteArray user = login.user.toUtf8();
        for (const QByteArray& secret : {password,
                                         ('\0' + user + '\0' + password).toBase64(),
                                         (user + '\0' + user + '\0' + password).toBase64(),
                                         password.toBase64()}) {
            EXPECT_FALSE(wire.contains(secret)) << secret.constData();
        }
        // These command words would begin a login. After an upgrade they travel inside TLS, so
        // they do not appear in clear.
        for (const char* command : {"LOGIN ", "AUTHENTICATE ", "USER ", "PASS ", "AUTH "}) {
            EXPECT_FALSE(wire.contains(command)) << command;
        }
    }

    QByteArray upgradeCommand() const
    {
        // IMAP puts a tag before the command, hence the leading space; POP3 sends the bare
        // command.
        return imap() ? QByteArray(" STARTTLS\r\n") : QByteArray("STLS\r\n");
    }

    QTemporaryDir m_dir;
    ScriptedServer m_relay;
    ScriptedServer m_server;
};

// The relay sits in front of the real servers' plain ports. The client must upgrade and then read
// the one delivered message.
TEST_P(IncomingStartTls, ServerThatOffersItGetsThePasswordOnlyInsideTls)
{
    ASSERT_TRUE(servers().ok) << servers().error.toStdString();
    const mailservers::MailboxUser user = mailservers::newMailboxUser();
    ASSERT_TRUE(mailservers::deliver(user, "From: a@example.org\r\nSubject: Hola\r\n\r\nTexto\r\n"));
    ASSERT_NO_FATAL_FAILURE(relayTo(imap() ? servers().imap : servers().pop3));

    QString error;
    EXPECT_EQ(readThroughRelay({user.name, user.password}, &error), 1) << error.toStdString();

    const QByteArray sent = wire();
    const qsizetype upgrade = sent.indexOf(upgradeCommand());
    ASSERT_GE(upgrade, 0) << sent.left(200).constData();
    // Before the upgrade only plain commands; after it, TLS records.
    expectNoLoginInClear(sent, {user.name, user.password});
    // 0x16 is the TLS handshake record type. The check looks at the first byte after the upgrade
    // command's CRLF.
    EXPECT_EQ(sent.at(upgrade + upgradeCommand().size()), char(0x16)) << "a TLS handshake follows the upgrade";
}

// The hostile server advertises STARTTLS and then refuses it. The client must give up with -1
// rather than log in in clear.
TEST_P(IncomingStartTls, ServerThatOffersItAndThenRefusesItGetsNoLogin)
{
    m_server = ScriptedServer(QStringLiteral("hostile_mail_server.py"),
                              {QStringLiteral("--protocol"),
                               imap() ? QStringLiteral("imap") : QStringLiteral("pop3"),
                               QStringLiteral("--starttls"),
                               QStringLiteral("refuse")});
    ASSERT_GT(m_server.port(), 0);
    ASSERT_NO_FATAL_FAILURE(relayTo(m_server.port()));
    const Login login{QStringLiteral("buzon@example.org"), QStringLiteral("clave-secreta")};

    QString error;
    EXPECT_EQ(readThroughRelay(login, &error), -1);
    EXPECT_TRUE(error.contains(QStringLiteral("la contraseña no se ha enviado sin cifrar"))) << error.toStdString();
    // The upgrade was attempted before the client gave up.
    EXPECT_TRUE(wire().contains(upgradeCommand()));
    expectNoLoginInClear(wire(), login);
}

// When no STARTTLS is offered, the client logs in in clear and reads all three messages, and it
// never sends the upgrade command.
TEST_P(IncomingStartTls, ServerWithoutItIsStillReadInPlainText)
{
    m_server = ScriptedServer(QStringLiteral("hostile_mail_server.py"),
                              {QStringLiteral("--protocol"), imap() ? QStringLiteral("imap") : QStringLiteral("pop3")});
    ASSERT_GT(m_server.port(), 0);
    ASSERT_NO_FATAL_FAILURE(relayTo(m_server.port()));

    QString error;
    EXPECT_EQ(readThroughRelay({QStringLiteral("buzon@example.org"), QStringLiteral("x")}, &error), 3)
        << error.toStdString();
    EXPECT_FALSE(wire().contains(upgradeCommand()));
}

INSTANTIATE_TEST_SUITE_P(Protocols, IncomingStartTls, ::testing::Values("IMAP", "POP3"));
} // namespace
