#include "platform/sources/SqlConnection.h"

#include "platform/sources/SourceError.h"
#include "platform/text/TextTable.h"

#include <QDateTime>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QUuid>

SqlConnection::SqlConnection(const QString& driver)
    : m_name(QStringLiteral("corvane-list-") + QUuid::createUuid().toString(QUuid::WithoutBraces))
{
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        throw SourceError(
            Translate(QStringLiteral("El controlador de base de datos %1 no está instalado.")).arg(driver));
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
        throw SourceError(
            Translate(QStringLiteral("No se puede conectar con %1: %2")).arg(what, db.lastError().text()));
    }
}

QStringList SqlConnection::tables()
{
    QSqlDatabase db = database();
    QStringList names = db.tables(QSql::Tables) + db.tables(QSql::Views);
    if (db.lastError().isValid()) {
        throw SourceError(Translate(QStringLiteral("No se pueden leer las tablas: %1")).arg(db.lastError().text()));
    }
    return names;
}

RecordSet SqlConnection::select(const QString& sql)
{
    if (sql.trimmed().isEmpty()) {
        throw SourceError(Translate(QStringLiteral("La lista no tiene ninguna consulta SELECT.")));
    }
    QSqlQuery query(database());
    query.setForwardOnly(true);
    if (!query.exec(sql)) {
        throw SourceError(Translate(QStringLiteral("%1 en: %2")).arg(query.lastError().text(), sql));
    }
    if (!query.isSelect()) {
        throw SourceError(Translate(QStringLiteral("La consulta no devuelve filas: %1")).arg(sql));
    }
    // As RecordSet::fromQuery, but a date and time at midnight is a date, shown without a time,
    // the same as on the file roads.
    QList<FieldDef> fields;
    const QSqlRecord record = query.record();
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField f = record.field(i);
        fields.append({f.name(), static_cast<QMetaType::Type>(f.metaType().id()), static_cast<int>(f.length())});
    }
    QList<QVariantList> values;
    while (query.next()) {
        QVariantList row;
        row.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i) {
            QVariant v = query.value(i);
            if (v.typeId() == QMetaType::QDateTime && !v.isNull() && v.toDateTime().time() == QTime(0, 0)) {
                v = v.toDateTime().date();
            }
            row.append(std::move(v));
        }
        values.append(std::move(row));
    }
    RecordSet rows(std::move(fields), std::move(values));
    if (query.lastError().isValid()) {
        throw SourceError(Translate(QStringLiteral("%1 en: %2")).arg(query.lastError().text(), sql));
    }
    query.finish();
    return rows;
}
