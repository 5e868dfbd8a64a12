#pragma once

#include <QString>
#include <QStringList>

// What a list's SELECT reads, as far as writing rows back goes: one table, named as written
// (quotes and brackets taken off, a qualified name joined by dots), and its columns by name.
// Any other shape (a join, a subquery, grouping, DISTINCT, computed or renamed columns) gives
// the reason, translated, that its rows cannot be written back.
struct SelectShape
{
    QString table;
    QStringList columns; // empty for SELECT *
    QString refusal;     // empty when the rows can be written back

    static SelectShape of(const QString& select);
};
