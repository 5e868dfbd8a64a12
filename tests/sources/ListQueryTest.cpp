// A list's SELECT is the user's text: whatever it asks, it ends in bounded time and memory, reads
// only, and fails with an error that names the list.
#include "SourcesTestSupport.h"
#include "platform/sources/SourceError.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <optional>

namespace
{
// A recursive CTE with no stopping condition. Each use appends a SELECT over r, so the query never
// ends by itself, and only a deadline, a size limit or a cancel can end it.
const char* const Endless = "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) ";

// Opens lists over a fresh SQLite file, DB.sqlite, in the test directory. SetUp seeds it with a
// two-row CUSTOM_T table, and each test opens a list over it with a limited context, or in one
// test an Access file.
class ListQueryTest : public SourcesTest
{
protected:
    void SetUp() override
    {
        // A fresh UUID names the Qt connection, so it cannot clash with connections the code under
        // test opens, and it can be removed by that name below.
        const QString name = QUuid::createUuid().toString();
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(path(QStringLiteral("DB.sqlite")));
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            ASSERT_TRUE(
                q.exec(QStringLiteral("CREATE TABLE [CUSTOM_T] ([Email] VARCHAR(255), [Nombre] VARCHAR(255))")));
            // The second row has a NULL Nombre, which the NZ check later turns into '-'.
            ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO CUSTOM_T VALUES ('ana@example.org', 'Ana'), "
                                              "('bo@example.org', NULL)")))
                << q.lastError().text().toStdString();
        }
        // The connection is removed only after the inner scope has destroyed db and q, because Qt
        // warns that a connection is still in use if a QSqlDatabase or QSqlQuery on it is alive.
        QSqlDatabase::removeDatabase(name);
    }

    // The list every SQLite test here opens: a SQLite provider string pointing at DB.sqlite. Only
    // the SQL text changes between tests.
    MailListRow blankList(const QString& sql) const
    {
        return list(
            QStringLiteral("MS Access"), QStringLiteral("Provider=SQLite;Data Source=DB.sqlite;"), sql, QString());
    }

    // Copies the shared context and drops the email-field requirement, since these SELECTs return
    // columns such as E, a or z and no Email. It then sets the two limits. The defaults, 30 s and
    // 1 << 30 = 1,073,741,824 bytes, are high enough that only cases which lower them hit them.
    SourceContext limited(int seconds = 30, qint64 resultBytes = 1LL << 30) const
    {
        SourceContext c = context();
        c.requireEmailField = false;
        c.queryLimits.seconds = seconds;
        c.queryLimits.resultBytes = resultBytes;
        return c;
    }

    // The error of opening the list; empty when it opened.
    static QString errorOf(const MailListRow& row, const SourceContext& context)
    {
        // The RecordSet that open returns is discarded. Only whether it throws matters.
        try {
            ListSource::open(row, context);
        } catch (const SourceError& e) {
            // Every failure must carry the list's name, whatever stage raised it.
            EXPECT_EQ(e.listName(), QStringLiteral("Prueba"));
            return e.message();
        }
        return {};
    }
};

// One refused SELECT. name becomes the gtest case suffix, and expected is a substring the error
// message must contain.
struct RefusedCase
{
    const char* name;
    const char* sql;
    const char* expected;
};

class RefusedQueryTest : public ListQueryTest, public ::testing::WithParamInterface<RefusedCase>
{
};

TEST_P(RefusedQueryTest, IsRefusedBeforeItRunsAndTheDatabaseStaysAsItWas)
{
    // Takes the database file's bytes before the attempt, so the comparison afterwards shows that
    // nothing touched the file, not even a statement that was refused.
    const QByteArray before = [&] {
        QFile f(path(QStringLiteral("DB.sqlite")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }();
    const QString error = errorOf(blankList(QString::fromUtf8(GetParam().sql)), limited());
    EXPECT_TRUE(error.startsWith(QStringLiteral("Lista \"Prueba\""))) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().expected))) << error.toStdString();
    QFile after(path(QStringLiteral("DB.sqlite")));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_TRUE(after.readAll() == before);
    // ATTACH of a missing file would create otra.sqlite. Its absence from the test directory shows
    // the statement never ran there.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("otra.sqlite"))));
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    RefusedQueryTest,
    ::testing::Values(
        // Hands out the address of a C structure of the library.
        RefusedCase{"ftsTokenizer",
                    "SELECT hex(fts3_tokenizer('simple')) AS a FROM CUSTOM_T",
                    "La función fts3_tokenizer no se admite"},
        RefusedCase{"loadExtension", "SELECT load_extension('/tmp/x.so')", "La función load_extension no se admite"},
        RefusedCase{"connectionState", "SELECT last_insert_rowid(), Email FROM CUSTOM_T", "last_insert_rowid"},
        RefusedCase{"hiddenInASubquery",
                    "SELECT Email FROM CUSTOM_T WHERE Email IN (SELECT sqlite_version())",
                    "sqlite_version"},
        RefusedCase{"attach", "ATTACH DATABASE 'otra.sqlite' AS otra", "Solo una consulta de lectura"},
        RefusedCase{"pragmaWrite", "PRAGMA user_version = 7", "Solo una consulta de lectura"},
        RefusedCase{"pragmaRead", "PRAGMA table_info(CUSTOM_T)", "Solo una consulta de lectura"},
        RefusedCase{"writeBehindWith", "WITH x AS (SELECT 1) DELETE FROM CUSTOM_T", "Solo una consulta de lectura"},
        RefusedCase{
            "writeAfterComment", "/* SELECT */ UPDATE CUSTOM_T SET Nombre = 'x'", "Solo una consulta de lectura"},
        RefusedCase{"create", "CREATE TABLE x (a)", "Solo una consulta de lectura"}),
    [](const auto& info) { return std::string(info.param.name); });

