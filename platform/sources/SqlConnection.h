#pragma once

#include "platform/db/RecordSet.h"

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <functional>

class QSqlQuery;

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
    // Bounds of one read of a list's rows.
    struct ReadBounds
    {
        // Asked between rows; true ends the read.
        std::function<bool()> stopped;
        // What the rows may hold, counted roughly as they are read; below 0 for no bound.
        qint64 resultBytes = -1;
        // When set, the statement is prepared first and handed over before it runs (to register
        // its cancel), and null again before it is freed.
        std::function<void(const QSqlQuery*)> statement;
    };

    // Runs the list's SELECT and reads every row. Throws SourceError.
    RecordSet select(const QString& sql);
    RecordSet select(const QString& sql, const ReadBounds& bounds);

private:
    QString m_name;
};
