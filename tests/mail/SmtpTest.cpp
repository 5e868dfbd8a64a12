/*
 * Tests MailMan's SMTP sending against a scripted SMTP recorder. The recorder stores each received
 * message with its listener, TLS state, login, envelope, EHLO name and raw bytes, and each test
 * finds its own message by a unique recipient address. Cases cover every security mode, one object
 * and one connection reused across sends and settings, objects on separate threads, certificate
 * and host-name checks, refusals and lost connections, EHLO naming and dot-stuffing. A few tests
 * start their own server or a silent socket so that they can stop it or give it another
 * certificate.
 */
#include "platform/mail/Email.h"
#include "platform/mail/MailMan.h"
#include "platform/mail/SmtpSession.h"
#include "tests/common/CaseName.h"
#include "tests/common/MailServers.h"
#include "tests/mail/MailTestSupport.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <QXmlStreamReader>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace
{
using mailservers::servers;

class SmtpTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Stops each test at once, with the servers' own error, when the shared servers did not
        // start.
        ASSERT_TRUE(servers().ok) << servers().error.toStdString();
    }

    static Email message(const QString& to)
    {
        // The message has a plain alternative with a lone-dot line and a double-dot line, an HTML
        // body with an inline image and an attachment with a non-ASCII name; the structure checked
        // later follows from this.
        Email email;
        email.setFromName(QStringLiteral("Remitente"));
        email.setFromAddress(QStringLiteral("sender@example.org"));
        email.setSubject(QStringLiteral("Prueba de envío"));
        // addRelatedFile returns the content id that the HTML must name in cid:, which ties the
        // image to the HTML part.
        const QString cid = email.addRelatedFile(
            writeTestFile(QStringLiteral("pixel.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(64, 'i')));
        email.setHtmlBody(QStringLiteral("<p>Hola</p><img src=\"cid:%1\">").arg(cid));
        email.addPlainTextAlternativeBody(QStringLiteral("Hola\n.\n..dos puntos\nfin"));
        email.addFileAttachment(writeTestFile(QStringLiteral("Ñandú.txt"), "texto adjunto"));
        email.addTo(to, to);
        return email;
    }

    static QStringList secretsIn(const QString& text)
    {
        // Returns every secret found: the password, the base64 PLAIN credentials (NUL, user, NUL,
        // password), the base64 password alone and any AUTH line. With no password in the fixture
        // the list is never empty, so a check that expects none fails instead of passing for
        // nothing.
        const QString password = servers().smtpPassword;
        if (password.isEmpty()) {
            return {QStringLiteral("no password in the fixture")};
        }
        const QByteArray plainAuth =
            QByteArray("\0", 1) + servers().smtpUser.toUtf8() + QByteArray("\0", 1) + password.toUtf8();
        QStringList found;
        for (const QString& secret :
             {password, QString::fromLatin1(plainAuth.toBase64()), QString::fromLatin1(password.toUtf8().toBase64())}) {
            if (text.contains(secret)) {
                found.append(secret);
            }
        }
        // A line "> AUTH" in the text counts as a leak even when it carries no secret.
        if (text.contains(QStringLiteral("> AUTH"))) {
            found.append(QStringLiteral("AUTH command"));
        }
        return found;
    }
};

// listener is plain, starttls or tls; login says whether the SMTP user and password are set.
struct ModeCase
{
    const char* listener;
    bool login;
};

class SmtpModeTest : public SmtpTest, public ::testing::WithParamInterface<ModeCase>
{
};

TEST_P(SmtpModeTest, MessageArrivesIntactOverEachSecurityMode)
{
    MailMan mail;
    const QString listener = QString::fromLatin1(GetParam().listener);
    configureSmtp(mail, listener, GetParam().login);
    const QString to = uniqueAddress();
    ASSERT_TRUE(mail.sendEmail(message(to))) << mail.lastErrorText().toStdString();
    // A successful send is not enough: the text it leaves is also searched for secrets.
    EXPECT_TRUE(secretsIn(mail.lastErrorText()).isEmpty())
        << secretsIn(mail.lastErrorText()).join(',').toStdString() << mail.lastErrorText().toStdString();

    const auto recorded = mailservers::recordedFor(to);
    // Exactly one record for the unique address shows the message was neither lost nor sent twice.
    ASSERT_EQ(recorded.size(), 1);
    const auto& r = recorded.first();
    EXPECT_EQ(r.listener, listener);
    // starttls and tls both end in TLS; only plain stays in the clear.
    EXPECT_EQ(r.tls, listener != QStringLiteral("plain"));
    EXPECT_EQ(r.auth, GetParam().login);
    if (GetParam().login) {
        EXPECT_EQ(r.authUser, servers().smtpUser);
    }
    EXPECT_EQ(r.mailFrom, QStringLiteral("sender@example.org"));
    EXPECT_NE(r.ehlo, QStringLiteral("")); // never the empty or URL-derived default
    // Dot-stuffing was undone by the server: the lone dot and the double dot arrive as written.
    const QJsonObject dump = dumpMime(r.raw);
    // The plain text and the related HTML-with-image sit inside multipart/alternative, and the
    // attachment is the last child of multipart/mixed.
    EXPECT_EQ(dump.value(QStringLiteral("structure")).toString(),
              QStringLiteral("multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,"
                             "image/png)),text/plain)"));
    QString plainText;
    QString attachmentName;
    for (const QJsonValue& v : dump.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject p = v.toObject();
        // The disposition is tested first, so the attachment, itself text/plain, is not taken for
        // the body.
        if (p.value(QStringLiteral("disposition")).toString() == QStringLiteral("attachment")) {
            attachmentName = p.value(QStringLiteral("filename")).toString();
        } else if (p.value(QStringLiteral("type")).toString() == QStringLiteral("text/plain")) {
            // Line ends are turned into LF so that the body can be compared with the text as
            // written.
            plainText =
                p.value(QStringLiteral("text")).toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        }
    }
    EXPECT_EQ(plainText.trimmed(), QStringLiteral("Hola\n.\n..dos puntos\nfin"));
    EXPECT_EQ(attachmentName, QStringLiteral("Ñandú.txt"));
}

INSTANTIATE_TEST_SUITE_P(Modes,
                         SmtpModeTest,
                         ::testing::Values(ModeCase{"plain", false},
                                           ModeCase{"plain", true},
                                           ModeCase{"starttls", true},
                                           ModeCase{"tls", false},
                                           ModeCase{"tls", true}),
                         [](const auto& info) {
                             // Names read e.g. starttlsLogin or plainNoLogin.
                             return std::string(info.param.listener) + (info.param.login ? "Login" : "NoLogin");
                         });

TEST_F(SmtpTest, StartTlsAfterAPlainSendOnTheSameObjectReallyUsesTls)
{
    MailMan mail;
    configureSmtp(mail, QStringLiteral("plain"), false);
    const QString first = uniqueAddress();
    ASSERT_TRUE(mail.sendEmail(message(first))) << mail.lastErrorText().toStdString();
    // Each configureSmtp call changes listener and security on the same object; the recorder shows
    // which listener and what security each send actually used.
    configureSmtp(mail, QStringLiteral("starttls"), true);
    const QString second = uniqueAddress();
    ASSERT_TRUE(mail.sendEmail(message(second))) << mail.lastErrorText().toStdString();
    // and back to plain on the same host: the TLS connection is not reused either
    configureSmtp(mail, QStringLiteral("plain"), false);
    const QString third = uniqueAddress();
    ASSERT_TRUE(mail.sendEmail(message(third))) << mail.lastErrorText().toStdString();

    EXPECT_FALSE(mailservers::recordedFor(first).value(0).tls);
    const auto secure = mailservers::recordedFor(second);
    ASSERT_EQ(secure.size(), 1);
    EXPECT_TRUE(secure.first().tls);
    // The starttls listener name shows the second send went to the STARTTLS port rather than over
    // the earlier plain connection.
    EXPECT_EQ(secure.first().listener, QStringLiteral("starttls"));
    EXPECT_EQ(mailservers::recordedFor(third).value(0).listener, QStringLiteral("plain"));
}

TEST_F(SmtpTest, KeptOpenConnectionSendsManyMessagesWithOneObject)
{
    MailMan mail;
    configureSmtp(mail, QStringLiteral("starttls"), true);
    Email email = message(uniqueAddress());
    QStringList sent;
    for (int i = 0; i < 5; ++i) {
        const QString to = uniqueAddress();
        // Recipients are cleared each round so that each message has one unique recipient; the
        // rest of the message is reused.
        email.clearTo();
        email.addTo(to, to);
        email.setSubject(QStringLiteral("n %1").arg(i));
        ASSERT_TRUE(mail.sendEmail(email)) << mail.lastErrorText().toStdString();
        if (i > 0) {
            // the exchange goes on after MAIL FROM with no new greeting or login
            EXPECT_FALSE(mail.lastErrorText().contains(QStringLiteral("EHLO"))) << mail.lastErrorText().toStdString();
        }
        sent.append(to);
    }
    // The connection kept open across the five sends is closed here, and closing must succeed.
    ASSERT_TRUE(mail.closeSmtpConnection());
    for (const QString& to : sent) {
        EXPECT_EQ(mailservers::recordedFor(to).size(), 1) << to.toStdString();
    }
}

TEST_F(SmtpTest, SendingThreadsEachWithTheirOwnObjectsDoNotDisturbEachOther)
{
    // Four threads with five sends each: 20 messages, each looked for once on the recorder.
    constexpr int threads = 4;
    constexpr int perThread = 5;
    QList<QStringList> sent(threads);
    // Each thread writes only its own slot t, and the lists are read only after every join.
    QList<int> failures(threads, 0);
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &sent, &failures] {
            MailMan mail;
            // Odd threads use starttls and even ones tls, so both TLS paths run at the same time.
            configureSmtp(mail, t % 2 ? QStringLiteral("starttls") : QStringLiteral("tls"), true);
            // Each thread builds its own Email and MailMan; only the recorder is shared.
            Email email = message(uniqueAddress());
            for (int i = 0; i < perThread; ++i) {
                const QString to = uniqueAddress();
                email.clearTo();
                email.addTo(to, to);
                if (mail.sendEmail(email)) {
                    sent[t].append(to);
                } else {
                    ++failures[t];
                }
            }
            mail.closeSmtpConnection();
        });
    }
    for (auto& w : workers) {
        w.join();
    }
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(failures[t], 0);
        for (const QString& to : sent[t]) {
            EXPECT_EQ(mailservers::recordedFor(to).size(), 1) << to.toStdString();
        }
    }
}

