#include "platform/sources/OdbcSource.h"

#include "platform/secrets/SecretStore.h"
#include "platform/sources/OdbcDriverCheck.h"
#include "platform/sources/SourceError.h"
#include "platform/sources/SqlConnection.h"
#include "platform/sources/WatchedRead.h"

#include <QSqlQuery>
#include <QSqlResult>
#include <algorithm>
#include <sql.h>

namespace
{
QString firstOf(const ConnectionString& parts, std::initializer_list<const char*> keys)
{
    for (const char* key : keys) {
        const QString v = parts.value(QLatin1String(key));
        if (!v.isEmpty()) {
            return v;
        }
    }
    return {};
}

bool isTrue(const QString& value)
{
    const QString v = value.trimmed().toLower();
    return v == QLatin1String("sspi") || v == QLatin1String("true") || v == QLatin1String("yes");
}

QString password(const QString& stored)
{
    try {
        return SecretStore::get(stored);
    } catch (const std::exception& e) {
        throw SourceError(Translate(QStringLiteral("No se puede leer la contraseña de la base de datos: %1"))
                              .arg(QString::fromUtf8(e.what())));
    }
}
} // namespace

QString OdbcSource::odbcValue(const QString& value)
{
    if (value.contains(QLatin1Char(';')) || value.contains(QLatin1Char('{')) || value.contains(QLatin1Char('}')) ||
        value.contains(QLatin1Char('=')) || value != value.trimmed()) {
        QString v = value;
        v.replace(QLatin1Char('}'), QLatin1String("}}"));
        return QLatin1Char('{') + v + QLatin1Char('}');
    }
    return value;
}

QString OdbcSource::sqlServerString(const ConnectionString& stored)
{
    if (isTrue(stored.value(QStringLiteral("Integrated Security"))) ||
        isTrue(stored.value(QStringLiteral("Trusted_Connection")))) {
        throw SourceError(
            Translate(QStringLiteral("No se puede acceder desde este equipo a SQL Server con la seguridad "
                                     "integrada de Windows: indique en la lista un usuario y una contraseña "
                                     "de SQL Server.")));
    }
    QString server = firstOf(stored, {"Data Source", "Server", "Address", "Addr", "Network Address"});
    if (server.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive)) {
        server = server.mid(4);
    }
    if (server.isEmpty()) {
        throw SourceError(Translate(QStringLiteral("La cadena de conexión no indica ningún servidor SQL Server.")));
    }
    QString port = stored.value(QStringLiteral("Port"));
    const qsizetype comma = server.indexOf(QLatin1Char(','));
    if (comma >= 0) {
        port = server.mid(comma + 1).trimmed();
        server = server.left(comma).trimmed();
    }
    if (server == QLatin1String(".") || server.compare(QLatin1String("(local)"), Qt::CaseInsensitive) == 0) {
        server = QStringLiteral("127.0.0.1");
    }
    QString result = QStringLiteral("DRIVER={FreeTDS};SERVER=") + odbcValue(server);
    if (!server.contains(QLatin1Char('\\'))) {
        result += QStringLiteral(";PORT=") + odbcValue(port.isEmpty() ? QStringLiteral("1433") : port);
    }
    const QString database = firstOf(stored, {"Initial Catalog", "Database"});
    if (!database.isEmpty()) {
        result += QStringLiteral(";DATABASE=") + odbcValue(database);
    }
    const QString user = firstOf(stored, {"User ID", "UID", "User"});
    if (!user.isEmpty()) {
        result += QStringLiteral(";UID=") + odbcValue(user);
    }
    const QString pass = firstOf(stored, {"Password", "PWD"});
    if (!pass.isEmpty()) {
        result += QStringLiteral(";PWD=") + odbcValue(password(pass));
    }
    result += QStringLiteral(";TDS_Version=7.4;ClientCharset=UTF-8");
    return result;
}

