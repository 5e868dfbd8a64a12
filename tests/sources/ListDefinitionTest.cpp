// A stored list definition (a restored backup can bring any MAILLISTS row) is checked before it
// runs: its statement only reads, its ODBC string loads no library of its choosing, and a read of
// an ODBC source keeps the same deadline and cancel as the others.
#include "SourcesTestSupport.h"
#include "platform/sources/OdbcDriverCheck.h"
#include "platform/sources/ReadOnlyQuery.h"
#include "platform/sources/SourceError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <optional>

namespace
{
// Returns the message of the SourceError that step throws, or an empty string when step returns
// normally; any other exception reaches the test.
QString errorOf(const std::function<void()>& step)
{
    try {
        step();
    } catch (const SourceError& e) {
        return e.message();
    }
    return {};
}

struct StatementCase
{
    const char* name;
    SqlDialect dialect;
    const char* sql;
    const char* refusal; // part of the error; empty when the statement passes
};

void PrintTo(const StatementCase& c, std::ostream* os)
{
    *os << c.name;
}

class ReadOnlyQueryTest : public ::testing::TestWithParam<StatementCase>
{
};

// An empty refusal means the statement must pass; otherwise the error must contain that fragment,
// either a shared phrase or the keyword the checker names.
TEST_P(ReadOnlyQueryTest, OnlyOneReadingQueryPasses)
{
    const StatementCase& c = GetParam();
    const QString error = errorOf([&] { requireReadOnlyQuery(QString::fromUtf8(c.sql), c.dialect); });
    if (*c.refusal == '\0') {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    } else {
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << error.toStdString();
    }
}

// Fragments of the two general refusals; other cases expect the refused keyword, such as DELETE or
// INTO, to appear in the error.
constexpr const char* ReadOnly = "Solo una consulta de lectura";
constexpr const char* OneStatement = "Solo una instrucción";

INSTANTIATE_TEST_SUITE_P(
    Cases,
    ReadOnlyQueryTest,
    ::testing::Values(
        StatementCase{"jetSelect",
                      SqlDialect::Jet,
                      "SELECT * FROM [Hoja 1$] WHERE Nombre = 'O''Brien' -- nota;\n ORDER BY 1;",
                      ""},
        StatementCase{"withSelect",
                      SqlDialect::AnyOdbc,
                      "WITH a AS (SELECT 1 AS n), b (m) AS (SELECT n FROM a) SELECT * FROM b;",
                      ""},
        StatementCase{"recursiveWith",
                      SqlDialect::MySql,
                      "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 5) SELECT n FROM r",
                      ""},
        StatementCase{"unionInParentheses", SqlDialect::TSql, "(SELECT 1) UNION (SELECT 2)", ""},
        StatementCase{"writingWordsAsNames",
                      SqlDialect::AnyOdbc,
                      "SELECT [Delete] AS \"Update\" FROM T /* DROP TABLE T */ WHERE x = 'INSERT INTO'",
                      ""},
        StatementCase{"delete", SqlDialect::AnyOdbc, "DELETE FROM T", ReadOnly},
        StatementCase{"writeBehindWith", SqlDialect::TSql, "WITH x AS (SELECT 1 AS a) DELETE FROM T", "DELETE"},
        // SQL Server runs a batch's statements one after another without a separator.
        StatementCase{"batchWithoutSeparator", SqlDialect::TSql, "SELECT * FROM T DELETE FROM T", "DELETE"},
        StatementCase{"execInABatch", SqlDialect::AnyOdbc, "SELECT 1 EXEC xp_cmdshell 'x'", "EXEC"},
        StatementCase{"secondStatement", SqlDialect::MySql, "SELECT 1; DROP TABLE T", OneStatement},
        StatementCase{"selectInto", SqlDialect::TSql, "SELECT * INTO Copia FROM T", "INTO"},
        StatementCase{"intoOutfile", SqlDialect::MySql, "SELECT * FROM T INTO OUTFILE '/tmp/x'", "INTO"},
        // MySQL runs what such a comment holds.
        StatementCase{"mysqlCodeComment", SqlDialect::AnyOdbc, "SELECT 1 /*!50000 INTO OUTFILE '/tmp/x' */", "INTO"},
        // "#" starts a comment for MySQL only: SQL Server would run the rest of the line.
        StatementCase{"hashIsNoCommentToSqlServer", SqlDialect::AnyOdbc, "SELECT 1 # ; DELETE FROM T\n", "DELETE"},
        StatementCase{"hashCommentToMySql", SqlDialect::MySql, "SELECT 1 # ; DELETE FROM T\nFROM DUAL", ""},
        // MySQL reads a backslash as an escape: the quote after it does not end the string.
        StatementCase{"backslashInMySql", SqlDialect::MySql, "SELECT 'a\\'' ; DELETE FROM T; -- '", OneStatement},
        StatementCase{"dashDashWithoutSpaceInMySql", SqlDialect::MySql, "SELECT 1 --1; DELETE FROM T", OneStatement},
        StatementCase{"lineCommentEndsAtACarriageReturn", SqlDialect::TSql, "SELECT 1 -- x\rDELETE FROM T", "DELETE"},
        StatementCase{"unclosedString", SqlDialect::Jet, "SELECT 'abc", "sin cerrar"},
        StatementCase{"pragma", SqlDialect::Jet, "PRAGMA user_version = 7", ReadOnly}),
    [](const auto& info) { return std::string(info.param.name); });

struct DriverCase
{
    const char* name;
    const char* odbc;
    const char* refusal; // empty when the string passes
};

void PrintTo(const DriverCase& c, std::ostream* os)
{
    *os << c.name;
}

class OdbcDriverTest : public ::testing::TestWithParam<DriverCase>
{
};

// Same convention as the statement cases: an empty refusal means requireRegisteredOdbcDriver must
// not throw.
TEST_P(OdbcDriverTest, OnlyARegisteredDriverByItsName)
{
    const DriverCase& c = GetParam();
    const QString error = errorOf([&] { requireRegisteredOdbcDriver(QString::fromUtf8(c.odbc)); });
    if (*c.refusal == '\0') {
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
    } else {
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.refusal))) << error.toStdString();
    }
}

