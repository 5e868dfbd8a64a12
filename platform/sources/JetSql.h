#pragma once

#include <QString>

struct sqlite3;

// Lists over Access and Excel files were written for the Jet / ACE providers. So that their
// ordinary SELECTs run on SQLite: #date# literals become ISO text (how dates are stored here),
// "SELECT [DISTINCT] TOP n" becomes a LIMIT, and the common Jet text functions exist.
namespace JetSql
{
// Rewrites what SQLite would refuse; text inside quotes and brackets is never touched.
QString toSqlite(const QString& sql);
// UCASE, LCASE, LEN, LEFT, RIGHT, MID and NZ on a connection.
void registerFunctions(sqlite3* db);
} // namespace JetSql
