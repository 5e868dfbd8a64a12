#pragma once

#include "platform/db/RecordSet.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// A Qt SQL connection of its own (unique name) for one read of a list, removed when done.
// Opened, used and closed in the calling thread.
class SqlConnection
{
public:
    explicit SqlConnection(const QString& driver);
    ~SqlConnection();
    SqlConnection(const SqlConnection&) = delete;
    SqlConnection& operator=(const SqlConnection&) = delete;

    QSqlDatabase database() const;
    // Opens the connection; throws SourceError with what the driver says (the password never shown).
    void open(const QString& what);
    // User tables (and views) of the open connection.
    QStringList tables();
    // Runs the list's SELECT and reads every row. Throws SourceError.
    RecordSet select(const QString& sql);

private:
    QString m_name;
};
