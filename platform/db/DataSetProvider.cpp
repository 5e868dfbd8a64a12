/*
 * Serves a client dataset from one SQL query and writes the client's changes back to the single
 * table that query reads. getRecords runs the query and turns its fields into ClientField
 * descriptions. describeTable then marks each field as read-only, required, autoincrement or part
 * of the key, and stores the table name, columns and primary key that applyUpdates needs, so
 * getRecords must run first. applyUpdates writes each DeltaRecord inside one transaction through
 * writeOne, which builds INSERT, UPDATE or DELETE statements with bound values and reads the
 * stored rows back so the client sees defaults and generated keys.
 */
#include "platform/db/DataSetProvider.h"

#include "platform/db/Connection.h"
#include "platform/db/ConnectionCore.h"
#include "platform/db/DbError.h"
#include "platform/db/TransactionGuard.h"
#include "platform/text/TextTable.h"

#include <QRegularExpression>

namespace
{
QString quoteIdentifier(const QString& name)
{
    return u'"' + QString(name).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

// Two nulls count as equal and a null never equals a value, whatever the variants' types.
bool sameValue(const QVariant& a, const QVariant& b)
{
    if (a.isNull() || b.isNull()) {
        return a.isNull() == b.isNull();
    }
    return a == b;
}

QString notFoundText()
{
    return Translate(QStringLiteral("Registro no encontrado o modificado por otro usuario."));
}
} // namespace

DataSetProvider::DataSetProvider(Connection& connection)
    : m_connection(connection)
{
}

void DataSetProvider::setSql(const QString& sql, const QVariantList& params)
{
    m_sql = sql;
    m_params = params;
}

// Maps a field name to the table's own spelling of that column, ignoring case. It returns empty
// when the table has no such column, which is how fields from joins or expressions are told apart.
QString DataSetProvider::column(const QString& field) const
{
    for (const QString& c : m_tableColumns) {
        if (c.compare(field, Qt::CaseInsensitive) == 0) {
            return c;
        }
    }
    return {};
}

DataSetProvider::Packet DataSetProvider::getRecords(int count)
{
    RecordSet rs = m_connection.query(m_sql, m_params);
    Packet packet;
    for (const FieldDef& def : rs.fields()) {
        ClientField f;
        f.def = def;
        packet.fields.append(f);
    }
    describeTable(packet.fields);
    // A negative count copies every row; otherwise at most count rows are copied, though the whole
    // query still runs.
    for (rs.first(); !rs.eof() && (count < 0 || packet.rows.size() < count); rs.next()) {
        packet.rows.append(rs.row(rs.recNo()));
    }
    return packet;
}

void DataSetProvider::describeTable(QList<ClientField>& fields)
{
    m_table = tableOfSelect(m_sql);
    m_tableColumns.clear();
    m_rowKeys.clear();
    if (m_table.isEmpty()) {
        for (ClientField& f : fields) {
            f.readOnly = true; // nothing to write to
        }
        return;
    }
    RecordSet info = m_connection.query(QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(m_table)));
    QHash<QString, bool> required;
    QList<std::pair<int, QString>> pk;
    for (info.first(); !info.eof(); info.next()) {
        const QString name = info.value(QStringLiteral("name")).toString();
        m_tableColumns << name;
        const bool notNull = info.value(QStringLiteral("notnull")).toInt() != 0;
        const bool hasDefault = !info.value(QStringLiteral("dflt_value")).isNull();
        // A column counts as required only when it is NOT NULL and has no default, because an
        // insert that leaves out a column with a default still succeeds.
        required.insert(name.toLower(), notNull && !hasDefault);
        if (const int k = info.value(QStringLiteral("pk")).toInt(); k > 0) {
            pk.append({k, name});
        }
    }
    std::sort(pk.begin(), pk.end());
    for (const auto& k : pk) {
        m_rowKeys << k.second;
    }
    // AUTOINCREMENT can only be the single INTEGER PRIMARY KEY.
    const QString ddl =
        m_connection
            .scalar(QStringLiteral("SELECT sql FROM sqlite_master WHERE type = 'table' AND name = ?"), {m_table})
            .toString();
    // pk.first() further down is reached only when autoIncrement is true, so pk is never empty
    // there.
    const bool autoIncrement = pk.size() == 1 && ddl.contains(QLatin1String("AUTOINCREMENT"), Qt::CaseInsensitive);
    // Key fields set on the provider take precedence over the table's primary key.
    const QStringList keys = m_keyFields.isEmpty() ? m_rowKeys : m_keyFields;
    for (ClientField& f : fields) {
        const QString c = column(f.name());
        f.readOnly = c.isEmpty();
        f.required = !c.isEmpty() && required.value(c.toLower());
        f.autoInc = autoIncrement && !c.isEmpty() && c.compare(pk.first().second, Qt::CaseInsensitive) == 0;
        if (f.autoInc) {
            f.required = false;
        }
        f.inKey = false;
        for (const QString& k : keys) {
            if (k.compare(f.name(), Qt::CaseInsensitive) == 0) {
                f.inKey = true;
            }
        }
    }
}

