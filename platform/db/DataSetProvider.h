#pragma once

#include "platform/db/ClientField.h"

#include <QHash>
#include <QStringList>
#include <QVariantList>
#include <functional>

class Connection;

// Feeds a client dataset from a query on the program's database and writes its changes back:
// INSERT, UPDATE and DELETE on the query's table, every value bound, the WHERE of updates and
// deletes on the key fields only. All changes of one apply are written inside one transaction
// (a savepoint when the caller already opened one); when any of them fails, none is kept.
// Main thread only (the connection's thread).
class DataSetProvider
{
public:
    struct Packet
    {
        QList<ClientField> fields;
        QList<QVariantList> rows;
    };
    struct Outcome
    {
        QList<ApplyError> errors;
        // Rows as stored after the apply (autonumbers, defaults), by record id.
        QHash<quint64, QVariantList> refreshed;
    };

    explicit DataSetProvider(Connection& connection);

    // The query (one SELECT on one table) and its bound values.
    void setSql(const QString& sql, const QVariantList& params = {});
    QString sql() const
    {
        return m_sql;
    }
    QVariantList params() const
    {
        return m_params;
    }
    // The fields that identify a row; the table's primary key when none are given.
    void setKeyFields(const QStringList& fields)
    {
        m_keyFields = fields;
    }
    Connection& connection() const
    {
        return m_connection;
    }

    // Runs the query; at most `count` rows (all when count < 0). Throws DbError.
    Packet getRecords(int count);

    // Writes the delta. maxErrors: errors tolerated before the apply stops (< 0: no limit); with
    // any error the whole apply is rolled back and every change stays pending with the caller.
    // Failures of single records come back in the outcome; failures of the transaction itself
    // (begin, commit) are thrown.
    Outcome applyUpdates(const QList<ClientField>& fields, const QList<DeltaRecord>& delta, int maxErrors);

    // Run around an apply: before the first write; after all were written (not after a failed
    // apply); and instead of it when the apply failed, so a transaction begun before can end.
    std::function<void()> BeforeApplyUpdates;
    std::function<void()> AfterApplyUpdates;
    std::function<void()> ApplyFailed;

private:
    Connection& m_connection;
    QString m_sql;
    QVariantList m_params;
    QStringList m_keyFields;
    // Learnt from the last getRecords.
    QString m_table;
    QStringList m_tableColumns;
    QStringList m_rowKeys;

    void describeTable(QList<ClientField>& fields);
    void writeOne(const QList<ClientField>& fields, const DeltaRecord& record, Outcome& outcome);
    QString keyWhere(const QList<ClientField>& fields, const QVariantList& values, QVariantList& params) const;
    QVariantList readBack(const QList<ClientField>& fields, const QString& where, const QVariantList& params);
    QString column(const QString& field) const;
};