// Mixes Access-style functions (UCASE, LEN, MID, NZ, iif) with SQLite ones, a window function, a
// scalar subquery and a recursive CTE bounded by n < 3. This shows that the refusals above are
// aimed at specific functions, not at general SQL. random() IS NULL is false on every row, so the
// order falls to Email: ana first, bo last.
TEST_F(ListQueryTest, WhatASelectOverTheRowsNeedsStillRuns)
{
    RecordSet rows = ListSource::open(
        blankList(QStringLiteral(
            "SELECT UCASE(Email) AS E, LEN(Email) AS L, MID(Email, 1, 3) AS M, NZ(Nombre, '-') AS N, "
            "iif(Nombre LIKE 'a%', 1, 0) AS A, row_number() OVER (ORDER BY Email) AS R, "
            "date('2015-03-01') AS D, substr(printf('%05d', 7), 1, 5) AS P, abs(-2) AS B, "
            "(SELECT group_concat(Email, ',') FROM CUSTOM_T) AS G "
            "FROM CUSTOM_T WHERE Email IN (WITH RECURSIVE k(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM k "
            "WHERE n < 3) SELECT Email FROM CUSTOM_T, k WHERE n = 1) ORDER BY random() IS NULL, Email")),
        limited());
    // Both rows pass the IN: the join with k keeps one copy of each Email, where n = 1.
    ASSERT_EQ(rows.recordCount(), 2);
    EXPECT_EQ(rows.text(QStringLiteral("E")), QStringLiteral("ANA@EXAMPLE.ORG"));
    EXPECT_EQ(rows.value(QStringLiteral("L")).toInt(), 15);
    EXPECT_EQ(rows.text(QStringLiteral("M")), QStringLiteral("ana"));
    EXPECT_EQ(rows.value(QStringLiteral("A")).toInt(), 1);
    // printf('%05d', 7) gives "00007", and substr keeps all five characters.
    EXPECT_EQ(rows.text(QStringLiteral("P")), QStringLiteral("00007"));
    EXPECT_EQ(rows.text(QStringLiteral("G")), QStringLiteral("ana@example.org,bo@example.org"));
    // The last row is bo. NZ replaces its NULL Nombre with '-', and row_number over Email order
    // gives it 2.
    rows.last();
    EXPECT_EQ(rows.text(QStringLiteral("N")), QStringLiteral("-"));
    EXPECT_EQ(rows.value(QStringLiteral("R")).toInt(), 2);
}

// seconds and resultBytes feed limited(), and expected is the substring the stopping error must
// contain.
struct LimitCase
{
    const char* name;
    const char* sql;
    int seconds;
    qint64 resultBytes;
    const char* expected;
};

class QueryLimitTest : public ListQueryTest, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(QueryLimitTest, StopsTheSelectWithAClearError)
{
    const LimitCase& c = GetParam();
    QElapsedTimer clock;
    clock.start();
    // The clock starts before open, so the elapsed check below covers the whole attempt, including
    // reading rows.
    const QString error = errorOf(blankList(QString::fromUtf8(c.sql)), limited(c.seconds, c.resultBytes));
    EXPECT_TRUE(error.startsWith(QStringLiteral("Lista \"Prueba\""))) << error.toStdString();
    EXPECT_TRUE(error.contains(QString::fromUtf8(c.expected))) << error.toStdString();
    // Which limit stopped it is in the message; this only shows that it did stop.
    EXPECT_LT(clock.elapsed(), 90000);
}

