#pragma once

#include "platform/mail/MailServerSettings.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>

class MailLog;
class QSslSocket;

// One SMTP connection, kept open between messages. Opening it reads the greeting, says EHLO
// (the machine's full name or the address literal of the connection's local end, found once per
// connection), upgrades with STARTTLS when asked and logs in when a user is set. Each send is one
// mail transaction; when the server offers PIPELINING the envelope (MAIL, every RCPT, DATA) goes
// in one write. Every wait counts silence only; certificates and host names are verified.
// Use an object from one thread at a time.
class SmtpSession
{
public:
    enum class Outcome
    {
        Sent,
        // A 4xx reply, a lost connection or a silent server: worth trying again later.
        TemporaryFailure,
        PermanentFailure
    };

    SmtpSession();
    ~SmtpSession();
    SmtpSession(const SmtpSession&) = delete;
    SmtpSession& operator=(const SmtpSession&) = delete;

    // Sends message (MIME, CRLF line ends) from the envelope sender to the recipients. Sent as
    // soon as the server took the message for one recipient at least; refused() names the others.
    Outcome send(const MailServerSettings& settings,
                 const QString& from,
                 const QStringList& recipients,
                 const QByteArray& message,
                 MailLog& log);
    // The same in two halves, so that the caller can work while the server answers the envelope:
    // begin() makes the connection when none is open and writes the envelope (all of it when the
    // server pipelines, else MAIL FROM); finish() reads the replies and sends the message. The
    // message goes to nobody until finish(). begin() is false when the send failed already;
    // finish() then gives that outcome.
    bool begin(const MailServerSettings& settings, const QString& from, const QStringList& recipients, MailLog& log);
    // beforeData, when given, runs once the message is written and before the line that ends it;
    // false gives the send up (the connection is cut, nothing is delivered).
    Outcome finish(const QByteArray& message, MailLog& log, const std::function<bool()>& beforeData = {});
    // Gives up a begun send: the connection is cut, so the server drops the message.
    void abort();
    // Recipients the server refused in the last send.
    const QStringList& refused() const
    {
        return m_refused;
    }
    // The server's reply that failed the last send, as it wrote it; empty when the send failed
    // without one (no connection, a silent server, a refused certificate).
    const QString& failureReply() const
    {
        return m_failureReply;
    }
    bool isOpen() const;
    // QUIT, then the connection is closed.
    void close(MailLog* log = nullptr);
    // Asked while the session waits for the server. Once it returns true, a wait is given up
    // after CurlSession::CancelGraceSeconds of silence instead of the settings' timeout.
    void setCancelCheck(std::function<bool()> check);

    // The EHLO argument: the FQDN when there is one, else the address literal of the local end
    // ("[127.0.0.1]", "[IPv6:::1]"); empty when neither is known.
    static QString heloName(const QString& fqdn, const QString& localAddress);
    // Dot-stuffed message data ended by the lone dot.
    static QByteArray dataBlock(const QByteArray& message);

private:
    struct Reply
    {
        int code = 0;
        QStringList lines;
        int kind() const
        {
            return code / 100;
        }
        QString text() const;
    };

    // The steps of opening the connection; on failure *refusal says whether to try again later.
    bool open(const MailServerSettings& settings, MailLog& log, Outcome* refusal);
    bool hello(MailLog& log, Outcome* refusal);
    bool startTls(MailLog& log, Outcome* refusal);
    bool login(const MailServerSettings& settings, MailLog& log, Outcome* refusal);
    QByteArray mailCommand() const;
    bool writeEnvelope(MailLog& log);
    // The envelope's replies, the rest of it, the message. *envelopeAnswered: the server answered
    // MAIL FROM (the connection was alive).
    Outcome transaction(const QByteArray& message,
                        MailLog& log,
                        bool* envelopeAnswered,
                        const std::function<bool()>& beforeData);
    bool command(const QByteArray& line, Reply& reply, MailLog& log);
    bool writeAll(const QByteArray& data, MailLog& log);
    bool readReply(Reply& reply, MailLog& log);
    // One socket wait (given its bound in ms) in slices, so that a cancel is seen while the server
    // is silent; false on silence past the bound, an error, or the cancel's grace.
    bool waitFor(const std::function<bool(int)>& wait);
    // The log line for a failed wait.
    void logWaitFailure(const QString& timeoutText, MailLog& log);
    Outcome fail(Outcome outcome, const QString& why, MailLog& log, const Reply* reply = nullptr);
    void drop();

    std::unique_ptr<QSslSocket> m_socket;
    MailServerSettings m_openWith;
    int m_timeoutMs = 60000;
    QString m_helo;
    QStringList m_extensions; // EHLO keywords, upper case, with their parameters
    bool m_pipelining = false;
    bool m_smtpUtf8 = false;
    QStringList m_refused;
    QString m_failureReply;
    // The send between begin() and finish().
    QString m_from;
    QStringList m_recipients;
    bool m_begun = false;
    bool m_reused = false;
    bool m_envelopeWritten = false;
    Outcome m_refusal = Outcome::PermanentFailure;
    std::function<bool()> m_cancelCheck;
    bool m_cancelled = false;
};