// A registered driver name in any letter case and a DSN pass; a path or library file name as
// driver is refused, as are a second DRIVER inside a braced value, an unclosed brace, and the
// FILEDSN, SAVEFILE and LoadExt keys.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    OdbcDriverTest,
    ::testing::Values(
        DriverCase{"registered", "DRIVER={SQLite3};Database=/tmp/x.sqlite", ""},
        DriverCase{"anyLetterCase", "driver=sqlite3;Database=/tmp/x.sqlite", ""},
        DriverCase{"dsn", "DSN=Clientes;UID=ana", ""},
        DriverCase{"libraryPath", "Driver=/tmp/evil.so;Database=x", "no está registrado"},
        DriverCase{"libraryName", "DRIVER=libsqlite3odbc.so;Database=x", "no está registrado"},
        DriverCase{"secondDriverInBraces", "DRIVER={SQLite3};PWD={x;DRIVER=/tmp/evil.so}", "más de un controlador"},
        DriverCase{"unclosedBrace", "DRIVER={SQLite3;Database=x", "sin cerrar"},
        DriverCase{"fileDsn", "FILEDSN=/tmp/evil.dsn", "FILEDSN"},
        DriverCase{"saveFile", "DSN=Clientes;SAVEFILE=/tmp/x.dsn", "SAVEFILE"},
        DriverCase{"sqliteExtension", "DRIVER={SQLite3};Database=/tmp/x.sqlite;LoadExt=/tmp/evil.so", "LOADEXT"}),
    [](const auto& info) { return std::string(info.param.name); });

// Each test gets fuente.sqlite, whose table T holds two Email rows, read through the registered
// SQLite3 ODBC driver.
class StoredOdbcListTest : public SourcesTest
{
protected:
    void SetUp() override
    {
        m_file = path(QStringLiteral("fuente.sqlite"));
        // A fresh UUID names the setup connection so it collides with no other one, and the inner
        // block closes it before removeDatabase.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_file);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE T (Email TEXT)")));
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO T VALUES ('ana@example.org'), ('bo@example.org')")));
        }
        QSqlDatabase::removeDatabase(name);
    }

    MailListRow odbcList(const QString& sql) const
    {
        return list(QStringLiteral("..."), QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(m_file), sql);
    }

    SourceContext limited(int seconds) const
    {
        SourceContext c = context();
        c.requireEmailField = false;
        c.queryLimits.seconds = seconds;
        return c;
    }

    // True once a write to the file gets its lock: no statement reads it any more.
    bool writableWithin(int ms) const
    {
        const QString name = QUuid::createUuid().toString();
        bool written = false;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(m_file);
            // QSQLITE_BUSY_TIMEOUT makes SQLite retry the locked file for up to ms milliseconds
            // before the INSERT fails. A successful call leaves a third row in T, so it comes last
            // in each test.
            db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(ms));
            written = db.open() && QSqlQuery(db).exec(QStringLiteral("INSERT INTO T VALUES ('eva@example.org')"));
        }
        QSqlDatabase::removeDatabase(name);
        return written;
    }

    // Reads the whole of T with a 60-second deadline: 2 while nothing has written to the file.
    int rowCount() const
    {
        return ListSource::open(odbcList(QStringLiteral("SELECT * FROM T")), limited(60)).recordCount();
    }

    QString m_file;
};

