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
