#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

class QProcess;

// What tests need to know about the mail servers that tests/scripts/mail-servers.sh started
// (fixture "mail_servers"): ports, test users, the CA file, the recorded SMTP messages.
namespace mailservers
{
struct MailboxUser
{
    QString name;
    QString password;
};

struct RecordedMessage
{
    QByteArray raw;   // the message as the SMTP server received it
    QString listener; // "plain", "starttls" or "tls"
    QString mailFrom;
    QStringList rcptTos;
    bool tls = false;
    bool auth = false;
    QString authUser;
    QString ehlo;
};

struct Servers
{
    bool ok = false;
    QString error;
    QString dir;
    int smtpPlain = 0;
    int smtpStartTls = 0;
    int smtpTls = 0;
    int imap = 0;
    int imaps = 0;
    int pop3 = 0;
    int pop3s = 0;
    QString smtpUser;
    QString smtpPassword;
    MailboxUser mailbox; // a fixed user, shared by tests that only log in
    QString caFile;
};

// Read once from STATE/mail/ports.env; ok is false (with the reason) when the fixture is missing.
const Servers& servers();

// A new mailbox user with an empty INBOX, usable at once over IMAP and POP3.
MailboxUser newMailboxUser();
// Puts a message into the user's INBOX through Dovecot's own delivery (doveadm save).
bool deliver(const MailboxUser& user, const QByteArray& raw);
// Creates a folder in the user's mailbox (doveadm mailbox create).
bool createFolder(const MailboxUser& user, const QString& folder);
// Number of messages in a folder of the user, read through doveadm; -1 on failure.
int messageCount(const MailboxUser& user, const QString& folder = QStringLiteral("INBOX"));
// Messages of the folder without the \Seen flag (a POP3 session sets it at QUIT on those it read).
int unseenCount(const MailboxUser& user, const QString& folder = QStringLiteral("INBOX"));

// Messages the SMTP server recorded with this envelope recipient, waiting up to timeoutMs
// for at least `count` of them. The server records a message before it accepts it, so once a
// send has returned, a timeout of 0 tells that nothing was delivered.
QList<RecordedMessage> recordedFor(const QString& recipient, int count = 1, int timeoutMs = 60000);
void clearRecorded();

// A free TCP port on 127.0.0.1 (bound and released at once).
int freePort();
// Something listens on that port of 127.0.0.1.
bool canConnect(int port);
// A separate SMTP server (same script) recording into the shared spool, for tests that stop and
// restart a server or need another certificate: plain on plainPort, implicit TLS on tlsPort
// (when not 0) with the given certificate and key. Null when it did not start.
std::unique_ptr<QProcess>
startSmtpServer(int plainPort, int tlsPort = 0, const QString& cert = {}, const QString& key = {});
} // namespace mailservers
