#pragma once

#include <QString>
#include <QStringList>
#include <functional>

class Connection;
struct sqlite3;

// Whole-file work on SQLite databases: copies, compaction, checks and replacing a database's
// content. Every failure throws DbError naming the file. Use from the thread that owns the
// connection given.
namespace SqliteFile
{
// Told the name of the temporary file a copy is written to, once it exists and before it is
// written, so that a caller can clean it up should the process die before the rename.
using TemporaryNamed = std::function<void(const QString& path)>;

// Copies the database open on `source` to `target` through SQLite's online backup: the
// connection stays open and other connections may go on writing; the copy holds the database as
// committed when the copy started, its WAL included. The copy is written under a temporary name
// beside `target` and renamed over it once complete, so an existing file is only ever replaced by
// a whole copy. The copy is one self-contained file (rollback journal).
void backup(Connection& source, const QString& target, const TemporaryNamed& onTemporary = {});

// Empty when `path` opens as an SQLite database, passes PRAGMA integrity_check and holds every
// table of `tables` (names compared without regard to case); otherwise why it does not. The file
// is opened read-write (a WAL beside it is merged), so give it a private copy.
QString problems(const QString& path, const QStringList& tables);
} // namespace SqliteFile

// A database file held by this connection alone while the object lives: opening fails when any
// other connection (of this process or another) has the file open, and no other connection can
// open it meanwhile. The file is switched to a rollback journal, so that the file alone is the
// whole database; the next ordinary connection switches it back to WAL.
class ExclusiveDatabase
{
public:
    explicit ExclusiveDatabase(const QString& path);
    ~ExclusiveDatabase();
    ExclusiveDatabase(const ExclusiveDatabase&) = delete;
    ExclusiveDatabase& operator=(const ExclusiveDatabase&) = delete;

    // Writes a compacted copy to `target`, which must not exist.
    void vacuumInto(const QString& target);
    // Writes a copy to `target`, replacing an existing file once the copy is complete.
    void copyTo(const QString& target, const SqliteFile::TemporaryNamed& onTemporary = {});
    // Replaces the whole content by that of the database file `source`, in one transaction: on
    // failure the content stays as it was.
    void replaceWith(const QString& source);

private:
    sqlite3* m_db = nullptr;
    QString m_path;
};
