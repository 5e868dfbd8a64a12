#pragma once

#include "platform/db/RecordSet.h"

#include <QSqlDatabase>
#include <QString>
#include <QVariantList>
#include <memory>
#include <unordered_map>

class ConnectionCore;
class QThread;
class SqliteStatement;

// A connection to the program's own database, given by an ADO-style connection string whose
// Data Source is a ".sqlite" file (any provider) or whose Provider is SQLite. Opened through Qt's
// QSQLITE driver with a WAL journal and a busy timeout, and with the Jet functions the SQL texts
// use registered, so those texts run as written.
//
// Belongs to the thread that created it: every call from another thread throws DbError (a Qt SQL
// connection may only be used by the thread that opened it). Each object has its own Qt
// connection name. Every failure throws DbError.
//
// SQL runs straight through SQLite: values are bound, never pasted, and a ':' in the text is
// never taken for a placeholder. Placeholders are '?' (or SQLite's own :name, bound by position).
class Connection
{
public:
    Connection();
    ~Connection();
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;

    // What the connection will mostly do.
    enum class Workload
    {
        Mixed,
        // Small write transactions one after the other (a writer thread): each commit's log frames
        // go to the file in one write (WalWriteBatching), and no commit's pages spill early.
        ManySmallCommits
    };
    void open(const QString& adoConnectionString, Workload workload = Workload::Mixed);
    void close();
    bool isOpen() const;
    QString connectionString() const
    {
        return m_connectionString;
    }
    // The SQLite file opened (absolute path).
    QString databasePath() const
    {
        return m_path;
    }
    QSqlDatabase database() const;
    QString connectionName() const
    {
        return m_name;
    }

    // Static cursor, read only.
    RecordSet query(const QString& sql, const QVariantList& params = {});
    // Each post and delete is written to the table at once. The table is the single one the
    // SELECT reads FROM, unless named; rows of a table without a key are identified by rowid.
    RecordSet openUpdatable(const QString& sql, const QVariantList& params = {});
    RecordSet openUpdatable(const QString& sql, const QVariantList& params, const QString& table);
    // Batch-optimistic copy: edits stay in memory, nothing is written.
    RecordSet openLocal(const QString& sql, const QVariantList& params = {});
    // Runs one statement; returns the rows it changed.
    int execute(const QString& sql, const QVariantList& params = {});
    // Runs one statement that must stay inside the caller's transaction: transaction control
    // (BEGIN, COMMIT, END, ROLLBACK, SAVEPOINT, RELEASE), ATTACH and DETACH are refused when SQLite
    // prepares it, so no comment or spelling slips one past. Throws DbError naming what was refused.
    int executeContained(const QString& sql);
    // First column of the first row; null when there is no row.
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    // The statement prepared once on this connection and kept until it closes, reset and ready to
    // bind and run: for the statements a thread runs again and again. Valid until the next close.
    SqliteStatement& prepared(const QString& sql);
    // Busy timeout used on every connection.
    static constexpr int busyTimeoutMs = 5000;

private:
    friend class BackgroundRowCount;
    friend class TransactionGuard;
    friend class WalCheckpointer;

    std::shared_ptr<ConnectionCore> m_core;
    QString m_name;
    QString m_connectionString;
    QString m_path;
    QSqlDatabase m_db;
    std::unordered_map<QString, std::unique_ptr<SqliteStatement>> m_prepared;

    RecordSet load(const QString& sql, const QVariantList& params, RecordSet::Mode mode, const QString& table);
};