TEST_F(SmtpTest, StartTlsDemandedOfAServerWithoutItSendsNothing)
{
    MailMan mail;
    configureSmtp(mail, QStringLiteral("plain"), true);
    // The plain listener offers no STARTTLS, so demanding it must fail the send.
    mail.setStartTls(true);
    const QString to = uniqueAddress();
    EXPECT_FALSE(mail.sendEmail(message(to)));
    EXPECT_TRUE(mail.lastErrorText().contains(QStringLiteral("STARTTLS"))) << mail.lastErrorText().toStdString();
    EXPECT_TRUE(mailservers::recordedFor(to, 1, 0).isEmpty());
    // No credential reaches the error text, although login was set.
    EXPECT_TRUE(secretsIn(mail.lastErrorText()).isEmpty());
}

TEST_F(SmtpTest, CertificateIsVerifiedAndTheCaFileMakesItTrusted)
{
    MailMan mail;
    configureSmtp(mail, QStringLiteral("tls"), false);
    // Without the test CA the server's certificate cannot be verified, so the send fails and
    // nothing is recorded.
    mail.setCaFile({});
    const QString refusedTo = uniqueAddress();
    EXPECT_FALSE(mail.sendEmail(message(refusedTo)));
    EXPECT_TRUE(mail.lastErrorText().contains(QStringLiteral("certificate"))) << mail.lastErrorText().toStdString();
    EXPECT_TRUE(mailservers::recordedFor(refusedTo, 1, 0).isEmpty());

    // The certificate names localhost and 127.0.0.1; with its CA both verify.
    mail.setCaFile(servers().caFile);
    mail.setSmtpHost(QStringLiteral("localhost"));
    EXPECT_TRUE(mail.sendEmail(message(uniqueAddress()))) << mail.lastErrorText().toStdString();
}

