#pragma once

#include "platform/db/RecordSet.h"

#include <QList>
#include <QString>

// The kinds of list fields the search dialog tells apart. Only the named kinds are offered;
// Other stands for any other field (blobs, autonumbers, wide memos, computed columns of unknown
// type) and is never offered.
enum class SearchFieldClass
{
    WideString,
    String,
    Memo,
    Date,
    DateTime,
    Boolean,
    Float,
    Integer,
    LargeInt,
    Other
};

// One field of the list's query as the search dialog sees it.
struct SearchField
{
    QString name;         // field name in the record set
    QString displayLabel; // what the list of columns shows; the name when empty
    SearchFieldClass fieldClass = SearchFieldClass::Other;
    bool visible = true;
};

// The kind of a record-set field from its value type and declared size: a sized text column
// (VARCHAR(n)) is a string field, an unsized one (TEXT, the Memo of the schema) a memo field.
SearchFieldClass searchFieldClassOf(const FieldDef& field);

// Every field of the record set, in order, labelled by its name and visible.
QList<SearchField> searchFieldsOf(const RecordSet& recordSet);
