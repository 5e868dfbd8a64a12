#pragma once

#include <QList>
#include <QPair>
#include <QString>

// The "key=value;" parts of a stored connection string. Keys compare without regard to case; values
// may be quoted with " or ' (a doubled quote stands for one) or wrapped in ODBC braces {...}.
class ConnectionParts
{
public:
    static ConnectionParts parse(const QString& text);

    QString value(const QString& key) const;
    bool contains(const QString& key) const;
    const QList<QPair<QString, QString>>& parts() const
    {
        return m_parts;
    }

private:
    QList<QPair<QString, QString>> m_parts;
};
