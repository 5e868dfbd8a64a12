#pragma once

#include "platform/mail/CurlSession.h"
#include "platform/mail/EmailBundle.h"
#include "platform/mail/MailLog.h"
#include "platform/mail/MailServerSettings.h"
#include "platform/mail/MessageSet.h"

#include <QString>
#include <functional>
#include <memory>

class Email;

// IMAP mailbox access: connect, log in, select a folder, search it, fetch messages, flag,
// expunge, and append a message to a folder. The connection stays open between calls and is
// opened again (with the same login) when the server dropped it.
//
// Every operation returns true or a result on success; lastErrorText() is the record of the
// last one. Passwords and the login exchange never appear in it. One thread at a time.
class Imap
{
public:
    Imap();
    ~Imap();

    // On: implicit TLS. Off: STARTTLS whenever the server offers it, plain text only with a server
    // that does not.
    void setSsl(bool on);
    void setPort(int port);
    void setCaFile(const QString& path);
    // Longest silence of the server; a transfer that makes progress may take longer.
    void setTimeoutSeconds(int seconds);
    // Once check returns true, waits on a silent server end after a second (CurlSession).
    void setCancelCheck(const std::function<bool()>& check);
    // Largest message fetchBundle() reads; a larger one stays on the server and is in the bundle
    // without its bytes, with the reason as its error.
    void setMaxMessageBytes(qint64 bytes);
    // Total time of a transfer, and when fetchBundle() stops starting messages (see
    // MailTimeLimits); the bundle then holds those read so far.
    void setTimeLimits(const MailTimeLimits& limits);

    // Message numbers searched per command: a reply over a whole large folder would be one line
    // longer than libcurl keeps.
    static constexpr quint32 SearchWindow = 1000;

    // Checks that the server answers (TCP, TLS when asked, greeting).
    bool connect(const QString& host);
    bool login(const QString& user, const QString& password);
    bool selectMailbox(const QString& mailbox);
    // Selects the folder read-only (EXAMINE): fetching its messages leaves their flags as they
    // were (no \Seen). Flags cannot be changed nor the folder expunged until selectMailbox().
    bool examineMailbox(const QString& mailbox);
    // criteria as IMAP SEARCH keys (e.g. "ALL"), in ascending order. Null on failure.
    std::unique_ptr<MessageSet> search(const QString& criteria, bool byUid);
    // Messages of the set, from the selected folder, in the order of the set, read until the
    // bundle holds maxBytes (0: no bound; at least one message is read). Null on failure.
    std::unique_ptr<EmailBundle> fetchBundle(const MessageSet& set, qint64 maxBytes = 0);
    // flag e.g. "Deleted", "Seen" (system flags get their backslash) or a keyword.
    bool setMailFlag(const EmailBundle& bundle, int index, const QString& flag, int value);
    // The same for every message of the set in the selected folder, in as few commands as fit.
    bool setFlags(const MessageSet& set, const QString& flag, int value);
    bool expungeAndClose();
    bool appendMail(const QString& mailbox, const Email& email);
    bool logout();

    QString lastErrorText() const;
    bool saveLastError(const QString& path) const;

private:
    MailServerSettings settings() const;
    void* beginTransfer(const QString& mailbox, const QByteArray& suffix = {});
    bool command(const QString& mailbox, const QByteArray& text, QByteArray* response = nullptr);
    bool requireLogin();
    bool requireWritable();
    bool openFolder(const QString& mailbox, bool readOnly);
    // Runs the transfer begun; a read-only folder whose connection was lost is examined again on
    // a new one first, as libcurl would select it read-write.
    bool performInFolder(const std::function<bool()>& begin);
    static QByteArray utf7Mailbox(const QString& mailbox);
    static QByteArray encodeMailbox(const QString& mailbox);
    void forgetFolder();
    // The flag as it goes into STORE; empty (with the reason logged) when it is not valid.
    QByteArray flagName(const QString& flag);

    QString m_host;
    int m_port = 143;
    bool m_ssl = false;
    QString m_caFile;
    int m_timeoutSeconds = 60;
    qint64 m_maxMessageBytes = MailServerSettings::DefaultMaxMessageBytes;
    QString m_user;
    QString m_password;
    bool m_loggedIn = false;
    QString m_selected;
    bool m_readOnly = false;
    MailTimeLimits m_limits;
    quint64 m_sessionId = 0;

    CurlSession m_session;
    MailLog m_log;
};
