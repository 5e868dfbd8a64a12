#pragma once

#include "platform/db/RecordSet.h"
#include "platform/sources/MailListRow.h"
#include "platform/sources/SourceContext.h"

#include <QStringList>

// MySQL / MariaDB lists through Qt's QMYSQL driver (MariaDB client library), all rows fetched.
namespace MySqlSource
{
// The connection parameters a reader passes, one "Name=value" line each, in its order:
// editor shown, "Connectar..." and sending thread: DriverID, Server, Database, User_Name, Password, Port;
// editor server boxes and recipients page: the same without Database;
// lists window (OpenListData): DriverID, Server, User_Name, Database, Password (no Port: the driver's default).
// The Password line carries the column's value, a SecretStore reference resolved only when connecting.
QStringList parameterLines(const MailListRow& list, ListReader reader);

// Connects with those lines (a parameter without a line keeps the driver's default) and runs the SELECT.
RecordSet open(const QStringList& lines, const QString& select, int connectTimeoutSeconds);
// Tables of the database the lines name.
QStringList tableNames(const QStringList& lines, int connectTimeoutSeconds);
// Databases (catalogs) of the server, for the list editor's database box.
QStringList catalogNames(const QStringList& lines, int connectTimeoutSeconds);
} // namespace MySqlSource
