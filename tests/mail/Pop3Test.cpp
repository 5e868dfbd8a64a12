/*
 * Tests the POP3 side of MailMan against the shared test mail servers. Each test gets a new
 * mailbox holding three delivered messages, then checks copying, partial fetching, deletion that
 * takes effect only at QUIT, NTLM (SPA) login, certificate checks and the wording of errors.
 * Counts on the server are read through the mailservers helpers, independently of the client. The
 * NTLM test runs its own Python peer, which records every line it receives so that the test can
 * inspect what went over the wire.
 */
#include "platform/mail/MailMan.h"
#include "platform/text/TextTable.h"
#include "tests/common/MailServers.h"
#include "tests/common/TestPaths.h"
#include "tests/mail/MailTestSupport.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace
{
using mailservers::servers;

class Pop3Test : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops each test at once, with the servers' own error, when the shared servers did not
        // start.
        ASSERT_TRUE(servers().ok) << servers().error.toStdString();
        // A fresh user with exactly three messages, so the counts of 3, 2 and 1 checked later come
        // only from the test's own deletions.
        m_user = mailservers::newMailboxUser();
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(mailservers::deliver(m_user, message(i)));
        }
        ASSERT_EQ(mailservers::messageCount(m_user), 3);
    }

    static QByteArray message(int i)
    {
        // The body holds a line starting with a dot, so a correct read must undo dot-stuffing; i
        // numbers the subject and body, e.g. 2 gives Mensaje 2 and Cuerpo 2.
        return QStringLiteral("From: a@example.org\r\nTo: b@example.org\r\nSubject: Mensaje %1\r\n\r\n"
                              "Cuerpo %1\r\n.linea con punto\r\n")
            .arg(i)
            .toUtf8();
    }

    void configure(MailMan& mail, bool tls) const
    {
        // These tests send nothing, so of configureSmtp's settings only the init, the CA file the
        // TLS case verifies against and the 10-second timeout matter.
        configureSmtp(mail, QStringLiteral("plain"), false); // global init and timeouts
        mail.setMailHost(QStringLiteral("127.0.0.1"));
        // tls selects the implicit-TLS POP3 port; there is no STARTTLS variant in these tests.
        mail.setMailPort(tls ? servers().pop3s : servers().pop3);
        mail.setPopSsl(tls);
        mail.setPopUsername(m_user.name);
        mail.setPopPassword(m_user.password);
    }

    mailservers::MailboxUser m_user;
};

// Runs the parameterised test twice: over plain POP3 (false) and over implicit TLS (true).
class Pop3SecurityTest : public Pop3Test, public ::testing::WithParamInterface<bool>
{
};

TEST_P(Pop3SecurityTest, CopyLeavesTheMailboxAndDeletionsTakeEffectAtQuit)
{
    MailMan mail;
    configure(mail, GetParam());
    ASSERT_TRUE(mail.pop3BeginSession()) << mail.lastErrorText().toStdString();
    auto bundle = mail.copyMail();
    ASSERT_TRUE(bundle) << mail.lastErrorText().toStdString();
    ASSERT_EQ(bundle->messageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        // exactly the stored message: dot-stuffing undone, nothing of the protocol left in it
        EXPECT_TRUE(bundle->getEmail(i).endsWith(message(i + 1))) << bundle->getEmail(i).constData();
        EXPECT_FALSE(bundle->uid(i).isEmpty());
        // Message numbers are 1-based, so bundle index i holds message number i + 1.
        EXPECT_EQ(bundle->number(i), i + 1);
    }
    EXPECT_EQ(mailservers::messageCount(m_user), 3) << "copying changes nothing on the server";

    // Index 1 of the bundle is message 2, so after QUIT only messages 1 and 3 remain.
    ASSERT_TRUE(mail.deleteEmail(*bundle, 1)) << mail.lastErrorText().toStdString();
    EXPECT_EQ(mailservers::messageCount(m_user), 3) << "nothing is removed before QUIT";
    ASSERT_TRUE(mail.pop3EndSession()) << mail.lastErrorText().toStdString();
    EXPECT_EQ(mailservers::messageCount(m_user), 2);

    auto after = mail.copyMail(); // opens a new session by itself
    ASSERT_TRUE(after) << mail.lastErrorText().toStdString();
    ASSERT_EQ(after->messageCount(), 2);
    // The remaining messages are numbered again from 1, so index 1 now holds Mensaje 3.
    EXPECT_TRUE(after->getEmail(0).contains("Mensaje 1"));
    EXPECT_TRUE(after->getEmail(1).contains("Mensaje 3"));
    // a message of the earlier session cannot be deleted in this one
    EXPECT_FALSE(mail.deleteEmail(*bundle, 0));
    EXPECT_TRUE(mail.pop3EndSession());
    // The refused deletion left the server unchanged: still two messages.
    EXPECT_EQ(mailservers::messageCount(m_user), 2);
}