TEST_F(SmtpTest, TrustedCertificateForAnotherHostNameIsRefused)
{
    QTemporaryDir dir;
    const QString cert = dir.filePath(QStringLiteral("other.pem"));
    const QString key = dir.filePath(QStringLiteral("other.key"));
    QProcess openssl;
    // A self-signed certificate for mail.other.test, valid for two days, with a key left
    // unencrypted (-nodes) so the server can load it without a passphrase.
    openssl.start(QStringLiteral("openssl"),
                  {QStringLiteral("req"),
                   QStringLiteral("-x509"),
                   QStringLiteral("-newkey"),
                   QStringLiteral("rsa:2048"),
                   QStringLiteral("-nodes"),
                   QStringLiteral("-days"),
                   QStringLiteral("2"),
                   QStringLiteral("-subj"),
                   QStringLiteral("/CN=mail.other.test"),
                   QStringLiteral("-addext"),
                   QStringLiteral("subjectAltName=DNS:mail.other.test"),
                   QStringLiteral("-keyout"),
                   key,
                   QStringLiteral("-out"),
                   cert});
    ASSERT_TRUE(openssl.waitForFinished(60000));
    ASSERT_EQ(openssl.exitCode(), 0);
    const int tlsPort = mailservers::freePort();
    // A private server on two free ports, the TLS one using the certificate just made; only
    // tlsPort is used here.
    auto server = mailservers::startSmtpServer(mailservers::freePort(), tlsPort, cert, key);
    ASSERT_TRUE(server);

    MailMan mail;
    configureSmtp(mail, QStringLiteral("tls"), false);
    mail.setSmtpPort(tlsPort);
    mail.setCaFile(cert); // the authority is trusted, the name is not the server's
    const QString to = uniqueAddress();
    EXPECT_FALSE(mail.sendEmail(message(to)));
    // The error must name the host name, which tells a trusted but mismatched certificate apart
    // from an untrusted one.
    EXPECT_TRUE(mail.lastErrorText().contains(QStringLiteral("host name"))) << mail.lastErrorText().toStdString();
    EXPECT_TRUE(mailservers::recordedFor(to, 1, 0).isEmpty());
    server->kill();
    server->waitForFinished();
}

