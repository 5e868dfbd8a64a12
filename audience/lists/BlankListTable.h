#pragma once

#include <QList>
#include <QString>

class Connection;

// The recipients table of a blank list, created in the program's own database. Widget-free.
namespace BlankListTable
{
// The column kinds of the structure grid, by their Spanish names.
enum class ColumnType
{
    Text,    // "Texto"
    Integer, // "Número entero"
    Decimal, // "Número decimal"
    Date,    // "Fecha"
    YesNo,   // "Sí/No"
    Binary   // "Objeto binario"
};

struct Column
{
    QString name;
    ColumnType type = ColumnType::Text;
};

// The Spanish names of the types, in the order the structure grid offers them.
const QList<QString>& typeNames();
// The declared type of a column of that kind, as the program's database reads it back.
QString declaredType(ColumnType type);

// "CUSTOM_" followed by the first 20 characters of the list name, upper-cased, blanks as "_".
QString tableName(const QString& listName);

// The first name that cannot be written into the program's SQL safely, or an empty text: a name
// holding a control character or half of a surrogate pair; the table name also when it holds
// "]", as the list's SELECT names it in brackets.
QString unquotableName(const QString& table, const QList<Column>& columns);

// A name in double quotes, a quote inside it doubled.
QString quoted(const QString& name);

// CREATE TABLE with the autonumber key Id first, then the columns in their order.
QString createStatement(const QString& table, const QList<Column>& columns);

// Creates the table; false, with nothing changed, when a table or view of that name (letter case
// aside) exists that a list uses or that holds rows. An empty table that no list uses is what a
// creation leaves when its list row was never saved (the program died, the save failed): it is
// replaced, in one transaction with the creation. Throws DbError when the statement is refused.
bool create(Connection& db, const QString& table, const QList<Column>& columns);
} // namespace BlankListTable