INSTANTIATE_TEST_SUITE_P(Security, Pop3SecurityTest, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? std::string("ImplicitTls") : std::string("Plain");
});

TEST_F(Pop3Test, MailboxReadInPartsAndOneQuitDeletesFromEveryPart)
{
    MailMan mail;
    configure(mail, false);
    EXPECT_FALSE(mail.fetchMail({})) << "no session, no listing";
    // listMail opens the session itself and gives one entry per message, with its number, uid and
    // size.
    const auto listing = mail.listMail();
    ASSERT_TRUE(listing) << mail.lastErrorText().toStdString();
    ASSERT_EQ(listing->size(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(listing->at(i).number, i + 1);
        EXPECT_FALSE(listing->at(i).uid.isEmpty());
        // The messages are checked with endsWith, which allows bytes before the stored text, so
        // the size is bounded only from below.
        EXPECT_GE(listing->at(i).size, message(i + 1).size());
    }

    // mid(0, 1) keeps only the first entry, so only message 1 is fetched.
    auto first = mail.fetchMail(listing->mid(0, 1));
    ASSERT_TRUE(first) << mail.lastErrorText().toStdString();
    ASSERT_EQ(first->messageCount(), 1);
    EXPECT_TRUE(first->getEmail(0).endsWith(message(1)));
    ASSERT_TRUE(mail.deleteEmail(*first, 0)) << mail.lastErrorText().toStdString();
    // Dropping the bundle does not undo its deletion mark; the QUIT below still removes message 1.
    first.reset();

    // A byte bound of one still reads one message, and only one.
    auto second = mail.fetchMail(listing->mid(1), 1);
    ASSERT_TRUE(second) << mail.lastErrorText().toStdString();
    ASSERT_EQ(second->messageCount(), 1);
    EXPECT_TRUE(second->getEmail(0).endsWith(message(2)));
    // The fetched message keeps the uid the listing gave it, so a partial fetch can be matched
    // back to the listing.
    EXPECT_EQ(second->uid(0), listing->at(1).uid);
    ASSERT_TRUE(mail.deleteEmail(*second, 0)) << mail.lastErrorText().toStdString();

    EXPECT_EQ(mailservers::messageCount(m_user), 3) << "nothing is removed before QUIT";
    ASSERT_TRUE(mail.pop3EndSession()) << mail.lastErrorText().toStdString();
    // Two deletions from two separate fetches take effect in one QUIT: 3 - 2 = 1.
    EXPECT_EQ(mailservers::messageCount(m_user), 1);
    // pop3EndSession closed the session, so copyMail opens a new one.
    auto rest = mail.copyMail();
    ASSERT_TRUE(rest);
    ASSERT_EQ(rest->messageCount(), 1);
    EXPECT_TRUE(rest->getEmail(0).endsWith(message(3)));
    EXPECT_TRUE(mail.pop3EndSession());
}

TEST_F(Pop3Test, WrongPasswordFailsWithoutShowingIt)
{
    MailMan mail;
    configure(mail, false);
    // A distinctive value, so finding it in the error text would show that the password was
    // echoed.
    const QString wrong = QStringLiteral("Not-The-Pop-Password-42");
    mail.setPopPassword(wrong);
    EXPECT_FALSE(mail.pop3BeginSession());
    // The text checked below is the one this second, failing call leaves.
    EXPECT_FALSE(mail.copyMail());
    const QString text = mail.lastErrorText();
    EXPECT_TRUE(text.contains(QStringLiteral("ha rechazado el inicio de sesión"))) << text.toStdString();
    // The server's own -ERR reply stays in the text, while the PASS command and its value do not.
    EXPECT_TRUE(text.contains(QStringLiteral("-ERR"))) << text.toStdString();
    EXPECT_FALSE(text.contains(wrong));
    EXPECT_FALSE(text.contains(QStringLiteral("PASS ")));
    // A failed login leaves the mailbox untouched.
    EXPECT_EQ(mailservers::messageCount(m_user), 3);
}

TEST_F(Pop3Test, SpaOnAServerWithoutNtlmSaysSo)
{
    MailMan mail;
    configure(mail, false);
    // SPA asks for NTLM login, which the shared server does not offer.
    mail.setPop3Spa(true);
    EXPECT_FALSE(mail.pop3BeginSession());
    const QString text = mail.lastErrorText();
    EXPECT_TRUE(text.contains(QStringLiteral("no ofrece el inicio de sesión NTLM"))) << text.toStdString();
    EXPECT_FALSE(text.contains(m_user.password));
    // switching SPA off on the same object logs in normally
    mail.setPop3Spa(false);
    EXPECT_TRUE(mail.pop3BeginSession()) << mail.lastErrorText().toStdString();
    EXPECT_TRUE(mail.pop3EndSession());
}

TEST_F(Pop3Test, SpaLogsInWithNtlmAndNeverSendsThePasswordInClear)
{
    QTemporaryDir dir;
    // The peer writes every line it receives into this file, which is read back once the session
    // is over.
    const QString record = dir.filePath(QStringLiteral("lines.txt"));
    const int port = mailservers::freePort();
    QProcess peer;
    // The peer's output goes to the test's own output, so its messages show in the log of a failed
    // run.
    peer.setProcessChannelMode(QProcess::ForwardedChannels);
    peer.start(QStringLiteral("/usr/bin/python3"),
               {testpaths::scriptsDir() + QStringLiteral("/pop3_ntlm_peer.py"), QString::number(port), record});
    ASSERT_TRUE(peer.waitForStarted());
    MailMan mail;
    configure(mail, false);
    mail.setMailPort(port);
    mail.setPop3Spa(true);
    bool begun = false;
    const QDeadlineTimer deadline(60000);
    // The peer may take a moment before it listens, so the login is tried every 100 ms for up to
    // 60 seconds.
    while (!begun && !deadline.hasExpired()) { // until the peer listens
        begun = mail.pop3BeginSession();
        if (!begun) {
            QThread::msleep(100);
        }
    }
    ASSERT_TRUE(begun) << mail.lastErrorText().toStdString();
    // Kept so that the check at the end can show the NTLM exchange is not copied into this text.
    const QString beginText = mail.lastErrorText();
    auto bundle = mail.copyMail();
    ASSERT_TRUE(bundle) << mail.lastErrorText().toStdString();
    EXPECT_EQ(bundle->messageCount(), 1);
    EXPECT_TRUE(mail.pop3EndSession());
    // The peer is killed only once the session is over; its record file is read afterwards.
    peer.kill();
    peer.waitForFinished();

    QFile file(record);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> lines = file.readAll().split('\n');
    ASSERT_TRUE(lines.contains("AUTH NTLM"));
    for (const QByteArray& line : lines) {
        // No USER or PASS line is ever sent, and the password appears raw in no line.
        EXPECT_FALSE(line.startsWith("USER") || line.startsWith("PASS")) << line.constData();
        EXPECT_FALSE(line.contains(m_user.password.toUtf8()));
    }
    // the third NTLM message carries the user name, in UTF-16
    const int type3 = int(lines.indexOf("AUTH NTLM")) + 2;
    const QByteArray answer = QByteArray::fromBase64(lines.value(type3));
    // The signature NTLMSSP with its NUL, then the type field, whose first byte is 3.
    EXPECT_TRUE(answer.startsWith(QByteArray("NTLMSSP\0\3", 9)));
    // The name's UTF-16 code units copied byte for byte in the machine's own byte order.
    const QByteArray userUtf16(reinterpret_cast<const char*>(m_user.name.utf16()), m_user.name.size() * 2);
    EXPECT_TRUE(answer.contains(userUtf16));
    EXPECT_FALSE(beginText.contains(QString::fromLatin1(lines.value(type3)))) << "the exchange stays out of the log";
}

TEST_F(Pop3Test, ServerCertificateIsVerified)
{
    MailMan mail;
    configure(mail, true);
    // With the CA file cleared, the test server's certificate cannot be verified, so the session
    // must fail.
    mail.setCaFile({});
    EXPECT_FALSE(mail.pop3BeginSession());
    EXPECT_TRUE(mail.lastErrorText().contains(QStringLiteral("certificate"))) << mail.lastErrorText().toStdString();
}

// The refusal of an unverified certificate says what the user can do (no window names a CA
// file), in the user's language.
TEST_F(Pop3Test, UnverifiedCertificateSaysWhatTheUserCanDoInTheirLanguage)
{
    // TextTable is a single process-wide instance, so the culture is reset at the end to leave
    // other tests in the default language.
    TextTable& texts = TextTable::instance();
    texts.load(testpaths::idiomaDatabase());
    const struct
    {
        const char* language;
        const char* advice;
    } cases[] = {{"Español", "añada esa autoridad a las del sistema"}, {"English", "system's certificate store"}};
    for (const auto& c : cases) {
        // The language is switched before each MailMan is made and its session is tried.
        texts.setCultureName(QString::fromUtf8(c.language));
        MailMan mail;
        configure(mail, true);
        mail.setCaFile({});
        EXPECT_FALSE(mail.pop3BeginSession());
        const QString text = mail.lastErrorText();
        EXPECT_TRUE(text.contains(QString::fromUtf8(c.advice))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("CA file"))) << text.toStdString();
    }
    texts.setCultureName({});
}

TEST_F(Pop3Test, UnreachableServerFailsClearly)
{
    MailMan mail;
    configure(mail, false);
    // A port with nothing listening on it, so the connection itself fails.
    mail.setMailPort(mailservers::freePort());
    EXPECT_FALSE(mail.pop3BeginSession());
    EXPECT_TRUE(mail.lastErrorText().contains(QStringLiteral("No se ha podido conectar")))
        << mail.lastErrorText().toStdString();
}
} // namespace
