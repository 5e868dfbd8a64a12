#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>

class QSqlQuery;

// Column of a record set: name as the source spells it, value type, declared size (0 unknown).
struct FieldDef
{
    QString name;
    QMetaType::Type type = QMetaType::QString;
    int size = 0;
};

// A static cursor: every row is read into memory when the set is filled, so a set read in one
// thread may be handed to another. Record numbers are 1-based; 0 means "no current row".
// Not thread-safe: one thread at a time.
class RecordSet
{
public:
    RecordSet() = default;
    RecordSet(QList<FieldDef> fields, QList<QVariantList> rows);

    // Reads every row of an executed query; the query is left at its end.
    static RecordSet fromQuery(QSqlQuery& query);

    const QList<FieldDef>& fields() const
    {
        return m_fields;
    }
    int fieldCount() const
    {
        return static_cast<int>(m_fields.size());
    }
    // Case-insensitive, like the data-access layers the SQL texts were written for; -1 when absent.
    int fieldIndex(const QString& name) const;
    bool hasField(const QString& name) const
    {
        return fieldIndex(name) >= 0;
    }

    int recordCount() const
    {
        return static_cast<int>(m_rows.size());
    }
    bool isEmpty() const
    {
        return m_rows.isEmpty();
    }
    int recNo() const
    {
        return m_recNo;
    }
    // Moves to row n (1-based); out of range moves to the nearest end (Eof past the last row).
    void setRecNo(int n);
    void first();
    void next();
    void prior();
    void last();
    bool eof() const
    {
        return m_eof;
    }
    bool bof() const
    {
        return m_bof;
    }

    // Values of the current row. An unknown field name throws DbError ("field not found");
    // no current row gives a null value.
    QVariant value(const QString& field) const;
    QVariant value(int index) const;
    QString text(const QString& field) const;
    QString text(int index) const;
    const QVariantList& row(int recNo) const;

protected:
    QList<FieldDef> m_fields;
    QList<QVariantList> m_rows;
    int m_recNo = 0;
    bool m_eof = true;
    bool m_bof = true;

    void syncFlags();
    int checkedIndex(const QString& field) const;
};

// Text of a value as a user sees it (dates as local date and time, booleans as True/False).
QString displayText(const QVariant& value);
