/*
 * Sets up the shared ground for bounce-checking tests and builds the raw mail they deliver. SetUp
 * fails at once if the mail test servers are not available, initialises mail, trusts the servers'
 * CA file, and opens a private copy of the empty database. TearDown clears the CA file and resets
 * the pass time limits so one test's settings never reach the next. The two helpers return
 * CRLF-terminated UTF-8 message bytes, ready to deliver to a mailbox.
 */
#include "tests/audience/BounceFixture.h"

#include "audience/accounts/AccountTrust.h"
#include "audience/bounces/TQvBounceCheck.h"
#include "platform/mail/MailGlobal.h"
#include "tests/common/MailServers.h"
#include "tests/common/TestPaths.h"

#include <QFile>

void BounceFixture::SetUp()
{
    // Everything below needs the mail servers, so an unavailable setup stops the test here with
    // the servers' own error text.
    ASSERT_TRUE(mailservers::servers().ok) << mailservers::servers().error.toStdString();
    mailGlobalInit();
    // The account code is pointed at the servers' CA file so their TLS certificates are accepted
    // during a pass.
    setAccountCaFile(mailservers::servers().caFile);
    m_path = m_temp.filePath(QStringLiteral("DB.sqlite"));
    ASSERT_TRUE(QFile::copy(testpaths::emptyDatabase(), m_path));
    // Whatever permissions the source file has, the copy is made readable and writable by its
    // owner so the tests can write to it.
    QFile::setPermissions(m_path, QFile::ReadOwner | QFile::WriteOwner);
    m_db.open(connectionString());
}

void BounceFixture::TearDown()
{
    setAccountCaFile({});
    // An empty value puts the pass time limits back to their defaults after tests that change
    // them.
    TQvBounceCheck::setTimeLimits({});
}

QString BounceFixture::connectionString() const
{
    // The data source is the per-test copy made in SetUp, so every connection a test opens reaches
    // the same file.
    return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1").arg(m_path);
}

QByteArray plainMessage(const QString& from, const QString& subject)
{
    // Headers and body use CRLF line ends; %1 is the sender and %2 the subject, filled in that
    // order by arg.
    return QStringLiteral("From: %1\r\nTo: news@corvane.example\r\nSubject: %2\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: text/plain; charset=utf-8\r\n\r\nHola.\r\n")
        .arg(from, subject)
        .toUtf8();
}

QByteArray failedReport(const QString& recipient, const QString& subject)
{
    // A multipart/report with an empty Return-Path and a delivery-status part whose
    // Final-Recipient is %1 with Action failed and a 5.1.1 status; %2 is the Subject.
    return QStringLiteral("Return-Path: <>\r\nFrom: Mail Delivery System <mailer@relay.example.net>\r\n"
                          "To: news@corvane.example\r\nSubject: %2\r\nMIME-Version: 1.0\r\n"
                          "Content-Type: multipart/report; report-type=delivery-status; boundary=\"B1\"\r\n\r\n"
                          "--B1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
                          "The message could not be handed over.\r\n\r\n"
                          "--B1\r\nContent-Type: message/delivery-status\r\n\r\n"
                          "Reporting-MTA: dns; relay.example.net\r\n\r\n"
                          "Final-Recipient: rfc822; %1\r\nAction: failed\r\nStatus: 5.1.1\r\n"
                          "Diagnostic-Code: smtp; 550 5.1.1 mailbox unavailable\r\n\r\n"
                          "--B1--\r\n")
        .arg(recipient, subject)
        .toUtf8();
}