TEST_F(SmtpTest, WrongPasswordFailsWithTheServerReplyAndNoSecretInTextOrLog)
{
    MailMan mail;
    configureSmtp(mail, QStringLiteral("starttls"), true);
    // A distinctive wrong password, searched for below in both the error text and the saved file.
    const QString wrong = QStringLiteral("Wr0ng-Secret-Value");
    mail.setSmtpPassword(wrong);
    const QString to = uniqueAddress();
    EXPECT_FALSE(mail.sendEmail(message(to)));
    const QString text = mail.lastErrorText();
    // 535 is the SMTP reply for a failed login, and it stays in the text.
    EXPECT_TRUE(text.contains(QStringLiteral("535"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral("rechazó el inicio de sesión"))) << text.toStdString();
    EXPECT_FALSE(text.contains(wrong));
    EXPECT_FALSE(text.contains(QStringLiteral("> AUTH")));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("error.txt"));
    // The saved file must keep the 535 reply, yet hold neither the wrong password nor its base64
    // PLAIN form.
    ASSERT_TRUE(mail.saveLastError(path));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray saved = file.readAll();
    EXPECT_FALSE(saved.contains(wrong.toUtf8()));
    const QByteArray plainAuth =
        QByteArray("\0", 1) + servers().smtpUser.toUtf8() + QByteArray("\0", 1) + wrong.toUtf8();
    EXPECT_FALSE(saved.contains(plainAuth.toBase64()));
    EXPECT_TRUE(saved.contains("535"));
    // Reading to the end checks that the saved file is well-formed XML.
    QXmlStreamReader xml(saved);
    while (!xml.atEnd()) {
        xml.readNext();
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_TRUE(mailservers::recordedFor(to, 1, 0).isEmpty());

    // the same object still works once the password is right
    mail.setSmtpPassword(servers().smtpPassword);
    EXPECT_TRUE(mail.sendEmail(message(uniqueAddress()))) << mail.lastErrorText().toStdString();
    EXPECT_TRUE(secretsIn(mail.lastErrorText()).isEmpty()) << mail.lastErrorText().toStdString();
}

TEST_F(SmtpTest, RefusedRecipientAmongSeveralStillSendsToTheOthers)
{
    MailMan mail;
    configureSmtp(mail, QStringLiteral("plain"), false);
    const QString good = uniqueAddress();
    // The refuse prefix makes the scripted server refuse this recipient, while the other one is
    // accepted.
    const QString refused = uniqueAddress(QStringLiteral("refuse"));
    Email email = message(good);
    email.addCc(refused, refused);
    // One refused recipient out of two does not fail the send; the refusal is noted in the text
    // instead.
    ASSERT_TRUE(mail.sendEmail(email)) << mail.lastErrorText().toStdString();
    EXPECT_TRUE(mail.lastErrorText().contains(refused)) << mail.lastErrorText().toStdString();
    const auto recorded = mailservers::recordedFor(good);
    ASSERT_EQ(recorded.size(), 1);
    // The envelope holds only the accepted recipient.
    EXPECT_EQ(recorded.first().rcptTos, QStringList{good});

    Email allRefused = message(refused);
    // With every recipient refused, the send fails with the server's 550.
    EXPECT_FALSE(mail.sendEmail(allRefused));
    EXPECT_TRUE(mail.lastErrorText().contains(QStringLiteral("550"))) << mail.lastErrorText().toStdString();
    // and the object goes on working
    EXPECT_TRUE(mail.sendEmail(message(uniqueAddress()))) << mail.lastErrorText().toStdString();
}

TEST_F(SmtpTest, ServerGoneBetweenTwoSendsGivesAClearErrorAndTheObjectRecovers)
{
    // A private server on a free port, so the test can stop and restart it without touching the
    // shared servers.
    const int port = mailservers::freePort();
    auto server = mailservers::startSmtpServer(port);
    ASSERT_TRUE(server);
    MailMan mail;
    configureSmtp(mail, QStringLiteral("plain"), false);
    mail.setSmtpPort(port);
    mail.setTimeoutSeconds(5);
    const QString first = uniqueAddress();
    ASSERT_TRUE(mail.sendEmail(message(first))) << mail.lastErrorText().toStdString();

    // Between the two sends the server is killed, so nothing answers on its port.
    server->kill();
    server->waitForFinished();
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(mail.sendEmail(message(uniqueAddress())));
    // 60 seconds is far above the 5-second timeout set above, so only a hang fails this check.
    EXPECT_LT(timer.elapsed(), 60000);
    const QString text = mail.lastErrorText();
    EXPECT_TRUE(text.contains(QStringLiteral("No se pudo conectar")))
        << text.toStdString();

    // The same port is restarted, and the same object must reach it again on its next send.
    server = mailservers::startSmtpServer(port);
    ASSERT_TRUE(server);
    const QString third = uniqueAddress();
    EXPECT_TRUE(mail.sendEmail(message(third))) << mail.lastErrorText().toStdString();
    EXPECT_EQ(mailservers::recordedFor(third).size(), 1);
    server->kill();
    server->waitForFinished();
}

TEST_F(SmtpTest, SilentServerTimesOutInsteadOfHanging)
{
    // A socket that listens but never answers: the kernel accepts, nobody greets.
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    // A backlog of 4 lets connections complete in the kernel, while nothing ever accepts them or
    // writes to them.
    ASSERT_EQ(::listen(fd, 4), 0);
    // bind was given port 0, so the kernel chose a free one; getsockname reads it back into addr.
    ASSERT_EQ(::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len), 0);

    MailMan mail;
    configureSmtp(mail, QStringLiteral("plain"), false);
    mail.setSmtpPort(ntohs(addr.sin_port));
    // Two seconds, which the error text below must quote.
    mail.setTimeoutSeconds(2);
    QElapsedTimer timer;
    timer.start();
    EXPECT_FALSE(mail.sendEmail(message(uniqueAddress())));
    EXPECT_LT(timer.elapsed(), 60000);
    EXPECT_TRUE(mail.lastErrorText().contains(QStringLiteral("SendEmail: ha fallado"))) << mail.lastErrorText().toStdString();
    EXPECT_TRUE(mail.lastErrorText().contains(QStringLiteral("no respondió en 2 segundos")))
        << mail.lastErrorText().toStdString();
    ::close(fd);
}

