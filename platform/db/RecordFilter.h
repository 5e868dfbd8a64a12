#pragma once

#include "platform/db/RecordSet.h"

#include <QList>
#include <QString>
#include <QVariant>

// A record-set filter of the simple kind data-aware grids use: comparisons joined by AND, e.g.
// "ID_MAILINGS <> 0", "Error = true AND LogType = 'MailSend'". Operators =, <>, <, >, <=, >=;
// values are numbers, 'text' (a doubled quote stands for one), true, false or NULL (with = and <>).
// Text compares without regard to case. Throws DbError on an expression it cannot read.
class RecordFilter
{
public:
    RecordFilter() = default;
    static RecordFilter parse(const QString& expression, const QList<FieldDef>& fields);

    bool isEmpty() const
    {
        return m_conditions.isEmpty();
    }
    bool matches(const QVariantList& row) const;

private:
    enum class Op
    {
        Equal,
        NotEqual,
        Less,
        Greater,
        LessEqual,
        GreaterEqual
    };
    struct Condition
    {
        int field = -1;
        Op op = Op::Equal;
        QVariant literal;
    };
    QList<Condition> m_conditions;

    static bool test(const Condition& c, const QVariant& value);
};

// Compares two values the way filters and Locate do: dates as dates, numbers as numbers when
// both read as numbers, otherwise as text. Returns -1, 0 or 1.
int compareValues(const QVariant& a, const QVariant& b, Qt::CaseSensitivity cs);
