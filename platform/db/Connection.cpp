/*
 * Opens an SQLite file named by an ADO-style connection string through Qt's QSQLITE driver, pulls
 * the raw sqlite3 handle out of the driver and gives it to a ConnectionCore shared with every
 * loaded RecordSet. Opening sets a busy timeout, the Jet functions, WAL and synchronous NORMAL,
 * then either turns cache spilling off under a batching VFS or runs a checkpoint, depending on the
 * workload. The statement helpers build SqliteStatement objects on that handle; prepared ones stay
 * cached until close. executeContained runs a statement under an authorizer that keeps it inside
 * the caller's transaction.
 */
#include "platform/db/Connection.h"

#include "platform/db/ConnectionCore.h"
#include "platform/db/ConnectionString.h"
#include "platform/db/DbError.h"
#include "platform/db/JetFunctions.h"
#include "platform/db/SqliteStatement.h"
#include "platform/db/WalCheckpointer.h"
#include "platform/db/WalWriteBatching.h"
#include "platform/text/TextTable.h"

#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <sqlite3.h>

namespace
{
// Qt keys database connections by name, so each Connection gets its own number; it is atomic
// because connections may be created on different threads.
std::atomic<int> connectionCounter{0};

// What executeContained refused; empty while the statement keeps to its transaction.
struct Refused
{
    QString what;
};

// Any denied action makes preparing the statement fail; the kind of action is left in Refused so
// the error can name it. Every other action is allowed.
int containedAuthorizer(void* data, int action, const char* arg1, const char*, const char*, const char*)
{
    auto* refused = static_cast<Refused*>(data);
    switch (action) {
    case SQLITE_TRANSACTION:
        // For SQLITE_TRANSACTION the first argument is the operation (BEGIN, COMMIT or ROLLBACK).
        refused->what = QString::fromUtf8(arg1 ? arg1 : "BEGIN");
        return SQLITE_DENY;
    case SQLITE_SAVEPOINT: {
        const QByteArray operation(arg1 ? arg1 : "");
        // The savepoint operation names are mapped onto the SQL that produces them.
        refused->what = operation == "RELEASE"    ? QStringLiteral("RELEASE")
                        : operation == "ROLLBACK" ? QStringLiteral("ROLLBACK TO")
                                                  : QStringLiteral("SAVEPOINT");
        return SQLITE_DENY;
    }
    case SQLITE_ATTACH:
        refused->what = QStringLiteral("ATTACH");
        return SQLITE_DENY;
    case SQLITE_DETACH:
        refused->what = QStringLiteral("DETACH");
        return SQLITE_DENY;
    default:
        return SQLITE_OK;
    }
}

// Keeps the authorizer on while the statement runs (SQLite may prepare it again), off afterwards.
class AuthorizerScope
{
public:
    AuthorizerScope(sqlite3* db, Refused* refused)
        : m_db(db)
    {
        sqlite3_set_authorizer(db, containedAuthorizer, refused);
    }
    ~AuthorizerScope()
    {
        sqlite3_set_authorizer(m_db, nullptr, nullptr);
    }
    AuthorizerScope(const AuthorizerScope&) = delete;
    AuthorizerScope& operator=(const AuthorizerScope&) = delete;

private:
    sqlite3* m_db;
};

bool isOwnDatabase(const ConnectionString& cs)
{
    // Either test suffices, and both ignore case: Provider=SQLite, or a Data Source ending in
    // .sqlite.
    return cs.value(QStringLiteral("Provider")).compare(QLatin1String("SQLite"), Qt::CaseInsensitive) == 0 ||
           cs.value(QStringLiteral("Data Source")).endsWith(QLatin1String(".sqlite"), Qt::CaseInsensitive);
}
} // namespace

Connection::Connection()
    : m_core(std::make_shared<ConnectionCore>(QThread::currentThread()))
    , m_name(QStringLiteral("corvane-db-%1").arg(++connectionCounter))
{
}