TEST_F(SmtpTest, MessageWithoutRecipientsOrSenderIsNotSent)
{
    MailMan mail;
    configureSmtp(mail, QStringLiteral("plain"), false);
    Email email;
    email.setFromAddress(QStringLiteral("sender@example.org"));
    // A sender and a body but no recipient, so nothing can be sent.
    email.setBody(QStringLiteral("x"));
    EXPECT_FALSE(mail.sendEmail(email));
    EXPECT_TRUE(mail.lastErrorText().contains(QStringLiteral("no tiene destinatarios")));
    Email noSender;
    // A recipient but no sender address, which is also refused.
    noSender.addTo({}, QStringLiteral("r@example.org"));
    EXPECT_FALSE(mail.sendEmail(noSender));
    EXPECT_TRUE(mail.lastErrorText().contains(QStringLiteral("remitente")));
}
TEST_F(SmtpTest, EhloGivesAFullyQualifiedNameOrTheLocalAddressLiteral)
{
    MailMan mail;
    configureSmtp(mail, QStringLiteral("plain"), false);
    const QString to = uniqueAddress();
    ASSERT_TRUE(mail.sendEmail(message(to))) << mail.lastErrorText().toStdString();
    const auto recorded = mailservers::recordedFor(to);
    ASSERT_EQ(recorded.size(), 1);
    const QString ehlo = recorded.first().ehlo;
    // A machine with a domain name gives it; one without (as the test machines are) gives the
    // address of the connection's local end, never a bare host name.
    if (ehlo.startsWith(QLatin1Char('['))) {
        EXPECT_EQ(ehlo, QStringLiteral("[127.0.0.1]"));
    } else {
        EXPECT_TRUE(ehlo.contains(QLatin1Char('.'))) << ehlo.toStdString();
        // A name must contain a dot and may not end with one.
        EXPECT_FALSE(ehlo.endsWith(QLatin1Char('.'))) << ehlo.toStdString();
    }
}

