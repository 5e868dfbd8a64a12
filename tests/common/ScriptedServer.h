#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>
#include <memory>

// A server script of tests/scripts (hostile_mail_server.py, recording_relay.py) run with
// /usr/bin/python3; it prints the port it listens on first. Killed when the object goes.
class ScriptedServer
{
public:
    ScriptedServer() = default;
    ScriptedServer(const QString& script, const QStringList& arguments);
    ~ScriptedServer();
    ScriptedServer(ScriptedServer&&) = default;
    ScriptedServer& operator=(ScriptedServer&&);

    // 0 when the script did not start or print its port.
    int port() const
    {
        return m_port;
    }
    // Waits (events processed) until the script prints a line holding text; false after timeoutMs.
    bool waitForLine(const QString& text, int timeoutMs = 30000);
    void stop();

private:
    std::unique_ptr<QProcess> m_process;
    int m_port = 0;
};

// hostile_mail_server.py with the arguments it takes: --protocol pop3|imap, --mode, --count, ...
ScriptedServer hostileMailServer(const QStringList& arguments);

// hostile_mail_server.py serving POP3 or IMAP ("pop3", "imap") whose message 2 sends a line every
// half second for ever; the server creates the file `mark` (when given) as that starts.
ScriptedServer drippingMailServer(const QString& protocol, const QString& mark = {});