QString OdbcSource::resolvedOdbcString(const QString& stored)
{
    const ConnectionString parts = ConnectionString::parse(stored);
    const auto isPassword = [](const QString& key) {
        return key.compare(QLatin1String("PWD"), Qt::CaseInsensitive) == 0 ||
               key.compare(QLatin1String("Password"), Qt::CaseInsensitive) == 0;
    };
    const QStringList keys = parts.keys();
    const bool hasReference = std::any_of(keys.cbegin(), keys.cend(), [&](const QString& key) {
        return isPassword(key) && SecretStore::isReference(parts.value(key));
    });
    if (!hasReference) {
        return stored;
    }
    QStringList entries;
    for (const QString& key : keys) {
        const QString value = parts.value(key);
        if (isPassword(key)) {
            entries << key + QLatin1Char('=') + odbcValue(password(value));
        } else if (key.compare(QLatin1String("DRIVER"), Qt::CaseInsensitive) == 0) {
            entries << key + QStringLiteral("={") + QString(value).replace(QLatin1String("}"), QLatin1String("}}")) +
                           QLatin1Char('}');
        } else {
            entries << key + QLatin1Char('=') + odbcValue(value);
        }
    }
    return entries.join(QLatin1Char(';'));
}

QString OdbcSource::msdasqlString(const ConnectionString& stored)
{
    const QString extended = stored.value(QStringLiteral("Extended Properties"));
    if (!extended.isEmpty()) {
        return extended;
    }
    QString result = QStringLiteral("DSN=") + odbcValue(stored.value(QStringLiteral("Data Source")));
    const QString user = stored.value(QStringLiteral("User ID"));
    if (!user.isEmpty()) {
        result += QStringLiteral(";UID=") + odbcValue(user);
    }
    const QString pass = stored.value(QStringLiteral("Password"));
    if (!pass.isEmpty()) {
        result += QStringLiteral(";PWD=") + odbcValue(password(pass));
    }
    return result;
}

namespace
{
// The ODBC statement under a prepared QODBC query; null when the driver gives none.
SQLHANDLE statementOf(const QSqlQuery& query)
{
    const QVariant handle = query.result() ? query.result()->handle() : QVariant();
    if (!handle.isValid() || handle.metaType().sizeOf() != sizeof(SQLHANDLE)) {
        return SQLHANDLE();
    }
    return *static_cast<const SQLHANDLE*>(handle.constData());
}

} // namespace

void OdbcSource::connect(SqlConnection& connection,
                         const QString& odbcString,
                         const QString& what,
                         int connectTimeoutSeconds)
{
    if (odbcString.trimmed().isEmpty()) {
        throw SourceError(Translate(QStringLiteral("La lista no tiene cadena de conexión.")));
    }
    requireRegisteredOdbcDriver(odbcString);
    QSqlDatabase db = connection.database();
    db.setDatabaseName(odbcString);
    db.setConnectOptions(QStringLiteral("SQL_ATTR_LOGIN_TIMEOUT=%1").arg(qMax(1, connectTimeoutSeconds)));
    const auto reading = odbcConnecting();
    connection.open(what);
}

RecordSet OdbcSource::open(const QString& odbcString,
                           const QString& select,
                           const QString& what,
                           int connectTimeoutSeconds,
                           const QueryLimits& limits)
{
    const qint64 resultBytes = limits.resultBytes;
    return WatchedRead::run(
        [odbcString, select, what, connectTimeoutSeconds, resultBytes](WatchedRead::Control& control) {
            SqlConnection connection(QStringLiteral("QODBC"));
            connect(connection, odbcString, what, connectTimeoutSeconds);
            SqlConnection::ReadBounds bounds;
            bounds.stopped = [&control] { return control.stopRequested(); };
            bounds.resultBytes = resultBytes;
            bounds.statement = [&control](const QSqlQuery* query) {
                const SQLHANDLE statement = query ? statementOf(*query) : SQLHANDLE();
                control.setCanceller(statement ? std::function<void()>([statement] { SQLCancel(statement); })
                                               : std::function<void()>());
            };
            return connection.select(select, bounds);
        },
        limits,
        select);
}

QStringList OdbcSource::tableNames(const QString& odbcString, const QString& what, int connectTimeoutSeconds)
{
    SqlConnection connection(QStringLiteral("QODBC"));
    connect(connection, odbcString, what, connectTimeoutSeconds);
    return connection.tables();
}
