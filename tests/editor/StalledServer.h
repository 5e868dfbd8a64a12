#pragma once

#include <QList>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>

// A server on 127.0.0.1 that takes connections and never answers: an SMTP server that never
// greets. release() closes the connections it holds, so the waiting side ends, and goes on
// listening; the destructor closes everything.
class StalledServer
{
public:
    StalledServer();
    ~StalledServer();

    quint16 port() const
    {
        return m_server.serverPort();
    }
    int connections() const
    {
        return m_taken;
    }
    void release();

private:
    QTcpServer m_server;
    QList<QPointer<QTcpSocket>> m_held;
    int m_taken = 0;
};