Connection::~Connection()
{
    try {
        close();
    } catch (const std::exception&) {
        // Destroyed from a foreign thread: release what can be released without throwing.
        m_prepared.clear();
        m_core->setHandle(nullptr);
        if (m_db.isValid()) {
            m_db.close();
            m_db = QSqlDatabase();
            QSqlDatabase::removeDatabase(m_name);
        }
    }
}

void Connection::open(const QString& adoConnectionString, Workload workload)
{
    m_core->checkThread();
    // Reopening closes first, and each failure below closes again, so a failed open always leaves
    // the connection closed.
    close();
    const ConnectionString cs = ConnectionString::parse(adoConnectionString);
    if (cs.isEmpty()) {
        throw DbError(Translate(QStringLiteral("La cadena de conexión está vacía.")));
    }
    if (!isOwnDatabase(cs)) {
        const QString provider = cs.value(QStringLiteral("Provider"));
        throw DbError(Translate(QStringLiteral("Proveedor no admitido: %1"))
                          .arg(provider.isEmpty() ? cs.value(QStringLiteral("Data Source")) : provider));
    }
    const QString source = cs.value(QStringLiteral("Data Source"));
    if (source.isEmpty()) {
        throw DbError(Translate(QStringLiteral("La cadena de conexión no indica ningún archivo (Data Source).")));
    }
    // Relative names are taken from the current folder, as the Jet provider does.
    const QFileInfo file(source);
    const QString path = file.absoluteFilePath();
    if (!file.exists()) {
        throw DbError(Translate(QStringLiteral("No se encuentra el archivo de base de datos: %1")).arg(path));
    }
    if (!file.isFile()) {
        throw DbError(Translate(QStringLiteral("No es un archivo de base de datos: %1")).arg(path));
    }

    m_db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
    // mode=rw: a file that vanished meanwhile is an error, never a new empty database.
    QString uri = QString::fromUtf8(QUrl::fromLocalFile(path).toEncoded()) + QStringLiteral("?mode=rw");
    if (workload == Workload::ManySmallCommits) {
        uri += QStringLiteral("&vfs=") + QLatin1String(walWriteBatchingVfs());
    }
    m_db.setDatabaseName(uri);
    m_db.setConnectOptions(QStringLiteral("QSQLITE_OPEN_URI;QSQLITE_BUSY_TIMEOUT=%1").arg(busyTimeoutMs));
    if (!m_db.open()) {
        const QString error = m_db.lastError().text();
        close();
        throw DbError(Translate(QStringLiteral("No se puede abrir la base de datos %1: %2")).arg(path, error));
    }
    const QVariant h = m_db.driver()->handle();
    sqlite3* handle = nullptr;
    // The variant's type name is checked before the cast; any other driver handle yields null and
    // the open fails.
    if (h.isValid() && qstrcmp(h.typeName(), "sqlite3*") == 0) {
        handle = *static_cast<sqlite3* const*>(h.constData());
    }
    if (!handle) {
        close();
        throw DbError(QStringLiteral("the SQLite driver gave no handle for %1").arg(path));
    }
    // From here on the handle is registered, so every failure below must close to unregister it.
    m_core->setHandle(handle);
    m_path = path;
    m_connectionString = adoConnectionString;
    try {
        sqlite3_busy_timeout(handle, busyTimeoutMs);
        registerJetFunctions(handle);
        // The first read of the file: a corrupt or foreign file fails here.
        SqliteStatement wal(handle, QStringLiteral("PRAGMA journal_mode = WAL"));
        wal.run();
        // With WAL a commit survives a crash of the program without an fsync of its own; only a
        // power cut may lose the last ones. Every log row and every sent recipient is a commit.
        SqliteStatement sync(handle, QStringLiteral("PRAGMA synchronous = NORMAL"));
        sync.run();
        if (workload == Workload::ManySmallCommits) {
            // With cache spilling off, SQLite keeps changed pages in memory until commit instead
            // of writing them to the WAL in the middle of a transaction.
            SqliteStatement spill(handle, QStringLiteral("PRAGMA cache_spill = OFF"));
            spill.run();
        } else {
            WalCheckpointer::checkpointUnlessRunning(handle);
        }
    } catch (const DbError& e) {
        close();
        throw DbError(Translate(QStringLiteral("No se puede abrir la base de datos %1: %2")).arg(path, e.message()));
    }
}

