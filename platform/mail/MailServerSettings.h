#pragma once

#include <QString>

// Where and how a mail client connects. Shared by the SMTP, POP3 and IMAP sessions.
struct MailServerSettings
{
    enum class Security
    {
        Plain,
        StartTls,   // plain connect, then upgrade; the session fails when the server cannot
        ImplicitTls // TLS from the first byte
    };

    QString host;
    int port = 0;
    Security security = Security::Plain;
    QString user; // empty: no login
    QString password;
    QString caFile; // extra CA certificates (PEM) for servers with a private CA
    int timeoutSeconds = 60;

    bool operator==(const MailServerSettings&) const = default;
};
