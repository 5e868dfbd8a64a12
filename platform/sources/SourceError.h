#pragma once

#include "platform/db/DbError.h"
#include "platform/text/TextTable.h"

#include <QString>

// A list's recipients could not be read: names the list and says why, ready for the window that asked.
class SourceError : public DbError
{
public:
    SourceError(const QString& listName, const QString& cause)
        : DbError(listName.isEmpty() ? cause : Translate(QStringLiteral("Lista \"%1\": %2")).arg(listName, cause))

        , m_listName(listName)
        , m_cause(cause)
    {
    }

    // Without a list name yet; ListSource adds it before the error leaves the layer.
    explicit SourceError(const QString& cause)
        : SourceError(QString(), cause)
    {
    }

    const QString& listName() const
    {
        return m_listName;
    }
    const QString& cause() const
    {
        return m_cause;
    }

private:
    QString m_listName;
    QString m_cause;
};
