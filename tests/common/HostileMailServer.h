#pragma once

#include <QProcess>
#include <QStringList>
#include <memory>

// A POP3 or IMAP server that misbehaves on purpose (tests/scripts/hostile_mail_server.py), on a
// free port of 127.0.0.1; stopped when this object goes. port is 0 when it did not start.
struct HostileMailServer
{
    std::unique_ptr<QProcess> process;
    int port = 0;

    HostileMailServer() = default;
    HostileMailServer(HostileMailServer&&) = default;
    HostileMailServer& operator=(HostileMailServer&&);
    ~HostileMailServer();

    // arguments as the script takes them: --protocol pop3|imap, --mode, --count, ...
    static HostileMailServer start(const QStringList& arguments);

    void stop();
};