QString
DataSetProvider::keyWhere(const QList<ClientField>& fields, const QVariantList& values, QVariantList& params) const
{
    QStringList parts;
    for (int i = 0; i < fields.size(); ++i) {
        if (!fields.at(i).inKey) {
            continue;
        }
        const QString c = column(fields.at(i).name());
        if (c.isEmpty()) {
            continue;
        }
        // A NULL key value is matched with IS NULL, because = NULL is never true and the row would
        // never be found.
        if (values.value(i).isNull()) {
            parts << quoteIdentifier(c) + QStringLiteral(" IS NULL");
        } else {
            parts << quoteIdentifier(c) + QStringLiteral(" = ?");
            params.append(values.value(i));
        }
    }
    if (parts.isEmpty()) {
        throw DbError(QStringLiteral("no key fields to identify a row of %1").arg(m_table));
    }
    return parts.join(QStringLiteral(" AND "));
}

QVariantList
DataSetProvider::readBack(const QList<ClientField>& fields, const QString& where, const QVariantList& params)
{
    RecordSet row =
        m_connection.query(QStringLiteral("SELECT * FROM %1 WHERE %2").arg(quoteIdentifier(m_table), where), params);
    QVariantList values;
    for (const ClientField& f : fields) {
        const int i = row.fieldIndex(f.name());
        // When no row is found, every value is null. Fields that are nested, read-only or not in
        // the table also stay null, and merge in writeOne keeps the client's values for those.
        values.append(!f.isNested() && !f.readOnly && i >= 0 && !row.isEmpty() ? row.value(i) : QVariant());
    }
    return values;
}

