/*
 * Whole-file work on SQLite databases, built on a few local helpers. openFile wraps a raw handle
 * in Handle so it closes on every path. exec and copyPages turn SQLite failures into DbError,
 * prefixed with the file's absolute native path. writeCopy combines them into a copy written
 * beside the target and then renamed over it. SqliteFile::backup gets the raw handle out of a Qt
 * connection through handleOf and passes it to writeCopy, while ExclusiveDatabase opens a handle
 * of its own in exclusive locking mode and uses the same helpers for its copies and for replacing
 * its content; problems returns failures as text instead of throwing.
 */
#include "platform/db/SqliteFile.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/db/SqliteStatement.h"
#include "platform/text/TextTable.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QSqlDriver>
#include <QTemporaryFile>
#include <filesystem>
#include <memory>
#include <sqlite3.h>
#include <system_error>

namespace
{
// Another connection ending a transaction gets this long; one that keeps the file open fails it.
constexpr int exclusiveWaitMs = 500;

// Absolute path with the platform's separators, put in every message so the user sees which file
// failed.
QString shown(const QString& path)
{
    return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath());
}

struct CloseHandle
{
    void operator()(sqlite3* db) const
    {
        // The _v2 close defers freeing while statements are still unfinalized, so a Handle going
        // out of scope does not fail on them.
        sqlite3_close_v2(db);
    }
};
using Handle = std::unique_ptr<sqlite3, CloseHandle>;

Handle openFile(const QString& path, int flags)
{
    sqlite3* db = nullptr;
    const int rc = sqlite3_open_v2(QFile::encodeName(path).constData(), &db, flags, nullptr);
    // SQLite may return a handle even when opening fails; wrapping it before rc is checked makes
    // the throw below close it.
    Handle handle(db);
    if (rc != SQLITE_OK) {
        // With a handle the message is its specific error text; without one only the generic text
        // for the result code is available.
        throw DbError(Translate(QStringLiteral("No se puede abrir la base de datos %1: %2"))
                          .arg(shown(path), QString::fromUtf8(db ? sqlite3_errmsg(db) : sqlite3_errstr(rc))));
    }
    return handle;
}

void exec(sqlite3* db, const QString& sql, const QString& path)
{
    char* error = nullptr;
    if (sqlite3_exec(db, sql.toUtf8().constData(), nullptr, nullptr, &error) != SQLITE_OK) {
        // The error buffer belongs to SQLite and is freed before the throw; a null buffer falls
        // back to the connection's last message.
        const QString text = QString::fromUtf8(error ? error : sqlite3_errmsg(db));
        sqlite3_free(error);
        throw DbError(QStringLiteral("%1: %2").arg(shown(path), text));
    }
}

// Every page of `from` into `to`, in one write transaction of `to`.
void copyPages(sqlite3* from, sqlite3* to, const QString& path)
{
    sqlite3_backup* backup = sqlite3_backup_init(to, "main", from, "main");
    if (!backup) {
        // When init fails the reason is left on the destination handle, hence sqlite3_errmsg(to).
        throw DbError(QStringLiteral("%1: %2").arg(shown(path), QString::fromUtf8(sqlite3_errmsg(to))));
    }
    // A page count of -1 copies every page in a single step instead of in increments.
    const int rc = sqlite3_backup_step(backup, -1);
    // Finished before rc is checked so the backup object is released on the failing path too;
    // SQLITE_DONE is the only result meaning the copy is complete.
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) {
        throw DbError(QStringLiteral("%1: %2").arg(shown(path), QString::fromUtf8(sqlite3_errstr(rc))));
    }
}

// Copies `from` into a new file beside `target`, then renames it over `target`.
void writeCopy(sqlite3* from, const QString& target, const SqliteFile::TemporaryNamed& onTemporary)
{
    QString temporary;
    {
        // Only reserves a unique name in the target's own directory, so the later rename stays on
        // one file system; with autoremove off, the empty file is kept once the block closes it,
        // for SQLite to open.
        QTemporaryFile file(QFileInfo(target).absoluteFilePath() + QStringLiteral(".XXXXXX"));
        file.setAutoRemove(false);
        if (!file.open()) {
            throw DbError(QStringLiteral("%1: %2").arg(shown(target), file.errorString()));
        }
        temporary = file.fileName();
    }
    try {
        if (onTemporary) {
            // Called before any page is written, while the file is still empty.
            onTemporary(temporary);
        }
        {
            Handle copy = openFile(temporary, SQLITE_OPEN_READWRITE);
            copyPages(from, copy.get(), target);
            // The pages copied from a WAL database mark the copy as one; make it a single file.
            exec(copy.get(), QStringLiteral("PRAGMA journal_mode = DELETE"), target);
            // Closed here and checked, rather than left to the Handle, so a failed close is
            // reported before the rename; release hands ownership over so the Handle does not
            // close it a second time.
            if (sqlite3_close(copy.release()) != SQLITE_OK) {
                throw DbError(Translate(QStringLiteral("%1: no se ha podido cerrar la copia.")).arg(shown(target)));
            }
        }
        std::error_code error;
        // std::filesystem::rename replaces an existing target, which QFile::rename refuses to do.
        std::filesystem::rename(
            QFile::encodeName(temporary).toStdString(), QFile::encodeName(target).toStdString(), error);
        if (error) {
            throw DbError(QStringLiteral("%1: %2").arg(shown(target), QString::fromStdString(error.message())));
        }
    } catch (...) {
        // Any failure after the name was reserved, including one thrown by onTemporary, removes
        // the temporary file and rethrows the same exception.
        QFile::remove(temporary);
        throw;
    }
}

