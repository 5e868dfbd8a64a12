#pragma once

#include "platform/sources/SourceTable.h"

#include <QDate>
#include <QSet>
#include <QTime>
#include <memory>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// What the program can hold of the tables read: checked as each row is written, so that a list it
// would refuse is refused here, before the program holds any of it. Below 0: no bound.
struct OutputBounds
{
    // The text of one row, in bytes.
    qint64 rowBytes = -1;
    // Every row written, counted as the program holds it (a cost per value, text as UTF-16).
    qint64 heldBytes = -1;
};

// A row, or the tables together, passed their bound.
struct OutputTooLarge
{
    bool row;
};

// The reader's output: an SQLite file that receives the tables read from a list file. The
// program opens it read-only afterwards and runs the list's SELECT on it.
class OutputDatabase
{
public:
    // Creates the file (it must not exist yet). Throws SourceError.
    explicit OutputDatabase(const QString& path, const OutputBounds& bounds = {});
    ~OutputDatabase();
    OutputDatabase(const OutputDatabase&) = delete;
    OutputDatabase& operator=(const OutputDatabase&) = delete;

    sqlite3* handle() const
    {
        return m_db;
    }
    bool hasTable(const QString& name) const;
    // Registers a table name as taken (names compare without regard to case, as SQL does).
    void addName(const QString& name);
    // A second name for a table: a view over it.
    void addAlias(const QString& alias, const QString& table);
    void exec(const QString& sql);

    // Counts a row's text as it is set, and a row as it ends; throws OutputTooLarge past a bound.
    void addText(qint64 bytes);
    void endRow(int columns);

private:
    sqlite3* m_db = nullptr;
    QSet<QString> m_names;
    OutputBounds m_bounds;
    qint64 m_rowText = 0;
    qint64 m_held = 0;
};

// Writes one table row by row, in one transaction. Values are set by source column (0-based);
// columns marked unreadable take no value. Unset values are null.
class TableWriter
{
public:
    TableWriter(OutputDatabase& db, const QString& name, const QList<SourceColumn>& columns);
    ~TableWriter();
    TableWriter(const TableWriter&) = delete;
    TableWriter& operator=(const TableWriter&) = delete;

    void setInteger(int column, qint64 value);
    void setReal(int column, double value);
    void setBoolean(int column, bool value);
    void setText(int column, const QString& text);
    void setUtf8(int column, const char* text, int length);
    // Stored as text in the form SQLite compares and sorts correctly; a null time is midnight.
    void setDateTime(int column, QDate date, QTime time);
    void endRow();
    // Commits; without it the table is left out (rolled back).
    void finish();
    qint64 rowCount() const
    {
        return m_rows;
    }

private:
    OutputDatabase& m_db;
    sqlite3_stmt* m_insert = nullptr;
    std::vector<int> m_parameter; // source column -> parameter number, 0 for none
    qint64 m_rows = 0;
    bool m_finished = false;
};
