#pragma once

#include <QString>
#include <QStringList>

class Connection;

// Schema upgrades shipped as numbered rows of table Version (Version.sqlite).
namespace DatabaseUpgrade
{
struct Row
{
    int id = 0;
    QString sql;
};

// The statements of one row's SQL text: lines are accumulated until the accumulated text ends
// in a semicolon; text after the last semicolon is dropped.
QStringList splitStatements(const QString& sql);

// Rows with ID_VERSION above fromVersion, ascending. Throws DbError when the file cannot be read.
QList<Row> pendingRows(const QString& versionDatabasePath, int fromVersion);

// Runs one row in its own transaction and records its number in SETTINGS.DBVersion inside
// that same transaction, so a row is either wholly applied and counted or not at all.
void applyRow(Connection& connection, const Row& row);
} // namespace DatabaseUpgrade