sqlite3* handleOf(Connection& connection)
{
    const QVariant h = connection.database().driver() ? connection.database().driver()->handle() : QVariant();
    // The Qt SQLite driver exposes its native handle as a QVariant holding a sqlite3 pointer;
    // checking the type name and the pointer makes another driver or a closed connection throw
    // instead of being cast.
    if (!h.isValid() || qstrcmp(h.typeName(), "sqlite3*") != 0 || !*static_cast<sqlite3* const*>(h.constData())) {
        throw DbError(QStringLiteral("the database connection is not open"));
    }
    return *static_cast<sqlite3* const*>(h.constData());
}
} // namespace

namespace SqliteFile
{
void backup(Connection& source, const QString& target, const TemporaryNamed& onTemporary)
{
    writeCopy(handleOf(source), target, onTemporary);
}

QString problems(const QString& path, const QStringList& tables)
{
    // Problems are checked in order and the first one found is returned: missing file, failure to
    // open, integrity faults, missing tables; any DbError on the way becomes the returned text.
    if (!QFileInfo(path).isFile()) {
        return Translate(QStringLiteral("No se encuentra el archivo: %1")).arg(shown(path));
    }
    try {
        Handle db = openFile(path, SQLITE_OPEN_READWRITE);
        SqliteStatement check(db.get(), QStringLiteral("PRAGMA integrity_check"));
        QStringList faults;
        while (check.step()) {
            const QString line = check.rawValue(0).toString();
            // A sound database yields one row reading ok; otherwise there is one row per fault,
            // and only the first three are quoted.
            if (line != QLatin1String("ok")) {
                faults << line;
            }
        }
        if (!faults.isEmpty()) {
            return Translate(QStringLiteral("la comprobación de integridad ha fallado: %1"))
                .arg(faults.mid(0, 3).join(QStringLiteral("; ")));
        }
        QSet<QString> present;
        SqliteStatement names(db.get(), QStringLiteral("SELECT name FROM sqlite_master WHERE type = 'table'"));
        while (names.step()) {
            // Both sides are upper-cased, so a table asked for as Clients matches one stored as
            // CLIENTS.
            present.insert(names.rawValue(0).toString().toUpper());
        }
        QStringList missing;
        for (const QString& table : tables) {
            if (!present.contains(table.toUpper())) {
                missing << table;
            }
        }
        if (!missing.isEmpty()) {
            return Translate(QStringLiteral("faltan tablas: %1")).arg(missing.join(QStringLiteral(", ")));
        }
    } catch (const DbError& e) {
        return e.message();
    }
    return {};
}
} // namespace SqliteFile

ExclusiveDatabase::ExclusiveDatabase(const QString& path)
    : m_path(path)
{
    if (!QFileInfo(path).isFile()) {
        throw DbError(Translate(QStringLiteral("No se encuentra el archivo de base de datos: %1")).arg(shown(path)));
    }
    Handle db = openFile(path, SQLITE_OPEN_READWRITE);
    // Another connection finishing a transaction gets exclusiveWaitMs to let go before the steps
    // below fail as busy.
    sqlite3_busy_timeout(db.get(), exclusiveWaitMs);
    // Exclusive locking mode must come first: with it, the lock that the journal change and the
    // empty exclusive transaction take is never released until the handle closes.
    exec(db.get(), QStringLiteral("PRAGMA locking_mode = EXCLUSIVE"), path);
    try {
        // Leaving WAL needs every other connection gone; the lock taken then is kept.
        exec(db.get(), QStringLiteral("PRAGMA journal_mode = DELETE"), path);
        exec(db.get(), QStringLiteral("BEGIN EXCLUSIVE; COMMIT"), path);
    } catch (const DbError&) {
        const int code = sqlite3_errcode(db.get());
        // Only busy and locked results mean another connection holds the file; any other failure
        // is rethrown unchanged, and on both paths the local Handle closes the database.
        if (code == SQLITE_BUSY || code == SQLITE_LOCKED) {
            throw DbError(
                Translate(QStringLiteral("La base de datos %1 está en uso por otra conexión.")).arg(shown(path)));
        }
        throw;
    }
    // The member takes the handle only once every step has succeeded.
    m_db = db.release();
}

ExclusiveDatabase::~ExclusiveDatabase()
{
    // Closing releases the exclusive lock, so other connections can open the file again.
    sqlite3_close_v2(m_db);
}

void ExclusiveDatabase::vacuumInto(const QString& target)
{
    try {
        SqliteStatement vacuum(m_db, QStringLiteral("VACUUM INTO ?"));
        // The target is bound as a parameter, so the path text is taken literally.
        vacuum.bind({target});
        vacuum.run();
    } catch (const DbError& e) {
        throw DbError(QStringLiteral("%1: %2").arg(shown(target), e.message()));
    }
}

void ExclusiveDatabase::copyTo(const QString& target, const SqliteFile::TemporaryNamed& onTemporary)
{
    writeCopy(m_db, target, onTemporary);
}

void ExclusiveDatabase::replaceWith(const QString& source)
{
    if (!QFileInfo(source).isFile()) {
        throw DbError(Translate(QStringLiteral("No se encuentra el archivo de base de datos: %1")).arg(shown(source)));
    }
    Handle from = openFile(source, SQLITE_OPEN_READWRITE);
    // Copied page by page into the held database in one write transaction of m_db; the source
    // handle closes when from leaves scope.
    copyPages(from.get(), m_db, m_path);
}
