#pragma once

#include "platform/db/RecordSet.h"

#include <QString>
#include <QStringList>
#include <QVariantList>
#include <memory>

class QThread;
struct sqlite3;
class ConnectionCore;

// Where a record set opened from a connection came from, and how its edits are written back.
struct RecordSource
{
    std::weak_ptr<ConnectionCore> connection;
    QString sql;
    QVariantList params;
    RecordSet::Mode mode = RecordSet::Mode::ReadOnly;
    QString table;         // updatable sets: the table written to
    QStringList columns;   // its columns, as the table spells them
    QStringList keyFields; // its primary key; empty = rows are identified by rowid
};

// The state a Connection shares with the record sets it opened: the SQLite handle (owned by the
// Qt connection) and the thread allowed to use it. Record sets hold it weakly, so a set that
// outlives its connection fails cleanly instead of touching a closed handle.
class ConnectionCore
{
public:
    explicit ConnectionCore(QThread* thread)
        : m_thread(thread)
    {
    }

    // The open handle; throws DbError when closed or when called from a foreign thread.
    sqlite3* handle() const;
    void checkThread() const;
    void setHandle(sqlite3* db)
    {
        m_db = db;
    }
    bool isOpen() const
    {
        return m_db != nullptr;
    }

    // Runs a SELECT and fills a record set for the given mode (table and key looked up for
    // updatable sets; rowid selected hidden when the table has no key).
    RecordSet load(const std::shared_ptr<RecordSource>& source);

    int nextSavepoint()
    {
        return ++m_savepoints;
    }

private:
    QThread* m_thread;
    sqlite3* m_db = nullptr;
    int m_savepoints = 0;
};

// The single table a "SELECT ... FROM <table> ..." reads; empty when there is none or several.
QString tableOfSelect(const QString& sql);
