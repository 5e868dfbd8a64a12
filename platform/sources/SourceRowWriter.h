#pragma once

#include "platform/db/RecordSet.h"
#include "platform/sources/MailListRow.h"
#include "platform/sources/SourceContext.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <optional>

// Where the rows of a list's SELECT live when they can be written back: a table of a MySQL
// server, of an ODBC source (SQL Server included) or of a SQLite file (blank lists), with its
// primary key among the columns read.
struct RowTarget
{
    enum class Driver
    {
        MySql,
        Odbc,
        Sqlite
    };
    Driver driver = Driver::Sqlite;
    QStringList mysqlLines; // MySqlSource::parameterLines, with the database
    QString odbcString;     // resolved, as OdbcSource connects with it
    QString sqlitePath;
    QString what; // the source, for errors
    int connectTimeoutSeconds = 15;

    QString table;          // as the SELECT names it
    QStringList fields;     // the columns read, in the set's order
    QStringList keyFields;  // the table's primary key, as the set names its columns
    QStringList autoFields; // filled by the database (an autonumber key)
};

// Writes the recipients grid's changes to the table a list reads: inserts, changes and deletes
// one row at a time through bound statements keyed by the table's primary key. Each call opens
// its own connection, uses and closes it, so it may run in any thread.
namespace SourceRowWriter
{
// The source that a list's rows are read from, as a target still without its table; none, with
// the reason (translated) in *readOnly, for the roads whose rows are not written back (Access and
// Excel files, read by the list file reader; contacts). MySQL lists take the context's lines.
std::optional<RowTarget> sourceOf(const MailListRow& list, const SourceContext& context, QString* readOnly);

// The target of rows read by `select` with the given columns from the source that `connection`
// names (driver and connection fields only), or none with the reason, translated, in *readOnly.
// Throws SourceError when the source cannot be reached.
std::optional<RowTarget>
inspect(RowTarget connection, const QString& select, const QList<FieldDef>& fields, QString* readOnly);

// Each returns the row as the table holds it afterwards, in the target's field order, or an
// empty list when the row cannot be found again (a key the database gave and the driver does not
// tell): the caller then reads the list again. Throws SourceError, also when the row is no longer
// in the table as it was read.
QVariantList insertRow(const RowTarget& target, const QVariantList& values);
QVariantList updateRow(const RowTarget& target, const QVariantList& before, const QVariantList& after);
void deleteRow(const RowTarget& target, const QVariantList& before);
} // namespace SourceRowWriter
