#pragma once

#include "platform/db/RecordSet.h"

#include <QString>
#include <QVariant>

struct sqlite3;
struct sqlite3_stmt;

// One prepared statement on an open SQLite handle, straight through the C API: values are only
// ever bound (never pasted into the text), and the SQL text is handed to SQLite untouched, so a
// ':' inside it is never taken for a Qt placeholder. Named placeholders (:name) that SQLite
// itself recognises are bound by position, in order of first appearance.
class SqliteStatement
{
public:
    // Prepares exactly one statement; a text holding a second statement is refused.
    SqliteStatement(sqlite3* db, const QString& sql);
    ~SqliteStatement();
    SqliteStatement(const SqliteStatement&) = delete;
    SqliteStatement& operator=(const SqliteStatement&) = delete;

    // Binds all parameters; their number must match the placeholders of the statement.
    void bind(const QVariantList& params);
    // Advances to the next row; false when done. Throws DbError on failure.
    bool step();
    // Steps to the end; returns the rows changed by the statement.
    int run();
    // Ready to bind and run again: the rows and bound values of the last run are dropped.
    void reset();

    int columnCount() const;
    QString columnName(int column) const;
    // Field definition from the declared type of the column (DATETIME, BOOLEAN, INTEGER, ...);
    // UnknownType when the column is an expression without a declared type.
    FieldDef fieldDef(int column) const;
    // Value of a column of the current row, converted to the given field type.
    QVariant value(int column, QMetaType::Type type) const;
    // Value in its storage class (integer, real, text, blob or null).
    QVariant rawValue(int column) const;

    // Reads every remaining row into a record set (field types from the declared types; an
    // expression column takes the type of its first non-null value). Skips the first
    // `hiddenColumns` columns, whose integer values go to hidden.
    RecordSet readAll(int hiddenColumns = 0, QList<qint64>* hidden = nullptr);

private:
    sqlite3* m_db;
    sqlite3_stmt* m_stmt = nullptr;
    QString m_sql;

    [[noreturn]] void fail(int rc) const;
};

// Text a date and time value is stored as in DATETIME columns: local time, SQLite's own format.
QString sqlDateTimeText(const QDateTime& value);
// Reads 'yyyy-MM-dd HH:mm:ss' (also with 'T', fractions, or a bare date) as local time; invalid when not a date.
QDateTime parseSqlDateTime(const QString& text);
