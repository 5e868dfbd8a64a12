#pragma once

#include <QString>

// Which server reads a list's statement, for how it quotes, comments and separates statements.
enum class SqlDialect
{
    Jet,    // Access, Excel and blank lists: run by SQLite after the Jet translation
    TSql,   // SQL Server through FreeTDS
    MySql,  // MySQL and MariaDB
    AnyOdbc // an ODBC source of any kind: must pass as T-SQL and as MySQL
};

// A list's statement must be one query that only reads: SELECT, or WITH … SELECT. Checked on the
// text before it is sent, so that a stored list (a restored backup can bring any) never writes.
// Strings, quoted names and comments are read as the dialect reads them; where the dialect could
// read the text two ways, the stricter reading is taken. T-SQL runs statements one after another
// without a separator, so words that start a writing statement are refused anywhere in it.
// Throws SourceError naming what is wrong; an empty text passes (the roads refuse it themselves).
void requireReadOnlyQuery(const QString& sql, SqlDialect dialect);
