#pragma once

#include <QString>

// Column and table names taken from program data (record-set fields, designed origins), quoted
// for SQLite so that blanks, keywords or quotes in them cannot change the statement.

// One name: [Name], or "Name" with any '"' doubled when it holds a ']'; Jet brackets
// ([My Column]) given are taken off first.
QString quoteSqlName(const QString& name);

// A possibly qualified name (TABLE.Column, [Sheet$].[Col]), each part quoted.
QString quoteSqlPath(const QString& path);
