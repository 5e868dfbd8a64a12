#pragma once

#include <QString>

// Where and how a mail client connects. Shared by the SMTP, POP3 and IMAP sessions.
struct MailServerSettings
{
    enum class Security
    {
        Plain,
        StartTls,           // plain connect, then upgrade; the session fails when the server cannot
        ImplicitTls,        // TLS from the first byte
        StartTlsWhenOffered // upgrade when the server offers it, else plain; no login in clear after
                            // an offer the server then fails to keep
    };

    QString host;
    int port = 0;
    Security security = Security::Plain;
    QString user; // empty: no login
    QString password;
    QString caFile; // extra CA certificates (PEM) for servers with a private CA
    // Longest silence (no byte either way) before a connection or transfer is given up; a
    // transfer that keeps making progress may take longer.
    int timeoutSeconds = 60;
    // Largest message read from a mailbox; a larger one is left on the server.
    qint64 maxMessageBytes = DefaultMaxMessageBytes;

    static constexpr qint64 DefaultMaxMessageBytes = 50LL * 1024 * 1024;

    bool operator==(const MailServerSettings&) const = default;
};
