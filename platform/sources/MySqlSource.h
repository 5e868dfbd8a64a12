#pragma once

#include "platform/db/RecordSet.h"
#include "platform/sources/MailListRow.h"
#include "platform/sources/SourceContext.h"

#include <QStringList>

class SqlConnection;

// MySQL / MariaDB lists through Qt's QMYSQL driver (MariaDB client library), all rows fetched.
namespace MySqlSource
{
// The connection parameters, one "Name=value" line each: DriverID, Server, Database, User_Name,
// Password, Port, leaving out the Database line when `lines` says so.
// The Password line carries the column's value, a SecretStore reference resolved only when connecting.
QStringList parameterLines(const MailListRow& list, MySqlLines lines = {});

// Opens a QMYSQL connection with those lines (a parameter without a line keeps the driver's
// default); a read timeout of 0 leaves the usual one.
void connect(SqlConnection& connection, const QStringList& lines, int connectTimeoutSeconds, int readTimeoutSeconds = 0);
// Connects with those lines (a parameter without a line keeps the driver's default) and runs the
// SELECT in a read-only session, under the limits' deadline, memory bound and cancel (the server
// is asked to KILL QUERY over a second connection).
RecordSet
open(const QStringList& lines, const QString& select, int connectTimeoutSeconds, const QueryLimits& limits = {});
// Tables of the database the lines name.
QStringList tableNames(const QStringList& lines, int connectTimeoutSeconds);
// Databases (catalogs) of the server, for the list editor's database box.
QStringList catalogNames(const QStringList& lines, int connectTimeoutSeconds);
} // namespace MySqlSource
