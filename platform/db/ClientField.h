#pragma once

#include "platform/db/RecordSet.h"

#include <QList>
#include <QString>
#include <QVariantList>
#include <memory>

// A field of a client dataset: its definition plus what the provider knows of its column.
struct ClientField
{
    FieldDef def;
    bool readOnly = false;   // not written back (an expression, or a column of another table)
    bool required = false;   // NOT NULL without a default: a post without a value is refused
    bool autoInc = false;    // filled in by the database (AUTOINCREMENT)
    bool inKey = false;      // identifies the row in the WHERE of updates and deletes
    bool calculated = false; // not a data field: never copied or written
    // Set for a nested dataset field: the fields of its detail records.
    std::shared_ptr<const QList<ClientField>> nested;

    bool isNested() const
    {
        return nested != nullptr;
    }
    const QString& name() const
    {
        return def.name;
    }
};

enum class UpdateKind
{
    Modify = 0,
    Insert = 1,
    Delete = 2
};

// One pending change sent to the provider. Values are in the client dataset's field order.
struct DeltaRecord
{
    UpdateKind kind = UpdateKind::Modify;
    quint64 id = 0;        // the record's identity inside its client dataset
    QVariantList original; // as fetched (Modify, Delete)
    QVariantList current;  // as edited (Modify, Insert)
};

// A change the provider could not write.
struct ApplyError
{
    quint64 id = 0;
    UpdateKind kind = UpdateKind::Modify;
    QString message;
    bool recordNotFound = false; // the row to change or delete is no longer in the table
};