// fqdn and local are heloName's two inputs, and expected is its result.
struct HeloCase
{
    const char* fqdn;
    const char* local;
    const char* expected;
};

class HeloNameTest : public ::testing::TestWithParam<HeloCase>
{
};

TEST_P(HeloNameTest, ChoosesTheNameOrTheAddressLiteral)
{
    // heloName is static, so these cases need no server.
    EXPECT_EQ(MailMan::heloName(QString::fromUtf8(GetParam().fqdn), QString::fromUtf8(GetParam().local)),
              QString::fromUtf8(GetParam().expected));
}

// A name is used only when it has an inner dot, no space and no trailing dot; otherwise the local
// address goes in brackets, with IPv6: before an IPv6 one, e.g. vm with ::1 gives [IPv6:::1], and
// an empty address gives an empty result.
INSTANTIATE_TEST_SUITE_P(Cases,
                         HeloNameTest,
                         ::testing::Values(HeloCase{"mail.example.org", "127.0.0.1", "mail.example.org"},
                                           HeloCase{"vm", "127.0.0.1", "[127.0.0.1]"},
                                           HeloCase{"", "10.1.2.3", "[10.1.2.3]"},
                                           HeloCase{"vm", "::1", "[IPv6:::1]"},
                                           HeloCase{"vm", "fe80::1:2", "[IPv6:fe80::1:2]"},
                                           HeloCase{"bad name.example.org", "127.0.0.1", "[127.0.0.1]"},
                                           HeloCase{"host.", "127.0.0.1", "[127.0.0.1]"},
                                           HeloCase{"vm", "", ""}),
                         caseNamesBy<&HeloCase::expected>());