void DataSetProvider::writeOne(const QList<ClientField>& fields, const DeltaRecord& record, Outcome& outcome)
{
    const QString table = quoteIdentifier(m_table);
    auto writable = [&](int i) {
        const ClientField& f = fields.at(i);
        return !f.readOnly && !f.calculated && !f.isNested() && !column(f.name()).isEmpty();
    };
    auto merge = [&](const QVariantList& stored) {
        // Fields the table does not hold keep the client's values.
        QVariantList values = record.current;
        for (int i = 0; i < fields.size(); ++i) {
            if (writable(i)) {
                values[i] = stored.value(i);
            }
        }
        outcome.refreshed.insert(record.id, values);
    };

    switch (record.kind) {
    case UpdateKind::Insert: {
        QStringList columns;
        QVariantList params;
        for (int i = 0; i < fields.size(); ++i) {
            const QVariant& v = record.current.value(i);
            // Null values are left out so the table's defaults apply; a temporary autonumber
            // (zero or negative) is left to the database.
            if (!writable(i) || v.isNull() || (fields.at(i).autoInc && v.toLongLong() <= 0)) {
                continue;
            }
            columns << quoteIdentifier(column(fields.at(i).name()));
            params.append(v);
        }
        m_connection.execute(
            columns.isEmpty() ? QStringLiteral("INSERT INTO %1 DEFAULT VALUES").arg(table)
                              : QStringLiteral("INSERT INTO %1 (%2) VALUES (%3)")
                                    .arg(table,
                                         columns.join(QStringLiteral(", ")),
                                         QStringList(columns.size(), QStringLiteral("?")).join(QStringLiteral(", "))),
            params);
        // Reading back by rowid returns the stored row, with defaults and any generated key filled
        // in.
        const QVariant rowid = m_connection.scalar(QStringLiteral("SELECT last_insert_rowid()"));
        merge(readBack(fields, QStringLiteral("rowid = ?"), {rowid}));
        break;
    }
    case UpdateKind::Modify: {
        QStringList sets;
        QVariantList params;
        for (int i = 0; i < fields.size(); ++i) {
            if (writable(i) && !sameValue(record.original.value(i), record.current.value(i))) {
                sets << quoteIdentifier(column(fields.at(i).name())) + QStringLiteral(" = ?");
                params.append(record.current.value(i));
            }
        }
        // When no writable field changed, nothing is written and no refreshed values are recorded.
        if (sets.isEmpty()) {
            return;
        }
        // The WHERE uses the original key values, and its parameters are appended after the SET
        // values, matching the order of the placeholders. Example: changing name on row id 7 gives
        // UPDATE t SET name = ? WHERE id = ? with params [newName, 7].
        const QString where = keyWhere(fields, record.original, params);
        // Zero changed rows means no row still has the original key, for example because another
        // user deleted the row or changed its key. This is reported as an ApplyError carrying the
        // not-found text.
        if (m_connection.execute(
                QStringLiteral("UPDATE %1 SET %2 WHERE %3").arg(table, sets.join(QStringLiteral(", ")), where),
                params) == 0) {
            ApplyError e{record.id, record.kind, notFoundText(), true};
            throw e;
        }
        QVariantList keyParams;
        // The row is read back by its current key, because this update may have changed the key
        // itself.
        const QString newWhere = keyWhere(fields, record.current, keyParams);
        merge(readBack(fields, newWhere, keyParams));
        break;
    }
    case UpdateKind::Delete: {
        QVariantList params;
        const QString where = keyWhere(fields, record.original, params);
        if (m_connection.execute(QStringLiteral("DELETE FROM %1 WHERE %2").arg(table, where), params) == 0) {
            ApplyError e{record.id, record.kind, notFoundText(), true};
            throw e;
        }
        break;
    }
    }
}

DataSetProvider::Outcome
DataSetProvider::applyUpdates(const QList<ClientField>& fields, const QList<DeltaRecord>& delta, int maxErrors)
{
    Outcome outcome;
    if (delta.isEmpty()) {
        return outcome;
    }
    // m_table is set by describeTable during getRecords, and no statement can be built without it.
    if (m_table.isEmpty()) {
        throw DbError(QStringLiteral("cannot tell which table to update from: %1").arg(m_sql.simplified()));
    }
    // BeforeApplyUpdates runs before the transaction starts, and an exception from it does not
    // trigger ApplyFailed.
    if (BeforeApplyUpdates) {
        BeforeApplyUpdates();
    }
    try {
        TransactionGuard guard(m_connection);
        for (const DeltaRecord& record : delta) {
            try {
                writeOne(fields, record, outcome);
            } catch (const ApplyError& e) {
                outcome.errors.append(e);
            } catch (const DbError& e) {
                outcome.errors.append({record.id, record.kind, e.message(), false});
            }
            // A negative maxErrors never stops the loop; otherwise the loop stops once the error
            // count exceeds maxErrors, so 0 stops at the first error and 2 at the third.
            if (maxErrors >= 0 && outcome.errors.size() > maxErrors) {
                break;
            }
        }
        // Any recorded error leaves the transaction uncommitted, so the records of one apply are
        // stored together or not at all.
        if (outcome.errors.isEmpty()) {
            guard.commit();
        }
    } catch (...) {
        if (ApplyFailed) {
            ApplyFailed();
        }
        throw;
    }
    if (!outcome.errors.isEmpty()) {
        // Nothing of a failed apply is kept, so nothing of it may show as stored either.
        outcome.refreshed.clear();
        if (ApplyFailed) {
            ApplyFailed();
        }
        return outcome;
    }
    // AfterApplyUpdates runs after the commit, so if it throws, the writes stay stored even though
    // ApplyFailed is called.
    if (AfterApplyUpdates) {
        try {
            AfterApplyUpdates();
        } catch (...) {
            if (ApplyFailed) {
                ApplyFailed();
            }
            throw;
        }
    }
    return outcome;
}