// endlessRecursion counts the endless CTE, so no row ever comes. endlessRows yields rows quickly
// under a 1 << 40 byte total, so only the deadline can stop it. hugeBlob asks for one
// 999,999,999-byte value, and hugeText for hex of 40,000,000 bytes, which is 80,000,000
// characters. growingAggregate concatenates 100 × 2,000,000 hex characters. Each of these three is
// over the 64 MB per-value limit. manyRows keeps every value at 1,000,000 bytes, but the 16 << 20
// = 16,777,216 byte total is passed after the 17th row by blob bytes alone.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    QueryLimitTest,
    ::testing::Values(LimitCase{"endlessRecursion",
                                "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                                "SELECT count(*) FROM r",
                                1,
                                1LL << 30,
                                "ha tardado más de 1 segundos"},
                      // Each row is quick: the deadline holds between rows as well.
                      LimitCase{"endlessRows",
                                "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) SELECT n FROM r",
                                1,
                                1LL << 40,
                                "ha tardado más de 1 segundos"},
                      LimitCase{"hugeBlob", "SELECT zeroblob(999999999) AS z", 60, 1LL << 30, "ocuparía más de 64 MB"},
                      LimitCase{
                          "hugeText", "SELECT hex(zeroblob(40000000)) AS t", 60, 1LL << 30, "ocuparía más de 64 MB"},
                      // 200 MB asked of one value: its growth stops at the limit.
                      LimitCase{"growingAggregate",
                                "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r WHERE n < 100) "
                                "SELECT group_concat(hex(zeroblob(1000000))) FROM r",
                                60,
                                1LL << 30,
                                "ocuparía más de 64 MB"},
                      LimitCase{"manyRows",
                                "WITH RECURSIVE r(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM r) "
                                "SELECT zeroblob(1000000) AS z FROM r",
                                60,
                                16LL << 20,
                                "necesitan más de 16 MB"}),
    [](const auto& info) { return std::string(info.param.name); });

// A sending or reading thread being stopped stops the SELECT it waits on, as does the caller's cancel.
TEST_F(ListQueryTest, StoppingTheThreadOrTheCallersCancelEndsTheSelect)
{
    // count(*) over the endless CTE returns no row until it ends, so the 60 s limit set below is
    // the only other way out.
    const MailListRow endless = blankList(QString::fromUtf8(Endless) + QStringLiteral("SELECT count(*) FROM r"));
    // The first pass stops the query by QThread interruption, the second through the caller's
    // cancelled callback. Both must end with "cancelado".
    for (const bool byThread : {true, false}) {
        // Atomic because the test thread writes it while the reader thread polls it.
        std::atomic<bool> cancel{false};
        SourceContext c = limited(60);
        if (!byThread) {
            c.queryLimits.cancelled = [&cancel] { return cancel.load(); };
        }
        // Empty until the reader assigns it. has_value then tells apart a thread that never got
        // that far from an empty message, which means open succeeded.
        std::optional<QString> error;
        // The lambda captures error, endless and c by reference. All three outlive the thread,
        // because wait returns before the loop iteration ends.
        QThread* reader = QThread::create([&] { error = errorOf(endless, c); });
        QElapsedTimer clock;
        clock.start();
        reader->start();
        // Gives the SELECT time to start, so the stop lands while it is running rather than before
        // it.
        QThread::msleep(300);
        if (byThread) {
            reader->requestInterruption();
        } else {
            cancel = true;
        }
        // At most 50 s, below the 60 s query limit, so a run that ended only by that limit would
        // fail here.
        ASSERT_TRUE(reader->wait(50000));
        // QThread::create leaves the thread object to the caller, and wait has returned, so it has
        // finished.
        delete reader;
        EXPECT_LT(clock.elapsed(), 50000); // before the 60 s limit
        ASSERT_TRUE(error.has_value());
        EXPECT_TRUE(error->contains(QStringLiteral("cancelado"))) << error->toStdString();
        EXPECT_TRUE(error->startsWith(QStringLiteral("Lista \"Prueba\""))) << error->toStdString();
    }
}

// The SELECT of an Access list runs on the tables its reader wrote, under the same limits.
TEST_F(ListQueryTest, FileListsGetTheSameLimits)
{
    const QString file = copyAccessFixture(QStringLiteral("nwind.mdb"));
    // Cross-joining r with Shippers makes the endless SELECT read a table loaded from the Access
    // file.
    const QString endless = QString::fromUtf8(Endless) + QStringLiteral("SELECT count(*) FROM r, [Shippers]");
    QString error = errorOf(list(QStringLiteral("MS Access"), accessString(file), endless), limited(1));
    EXPECT_TRUE(error.contains(QStringLiteral("ha tardado más de 1 segundos"))) << error.toStdString();
    error = errorOf(list(QStringLiteral("MS Access"),
                         accessString(file),
                         QStringLiteral("SELECT hex(fts3_tokenizer('porter')) AS p FROM [Shippers]")),
                    limited());
    EXPECT_TRUE(error.contains(QStringLiteral("La función fts3_tokenizer no se admite"))) << error.toStdString();
    // A cancel ends the reader or the SELECT after it, whichever is running.
    SourceContext cancelled = limited();
    cancelled.queryLimits.cancelled = [] { return true; };
    error = errorOf(list(QStringLiteral("MS Access"), accessString(file), QStringLiteral("SELECT * FROM [Customers]")),
                    cancelled);
    EXPECT_TRUE(error.contains(QStringLiteral("cancelado"))) << error.toStdString();
}
} // namespace
