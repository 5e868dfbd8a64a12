#include "platform/sources/OdbcDriverCheck.h"

#include "platform/sources/SourceError.h"
#include "platform/text/TextTable.h"

#include <QRegularExpression>
#include <mutex>
#include <odbcinst.h>
#include <optional>

namespace
{
// The value of the one DRIVER key, braces taken off; none when there is no such key.
std::optional<QString> driverValue(const QString& odbcString)
{
    // Found anywhere, inside braced values as well: a driver manager that reads braces another way
    // must not find a second one there.
    static const QRegularExpression key(QStringLiteral("(?:^|[;{}\\s])driver\\s*="),
                                        QRegularExpression::CaseInsensitiveOption);
    QRegularExpressionMatchIterator it = key.globalMatch(odbcString);
    if (!it.hasNext()) {
        return std::nullopt;
    }
    const qsizetype start = it.next().capturedEnd();
    if (it.hasNext()) {
        throw SourceError(Translate(QStringLiteral("La cadena de conexión ODBC nombra más de un controlador.")));
    }
    if (start < odbcString.size() && odbcString.at(start) == QLatin1Char('{')) {
        QString value;
        for (qsizetype i = start + 1; i < odbcString.size(); ++i) {
            if (odbcString.at(i) != QLatin1Char('}')) {
                value += odbcString.at(i);
            } else if (i + 1 < odbcString.size() && odbcString.at(i + 1) == QLatin1Char('}')) {
                value += QLatin1Char('}');
                ++i;
            } else {
                return value;
            }
        }
        throw SourceError(Translate(QStringLiteral("La cadena de conexión ODBC tiene una llave sin cerrar.")));
    }
    const qsizetype end = odbcString.indexOf(QLatin1Char(';'), start);
    return odbcString.mid(start, end < 0 ? -1 : end - start);
}

std::shared_mutex& configurationLock()
{
    static std::shared_mutex lock;
    return lock;
}

// Read while no connection of ours is being made, and kept; read again when a name is missing, in
// case a driver was installed meanwhile.
QStringList readDrivers()
{
    QByteArray names(64 * 1024, '\0');
    WORD length = 0;
    if (!SQLGetInstalledDrivers(names.data(), static_cast<WORD>(names.size() - 2), &length)) {
        return {};
    }
    QStringList result;
    for (const QByteArray& name : names.left(length).split('\0')) {
        if (!name.isEmpty()) {
            result.append(QString::fromUtf8(name));
        }
    }
    return result;
}

bool isRegistered(const QString& driver)
{
    static QStringList known;
    {
        std::shared_lock lock(configurationLock());
        if (known.contains(driver, Qt::CaseInsensitive)) {
            return true;
        }
    }
    std::unique_lock lock(configurationLock());
    known = readDrivers();
    return known.contains(driver, Qt::CaseInsensitive);
}
} // namespace

std::shared_lock<std::shared_mutex> odbcConnecting()
{
    return std::shared_lock(configurationLock());
}

void requireRegisteredOdbcDriver(const QString& odbcString)
{
    static const QRegularExpression forbidden(QStringLiteral("(?:^|[;{}\\s])(filedsn|savefile|loadext)\\s*="),
                                              QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch key = forbidden.match(odbcString);
    if (key.hasMatch()) {
        throw SourceError(
            Translate(QStringLiteral("La cadena de conexión ODBC no puede usar %1: nombre el controlador registrado "
                                     "o un DSN."))
                .arg(key.captured(1).toUpper()));
    }
    const std::optional<QString> driver = driverValue(odbcString);
    if (!driver) {
        return; // a DSN: its driver is the one the system's odbc.ini names
    }
    if (!isRegistered(*driver)) {
        throw SourceError(Translate(QStringLiteral("El controlador ODBC \"%1\" no está registrado en unixODBC "
                                                   "(odbcinst.ini); solo se usan controladores registrados, por su "
                                                   "nombre, nunca una ruta."))
                              .arg(*driver));
    }
}
