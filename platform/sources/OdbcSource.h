#pragma once

#include "platform/db/ConnectionString.h"
#include "platform/db/RecordSet.h"
#include "platform/sources/QueryLimits.h"

class SqlConnection;

// SQL Server lists (FreeTDS) and any other ODBC source, through Qt's QODBC driver and unixODBC.
namespace OdbcSource
{
// The stored SQLOLEDB string as an ODBC string for the FreeTDS driver: server (host, "host,port"
// or "host\instance"), port, database, user and password (resolved through SecretStore).
// Integrated (Windows) security is refused with SourceError: nothing here can log on that way.
QString sqlServerString(const ConnectionString& stored);
// An MSDASQL (OLE DB over ODBC) string as the ODBC string it wraps.
QString msdasqlString(const ConnectionString& stored);
// A stored ODBC string with its password (PWD or Password) resolved when it holds a SecretStore
// reference; returned unchanged otherwise.
QString resolvedOdbcString(const QString& stored);
// Opens a QODBC connection with an ODBC connection string or a DSN name (a registered driver only).
void connect(SqlConnection& connection, const QString& odbcString, const QString& what, int connectTimeoutSeconds);
// Connects with an ODBC connection string or a DSN name and runs the SELECT, under the limits'
// deadline, memory bound and cancel (the statement is cancelled with SQLCancel). The string may
// name only a registered driver (requireRegisteredOdbcDriver).
RecordSet open(const QString& odbcString,
               const QString& select,
               const QString& what,
               int connectTimeoutSeconds,
               const QueryLimits& limits = {});
// Tables (and views) the ODBC source offers.
QStringList tableNames(const QString& odbcString, const QString& what, int connectTimeoutSeconds);
// A value as ODBC wants it: in braces when it holds a separator or a brace.
QString odbcValue(const QString& value);
} // namespace OdbcSource
