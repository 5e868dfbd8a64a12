#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// The record of one mail operation: what was tried, the protocol exchange and the outcome.
// It becomes the client's last-error text and the saved error log. Secrets never enter it:
// login commands and the whole authentication exchange are replaced by a placeholder, and
// the password itself is masked wherever it might still appear.
class MailLog
{
public:
    enum class Kind
    {
        Info,
        Sent,
        Received,
        Error
    };
    struct Entry
    {
        Kind kind;
        QString text;
    };

    // Starts the record of a new operation (named as the caller knows it, e.g. "SendEmail").
    void start(const QString& method, const QString& secret = {});
    void info(const QString& text);
    void error(const QString& text);
    // Protocol lines as libcurl reports them; several lines may come in one chunk.
    void sent(const QByteArray& data);
    void received(const QByteArray& data);
    void curlText(const QByteArray& data);

    QString method() const;
    bool failed() const;
    // The last line the server sent that is not part of a login exchange.
    QString lastReply() const;
    // Lines received from the server since the entry with the given index.
    QStringList receivedSince(int index) const;
    int size() const;
    const QList<Entry>& entries() const;

    QString text() const;
    // Writes the record as XML, replacing the file; false when it cannot be written.
    bool saveXml(const QString& path) const;

private:
    void add(Kind kind, QString text);
    QString mask(QString text) const;
    void sentLine(const QByteArray& line);
    void receivedLine(const QByteArray& line);

    QString m_method;
    QString m_secret;
    QList<Entry> m_entries;
    QString m_lastReply;
    bool m_failed = false;
    bool m_inLogin = false;
    int m_dropped = 0;
};