// How the scripted server refuses (tests/scripts/smtp_server.py), and what the user then reads.
struct RefusalCase
{
    // The test's name, used by the instantiation below.
    const char* name;
    const char* localPart; // scripted by the server
    const char* listener;  // "plain" pipelines, "starttls" does not
    // What lastSendTemporary must report; it also decides whether the retry of the same address
    // succeeds.
    bool temporary;
    const char* replyCode; // "" when the send fails without a reply
};

class SmtpRefusalTest : public SmtpTest, public ::testing::WithParamInterface<RefusalCase>
{
};

// A refused send says whether to try again later, and its error text starts with the server's
// own reply line; the object sends again afterwards, and a temporary refusal passes on a later try.
TEST_P(SmtpRefusalTest, TemporaryOrPermanentWithTheServerReplyFirst)
{
    const RefusalCase& c = GetParam();
    MailMan mail;
    // Login is set only for starttls, the one listener here that is not plain.
    configureSmtp(mail, QString::fromLatin1(c.listener), QString::fromLatin1(c.listener) != QLatin1String("plain"));
    mail.setTimeoutSeconds(20);
    const QString to = uniqueAddress(QString::fromLatin1(c.localPart));
    ASSERT_FALSE(mail.sendEmail(message(to)));
    EXPECT_EQ(mail.lastSendTemporary(), c.temporary);
    const QString text = mail.lastErrorText();
    EXPECT_TRUE(text.contains(QStringLiteral("SendEmail: ha fallado"))) << text.toStdString();
    // An empty code stands for a cut connection, where no reply line can lead the text.
    if (*c.replyCode) {
        EXPECT_TRUE(text.startsWith(QString::fromLatin1(c.replyCode) + QLatin1Char(' '))) << text.toStdString();
    } else {
        // Without a reply, the reason comes first.
        EXPECT_TRUE(text.startsWith(QStringLiteral("Se perdió la conexión"))) << text.toStdString();
    }
    // Nothing may arrive for the refused address.
    EXPECT_TRUE(mailservers::recordedFor(to, 1, 200).isEmpty());

    const bool second = mail.sendEmail(message(to));
    // A temporary refusal lets the same address through on the retry, while a permanent one
    // refuses it again.
    EXPECT_EQ(second, c.temporary) << mail.lastErrorText().toStdString();
    EXPECT_EQ(mailservers::recordedFor(to, 1, c.temporary ? 5000 : 200).size(), c.temporary ? 1 : 0);
    const QString other = uniqueAddress();
    // A fresh address afterwards shows the object still sends.
    EXPECT_TRUE(mail.sendEmail(message(other))) << mail.lastErrorText().toStdString();
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         SmtpRefusalTest,
                         ::testing::Values(RefusalCase{"RcptBusyPipelined", "temp1", "plain", true, "450"},
                                           RefusalCase{"RcptBusyOneByOne", "temp1", "starttls", true, "450"},
                                           RefusalCase{"DataBusy", "datatemp1", "plain", true, "451"},
                                           RefusalCase{"ConnectionCutAtData", "drop1", "plain", true, ""},
                                           RefusalCase{"RcptRefusedForGood", "refuse", "plain", false, "550"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(SmtpTest, LinesStartingWithADotArriveIntact)
{
    MailMan mail;
    configureSmtp(mail, QStringLiteral("plain"), false);
    const QString to = uniqueAddress();
    Email email;
    email.setFromAddress(QStringLiteral("sender@example.org"));
    email.addTo(to, to);
    // Lines that start with a dot, a lone dot and a double dot, plus a dot at the very end that is
    // not at a line start.
    email.setBody(QStringLiteral(".primera\n.\n..\nfin ."));
    ASSERT_TRUE(mail.sendEmail(email)) << mail.lastErrorText().toStdString();
    const auto recorded = mailservers::recordedFor(to);
    ASSERT_EQ(recorded.size(), 1);
    // Once the server has undone dot-stuffing, the lines match the body, with each LF turned into
    // CRLF.
    EXPECT_TRUE(recorded.first().raw.contains("\r\n.primera\r\n.\r\n..\r\nfin .")) << recorded.first().raw.toStdString();
}

// The message goes to the server before the caller's last check; given up then, the connection is
// cut before the line that ends it, so nothing arrives, and the next send goes on a new connection.
TEST_F(SmtpTest, SendGivenUpAfterTheMessageWasWrittenDeliversNothing)
{
    MailMan mail;
    configureSmtp(mail, QStringLiteral("plain"), false);
    // Runs once with no line starting with a dot and once with such a line.
    for (const QString& body : {QStringLiteral("sin puntos"), QStringLiteral("línea\n.con punto\nfin")}) {
        const QString to = uniqueAddress();
        Email email;
        email.setFromAddress(QStringLiteral("sender@example.org"));
        email.addTo(to, to);
        email.setBody(body);
        // beginSend and finishSend split what sendEmail does, so the test can answer the last
        // check itself.
        mail.beginSend(email);
        bool asked = false;
        EXPECT_FALSE(mail.finishSend([&asked] {
            asked = true;
            return false;
        }));
        // The check must have been asked, so the send was given up at that last point and not
        // earlier.
        EXPECT_TRUE(asked);
        const QString next = uniqueAddress();
        ASSERT_TRUE(mail.sendEmail(message(next))) << mail.lastErrorText().toStdString();
        // The given-up one never got its end line, so the server never records it; the next one
        // shows the server has read past it.
        ASSERT_EQ(mailservers::recordedFor(next).size(), 1);
        EXPECT_TRUE(mailservers::recordedFor(to, 1, 0).isEmpty()) << body.toStdString();
    }
}

TEST(SmtpDataBlockTest, DotsAreDoubledAtLineStartsAndTheDataEndsWithTheLoneDot)
{
    // A dot at any line start is doubled, including the lone-dot line, and the block ends with the
    // lone dot.
    EXPECT_EQ(SmtpSession::dataBlock(".a\r\nb\r\n.\r\n"), QByteArray("..a\r\nb\r\n..\r\n.\r\n"));
    // A missing final CRLF is added before the end line: x becomes x, CRLF, dot, CRLF.
    EXPECT_EQ(SmtpSession::dataBlock("x"), QByteArray("x\r\n.\r\n"));
    // A dot inside a line stays single.
    EXPECT_EQ(SmtpSession::dataBlock("a.b\r\n"), QByteArray("a.b\r\n.\r\n"));
}
} // namespace
