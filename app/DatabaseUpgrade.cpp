#include "app/DatabaseUpgrade.h"

#include "framework/TextTable.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/TransactionGuard.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace DatabaseUpgrade
{
QStringList splitStatements(const QString& sql)
{
    static const QRegularExpression lineBreak(QStringLiteral("\r\n|\r|\n"));
    QStringList lines = sql.split(lineBreak);
    if (!lines.isEmpty() && lines.last().isEmpty() && sql.endsWith(QLatin1Char('\n'))) {
        lines.removeLast(); // a final line break ends the last line, it does not start another
    }
    QStringList statements;
    QString accumulated;
    for (const QString& line : lines) {
        accumulated += line;
        if (!accumulated.isEmpty() && accumulated.endsWith(QLatin1Char(';'))) {
            statements << accumulated;
            accumulated.clear();
        } else {
            accumulated += QStringLiteral("\r\n");
        }
    }
    return statements;
}

QList<Row> pendingRows(const QString& versionDatabasePath, int fromVersion)
{
    if (!QFileInfo(versionDatabasePath).isFile()) {
        throw DbError(Translate(QStringLiteral("No se encuentra el archivo:")) + QLatin1Char(' ') +
                      QDir::toNativeSeparators(QFileInfo(versionDatabasePath).absoluteFilePath()));
    }
    const QString name = QStringLiteral("corvane-version");
    QList<Row> rows;
    QString error;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(versionDatabasePath);
        db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_READONLY"));
        if (!db.open()) {
            error = db.lastError().text();
        } else {
            QSqlQuery q(db);
            q.setForwardOnly(true);
            q.prepare(QStringLiteral("SELECT ID_VERSION, SQL FROM Version WHERE ID_VERSION > ? ORDER BY ID_VERSION"));
            q.addBindValue(fromVersion);
            if (!q.exec()) {
                error = q.lastError().text();
            }
            while (error.isEmpty() && q.next()) {
                rows.append({q.value(0).toInt(), q.value(1).toString()});
            }
        }
    }
    QSqlDatabase::removeDatabase(name);
    if (!error.isEmpty()) {
        throw DbError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(versionDatabasePath), error));
    }
    return rows;
}

void applyRow(Connection& connection, const Row& row)
{
    TransactionGuard transaction(connection);
    for (const QString& statement : splitStatements(row.sql)) {
        connection.execute(statement);
    }
    connection.execute(QStringLiteral("UPDATE SETTINGS SET DBVersion = ?"), {row.id});
    transaction.commit();
}
} // namespace DatabaseUpgrade
