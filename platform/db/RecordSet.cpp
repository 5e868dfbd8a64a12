#include "platform/db/RecordSet.h"

#include "platform/db/DbError.h"

#include <QDateTime>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>

RecordSet::RecordSet(QList<FieldDef> fields, QList<QVariantList> rows)
    : m_fields(std::move(fields))
    , m_rows(std::move(rows))
{
    first();
}

RecordSet RecordSet::fromQuery(QSqlQuery& query)
{
    QList<FieldDef> fields;
    const QSqlRecord rec = query.record();
    fields.reserve(rec.count());
    for (int i = 0; i < rec.count(); ++i) {
        const QSqlField f = rec.field(i);
        fields.append({f.name(), static_cast<QMetaType::Type>(f.metaType().id()), static_cast<int>(f.length())});
    }
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        row.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i) {
            row.append(query.value(i));
        }
        rows.append(std::move(row));
    }
    return RecordSet(std::move(fields), std::move(rows));
}

int RecordSet::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        if (m_fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

void RecordSet::syncFlags()
{
    m_eof = m_rows.isEmpty() || m_recNo > m_rows.size() || m_recNo == 0;
    m_bof = m_rows.isEmpty() || m_recNo <= 1;
}

void RecordSet::setRecNo(int n)
{
    if (m_rows.isEmpty()) {
        m_recNo = 0;
    } else if (n < 1) {
        m_recNo = 1;
    } else if (n > m_rows.size()) {
        m_recNo = static_cast<int>(m_rows.size());
        syncFlags();
        m_eof = true;
        return;
    } else {
        m_recNo = n;
    }
    syncFlags();
}

void RecordSet::first()
{
    m_recNo = m_rows.isEmpty() ? 0 : 1;
    syncFlags();
}

void RecordSet::next()
{
    if (m_rows.isEmpty() || m_eof) {
        m_eof = true;
        return;
    }
    if (m_recNo >= m_rows.size()) {
        m_eof = true; // stays on the last row, as a static cursor does
        return;
    }
    ++m_recNo;
    syncFlags();
}

void RecordSet::prior()
{
    if (m_rows.isEmpty()) {
        return;
    }
    if (m_eof && m_recNo == m_rows.size()) {
        syncFlags();
        return;
    }
    if (m_recNo > 1) {
        --m_recNo;
    }
    syncFlags();
    m_bof = m_recNo <= 1;
}

void RecordSet::last()
{
    m_recNo = static_cast<int>(m_rows.size());
    syncFlags();
}

int RecordSet::checkedIndex(const QString& field) const
{
    const int i = fieldIndex(field);
    if (i < 0) {
        throw DbError(QStringLiteral("field not found: %1").arg(field));
    }
    return i;
}

QVariant RecordSet::value(const QString& field) const
{
    return value(checkedIndex(field));
}

QVariant RecordSet::value(int index) const
{
    if (m_recNo < 1 || m_recNo > m_rows.size() || index < 0 || index >= m_fields.size()) {
        return {};
    }
    return m_rows.at(m_recNo - 1).value(index);
}

QString RecordSet::text(const QString& field) const
{
    return displayText(value(field));
}

QString RecordSet::text(int index) const
{
    return displayText(value(index));
}

const QVariantList& RecordSet::row(int recNo) const
{
    return m_rows.at(recNo - 1);
}

QString displayText(const QVariant& value)
{
    if (value.isNull()) {
        return {};
    }
    switch (value.metaType().id()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("True") : QStringLiteral("False");
    case QMetaType::QDateTime:
        return value.toDateTime().toString(QStringLiteral("dd/MM/yyyy HH:mm:ss"));
    case QMetaType::QDate:
        return value.toDate().toString(QStringLiteral("dd/MM/yyyy"));
    default:
        return value.toString();
    }
}
