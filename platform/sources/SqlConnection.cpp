#include "platform/sources/SqlConnection.h"

#include "platform/sources/SourceError.h"

#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

SqlConnection::SqlConnection(const QString& driver)
    : m_name(QStringLiteral("corvane-list-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        throw SourceError(QStringLiteral("the database driver %1 is not installed").arg(driver));
    }
    QSqlDatabase::addDatabase(driver, m_name);
}

SqlConnection::~SqlConnection()
{
    {
        QSqlDatabase db = QSqlDatabase::database(m_name, false);
        if (db.isOpen()) {
            db.close();
        }
    }
    QSqlDatabase::removeDatabase(m_name);
}

QSqlDatabase SqlConnection::database() const
{
    return QSqlDatabase::database(m_name, false);
}

void SqlConnection::open(const QString& what)
{
    QSqlDatabase db = database();
    if (!db.open()) {
        throw SourceError(QStringLiteral("cannot connect to %1: %2").arg(what, db.lastError().text()));
    }
}

QStringList SqlConnection::tables()
{
    QSqlDatabase db = database();
    QStringList names = db.tables(QSql::Tables) + db.tables(QSql::Views);
    if (db.lastError().isValid()) {
        throw SourceError(QStringLiteral("cannot list the tables: %1").arg(db.lastError().text()));
    }
    return names;
}

RecordSet SqlConnection::select(const QString& sql)
{
    if (sql.trimmed().isEmpty()) {
        throw SourceError(QStringLiteral("the list has no SELECT"));
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        throw SourceError(QStringLiteral("%1 in: %2").arg(query.lastError().text(), sql));
    }
    if (!query.isSelect()) {
        throw SourceError(QStringLiteral("the statement returns no rows: %1").arg(sql));
    }
    RecordSet rows = RecordSet::fromQuery(query);
    if (query.lastError().isValid()) {
        throw SourceError(QStringLiteral("%1 in: %2").arg(query.lastError().text(), sql));
    }
    query.finish();
    return rows;
}