TEST_F(StoredOdbcListTest, WriteIsRefusedBeforeItIsSent)
{
    // Each statement writes, alone, after a SELECT or behind a WITH; the error must name the list,
    // and T keeping its two rows shows nothing reached the file.
    for (const char* sql : {"DELETE FROM T", "SELECT 1; DELETE FROM T", "WITH x AS (SELECT 1) DELETE FROM T"}) {
        const QString error = errorOf([&] { ListSource::open(odbcList(QString::fromUtf8(sql)), limited(60)); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Lista \"Prueba\""))) << error.toStdString();
        EXPECT_EQ(rowCount(), 2) << sql;
    }
}

// The library a stored string names is never loaded: this one leaves a file when it is.
TEST_F(StoredOdbcListTest, LibraryPathAsDriverIsNeverLoaded)
{
    const QString marker = path(QStringLiteral("loaded"));
    // The probe library takes the marker's path from this variable.
    qputenv("CORVANE_PROBE_FILE", QFile::encodeName(marker));
    // The probe is named once as the driver itself and once as a LoadExt extension of the
    // registered SQLite3 driver.
    for (const QString& odbc : {QStringLiteral("Driver=%1;Database=x").arg(QStringLiteral(CORVANE_PROBE_LIBRARY)),
                                QStringLiteral("DRIVER={SQLite3};Database=%1;LoadExt=%2")
                                    .arg(m_file, QStringLiteral(CORVANE_PROBE_LIBRARY))}) {
        const QString error = errorOf(
            [&] { ListSource::open(list(QStringLiteral("..."), odbc, QStringLiteral("SELECT 1")), limited(60)); });
        EXPECT_FALSE(error.isEmpty());
        EXPECT_FALSE(QFile::exists(marker)) << odbc.toStdString();
    }
    qunsetenv("CORVANE_PROBE_FILE");
}

// A recursive WITH that never ends is stopped at the deadline, and the ODBC statement itself is
// cancelled: the file it read can be written again.
TEST_F(StoredOdbcListTest, EndlessSelectIsStoppedAtTheDeadline)
{
    // The recursive WITH has no end condition, and the join with T keeps the statement reading the
    // file while it runs.
    const MailListRow endless = odbcList(
        QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r, T"));
    const QString error = errorOf([&] { ListSource::open(endless, limited(1)); });
    EXPECT_TRUE(error.contains(QStringLiteral("tardó más de 1 segundos"))) << error.toStdString();
    // The 60-second busy timeout succeeds only after the stopped statement has let go of its read
    // lock.
    EXPECT_TRUE(writableWithin(60000));
}

// The caller's cancel and a request to stop its thread end an ODBC read as they end the others.
TEST_F(StoredOdbcListTest, CancelAndThreadInterruptionEndTheRead)
{
    const MailListRow endless = odbcList(
        QStringLiteral("WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT count(*) FROM r, T"));
    SourceContext cancelled = limited(600);
    // The callback answers true from the start and the deadline is 600 s, so the error must come
    // from the cancel.
    cancelled.queryLimits.cancelled = [] { return true; };
    QString error = errorOf([&] { ListSource::open(endless, cancelled); });
    EXPECT_TRUE(error.contains(QStringLiteral("Se canceló"))) << error.toStdString();

    std::optional<QString> threadError;
    // The lambda captures endless and threadError by reference; both live until wait returns.
    QThread* reader = QThread::create([&] { threadError = errorOf([&] { ListSource::open(endless, limited(600)); }); });
    reader->start();
    // The interruption can arrive before the read has begun and must still end it.
    reader->requestInterruption();
    // threadError holds a value only if the lambda returned; wait gives up after 60 s.
    ASSERT_TRUE(reader->wait(60000));
    delete reader;
    ASSERT_TRUE(threadError.has_value());
    EXPECT_TRUE(threadError->contains(QStringLiteral("Se canceló"))) << threadError->toStdString();
    // Both reads must have released the file.
    EXPECT_TRUE(writableWithin(60000));
}
} // namespace