void Connection::close()
{
    m_core->checkThread();
    // A prepared statement left unfinalised would keep SQLite from closing the file.
    m_prepared.clear();
    // The shared core is detached from the handle before the handle closes beneath it.
    m_core->setHandle(nullptr);
    if (m_db.isValid()) {
        m_db.close();
        // Qt's removeDatabase expects no QSqlDatabase copies of the connection to remain, so the
        // member is reset first.
        m_db = QSqlDatabase();
        QSqlDatabase::removeDatabase(m_name);
    }
    m_path.clear();
    m_connectionString.clear();
}

bool Connection::isOpen() const
{
    return m_core->isOpen();
}

QSqlDatabase Connection::database() const
{
    m_core->checkThread();
    return m_db;
}

RecordSet Connection::load(const QString& sql, const QVariantList& params, RecordSet::Mode mode, const QString& table)
{
    // The source holds the core by shared pointer, so a record set keeps the core alive even after
    // the Connection is gone.
    auto source = std::make_shared<RecordSource>();
    source->connection = m_core;
    source->sql = sql;
    source->params = params;
    source->mode = mode;
    source->table = table;
    return m_core->load(source);
}

RecordSet Connection::query(const QString& sql, const QVariantList& params)
{
    return load(sql, params, RecordSet::Mode::ReadOnly, {});
}

RecordSet Connection::openUpdatable(const QString& sql, const QVariantList& params)
{
    return load(sql, params, RecordSet::Mode::Updatable, {});
}

RecordSet Connection::openUpdatable(const QString& sql, const QVariantList& params, const QString& table)
{
    return load(sql, params, RecordSet::Mode::Updatable, table);
}

RecordSet Connection::openLocal(const QString& sql, const QVariantList& params)
{
    return load(sql, params, RecordSet::Mode::Local, {});
}

int Connection::execute(const QString& sql, const QVariantList& params)
{
    SqliteStatement st(m_core->handle(), sql);
    st.bind(params);
    return st.run();
}

int Connection::executeContained(const QString& sql)
{
    sqlite3* handle = m_core->handle();
    Refused refused;
    // Declared before the statement, so the authorizer covers preparing and stepping and is
    // removed only after the statement is destroyed.
    const AuthorizerScope scope(handle, &refused);
    try {
        SqliteStatement st(handle, sql);
        return st.run();
    } catch (const DbError&) {
        // Only errors caused by a denied action are rewritten; every other error passes unchanged.
        if (!refused.what.isEmpty()) {
            throw DbError(QStringLiteral("%1 is not allowed here: it would leave the transaction the statement "
                                         "runs in")
                              .arg(refused.what));
        }
        throw;
    }
}

SqliteStatement& Connection::prepared(const QString& sql)
{
    sqlite3* handle = m_core->handle();
    auto it = m_prepared.find(sql);
    if (it == m_prepared.end()) {
        // Cached by exact SQL text until close; a statement fetched again is reset before it is
        // returned. The returned reference stays valid until close clears the cache.
        it = m_prepared.emplace(sql, std::make_unique<SqliteStatement>(handle, sql)).first;
    } else {
        it->second->reset();
    }
    return *it->second;
}

QVariant Connection::scalar(const QString& sql, const QVariantList& params)
{
    SqliteStatement st(m_core->handle(), sql);
    st.bind(params);
    // A query that returns no row gives an invalid QVariant.
    if (!st.step()) {
        return {};
    }
    const FieldDef f = st.fieldDef(0);
    // A column with no known type is returned as SQLite stored it; otherwise it is converted to
    // the column's type.
    return f.type == QMetaType::UnknownType ? st.rawValue(0) : st.value(0, f.type);
}
