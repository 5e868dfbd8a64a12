#pragma once

#include "platform/mail/CurlSession.h"
#include "platform/mail/EmailBundle.h"
#include "platform/mail/MailLog.h"
#include "platform/mail/MailServerSettings.h"
#include "platform/mail/SmtpSession.h"

#include <QList>
#include <QString>
#include <functional>
#include <memory>
#include <optional>

class Email;

// SMTP sending and POP3 mailbox access for one account at a time.
//
// SMTP (SmtpSession): the first send connects; the connection stays open for later sends and is
// closed by closeSmtpConnection() (or when the settings change, so that a send never travels over
// a connection made with other security or login). POP3: a session holds one connection;
// listMail() lists the mailbox and fetchMail() reads some of its messages (copyMail() reads them
// all at once), deleteEmail() marks one of them, pop3EndSession() sends QUIT, which is when the
// server removes the marked messages.
//
// Every operation returns true or a result on success; the record of the last operation
// (what was tried, the exchange, the server's reply) is lastErrorText(). Passwords and login
// exchanges never appear in it. Use an object from one thread at a time.
class MailMan
{
public:
    MailMan();
    ~MailMan();

    void setSmtpHost(const QString& host);
    void setSmtpPort(int port);
    // A non-empty user name makes the client log in (AUTH) before sending.
    void setSmtpUsername(const QString& user);
    void setSmtpPassword(const QString& password);
    // Implicit TLS from the first byte; wins over STARTTLS when both are on.
    void setSmtpSsl(bool on);
    // Upgrade with STARTTLS; a server that does not offer it makes the send fail.
    void setStartTls(bool on);

    void setMailHost(const QString& host);
    void setMailPort(int port);
    void setPopUsername(const QString& user);
    void setPopPassword(const QString& password);
    // On: implicit TLS. Off: STARTTLS whenever the server offers it, plain text only with a server
    // that does not.
    void setPopSsl(bool on);
    // Log in with SASL NTLM (secure password authentication) instead of USER/PASS.
    void setPop3Spa(bool on);
    // Total time of a POP3 transfer, and when fetchMail() stops starting messages (see
    // MailTimeLimits); the bundle then holds those read so far.
    void setPopTimeLimits(const MailTimeLimits& limits);

    // PEM file of extra certificate authorities, for servers with a private CA.
    void setCaFile(const QString& path);
    // Bound on connecting and on every silence of the server (a transfer that makes progress
    // may take longer).
    void setTimeoutSeconds(int seconds);
    // Once check returns true, waits on a silent server end after a second (CurlSession).
    void setCancelCheck(const std::function<bool()>& check);
    // Largest message copyMail() reads; a larger one is left on the server and named in the
    // bundle's error for it.
    void setMaxMessageBytes(qint64 bytes);

    // True only when the server accepted the message for at least one recipient; recipients
    // the server refused are named in lastErrorText(), which starts with the server's reply
    // when a reply failed the send.
    bool sendEmail(const Email& email);
    // sendEmail in two halves, so that the caller can work while the server answers the envelope:
    // beginSend writes the envelope (email must live until finishSend), finishSend sends the
    // message and gives sendEmail's result. Nothing reaches a recipient before finishSend;
    // abortSend gives the send up.
    void beginSend(const Email& email);
    // beforeData runs once the message is written, before the line that ends it (until which the
    // server delivers nothing); false gives the send up, undelivered.
    bool finishSend(const std::function<bool()>& beforeData = {});
    void abortSend();
    // The last failed send met a 4xx reply, a lost connection or a silent server: it may succeed
    // when tried again later.
    bool lastSendTemporary() const;
    bool closeSmtpConnection();

    // One message as LIST and UIDL name it.
    struct ListedMessage
    {
        int number = 0;
        QString uid; // empty when the server has no UIDL
        qint64 size = 0;
    };

    bool pop3BeginSession();
    // Every message of the mailbox, in order; nothing is read or changed on the server. Opens the
    // session when none is open. Empty on failure.
    std::optional<QList<ListedMessage>> listMail();
    // The given messages of the open session's listing, in that order, read until the bundle
    // holds maxBytes (0: no bound; at least one message is read), so that a caller can hold a
    // mailbox a part at a time. A message over the size limit is in the bundle without its
    // bytes, with the reason as its error. Null on failure.
    std::unique_ptr<EmailBundle> fetchMail(const QList<ListedMessage>& messages, qint64 maxBytes = 0);
    // Every of the mailbox; nothing is changed on the server. Opens the session when
    // none is open. A message over the size limit is in the bundle without its bytes, with the
    // reason as its error. Null on failure.
    std::unique_ptr<EmailBundle> copyMail();
    bool deleteEmail(const EmailBundle& bundle, int index);
    bool pop3EndSession();

    // The EHLO argument: the FQDN when there is one, else the address literal of the local end
    // ("[127.0.0.1]", "[IPv6:::1]"); empty when neither is known.
    static QString heloName(const QString& fqdn, const QString& localAddress);

    QString lastErrorText() const;
    bool saveLastError(const QString& path) const;

private:
    MailServerSettings smtpSettings() const;
    MailServerSettings popSettings() const;
    void* beginPop(const QByteArray& path);
    bool openPopSession();
    void explainPopLoginFailure(int fromEntry);
    bool checkPopConnection();
    std::optional<QList<ListedMessage>> listPop();
    std::unique_ptr<EmailBundle> fetchPop(const QList<ListedMessage>& listed, qint64 maxBytes);

    QString m_smtpHost;
    int m_smtpPort = 25;
    QString m_smtpUser;
    QString m_smtpPassword;
    bool m_smtpSsl = false;
    bool m_startTls = false;

    QString m_popHost;
    int m_popPort = 110;
    QString m_popUser;
    QString m_popPassword;
    bool m_popSsl = false;
    bool m_pop3Spa = false;

    QString m_caFile;
    int m_timeoutSeconds = 60;
    qint64 m_maxMessageBytes = MailServerSettings::DefaultMaxMessageBytes;

    SmtpSession m_smtpSession;
    const Email* m_sending = nullptr; // between beginSend and finishSend
    bool m_lastSendTemporary = false;
    QString m_failureReply;
    CurlSession m_pop;
    MailServerSettings m_popOpenWith;
    bool m_popOpen = false;
    bool m_popSpaOpenWith = false;
    bool m_popBroken = false;
    quint64 m_popSessionId = 0;
    MailTimeLimits m_popLimits;
    int m_popMarked = 0; // messages marked for deletion in the open session

    MailLog m_log;
};
