/*
 * Runs the shared row-writer checks against one SQLite file, once through Qt's SQLite driver and
 * once through the SQLite3 ODBC driver. SetUp seeds fuente.sqlite through a temporary "seed"
 * connection, then points both the SQLite path and the ODBC string of m_source at that file, so
 * the parameter alone picks the driver. table() reads the file back through a separate "check"
 * connection in the Id|Email|Nombre|Alta form the checks compare.
 */
#include "RowWriterChecks.h"
#include "SourcesTestSupport.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

namespace
{
// Rows written back to a SQLite file: by Qt's own driver (blank lists) and through ODBC (the
// SQLite3 ODBC driver stands in for any ODBC source).
class RowWriterTest : public SourcesTest, public ::testing::WithParamInterface<RowTarget::Driver>
{
protected:
    QString m_file;
    RowTarget m_source;

    void SetUp() override
    {
        m_file = path(QStringLiteral("fuente.sqlite"));
        {
            // The inner scope ends db and q before removeDatabase, which Qt requires so that no
            // handle on the connection is still alive.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(m_file);
            ASSERT_TRUE(db.open());
            QSqlQuery q(db);
            // INTEGER PRIMARY KEY makes Id the rowid, so a row inserted without Id gets 4 after
            // the three seeded ones.
            for (const char* sql :
                 {"CREATE TABLE socios (Id INTEGER PRIMARY KEY, Email TEXT NOT NULL, Nombre TEXT, "
                  "Alta DATE DEFAULT '2024-01-01')",
                  "INSERT INTO socios VALUES (1, 'ana@example.org', 'Ana', '2015-03-01'), "
                  "(2, 'bo@example.org', 'Bo', '2016-01-15'), (3, 'chen@example.org', NULL, NULL)",
                  "CREATE TABLE sinclave (Email TEXT)"}) {
                ASSERT_TRUE(q.exec(QString::fromUtf8(sql))) << q.lastError().text().toStdString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        m_source.driver = GetParam();
        m_source.sqlitePath = m_file;
        m_source.odbcString = QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(m_file);
        m_source.what = QStringLiteral("the ODBC source");
    }

    QStringList table() const
    {
        QStringList lines;
        {
            // A fresh connection for each read, so the file's state is seen as the writer left it.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("check"));
            db.setDatabaseName(m_file);
            EXPECT_TRUE(db.open());
            QSqlQuery q(QStringLiteral("SELECT Id, Email, Nombre, Alta FROM socios ORDER BY Id"), db);
            while (q.next()) {
                lines << QStringLiteral("%1|%2|%3|%4")
                             .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                                  q.value(3).toString());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("check"));
        return lines;
    }
};

TEST_P(RowWriterTest, InsertChangeAndDeleteByTheTablesKey)
{
    // Qt's SQLite driver tells the key it gave; the ODBC driver does not.
    rowwriterchecks::insertChangeAndDelete(
        m_source, QStringLiteral("socios"), [this] { return table(); }, GetParam() == RowTarget::Driver::Sqlite);
}

TEST_P(RowWriterTest, SelectsThatCannotBeWrittenBackSayWhy)
{
    rowwriterchecks::refusals(m_source, QStringLiteral("socios"), QStringLiteral("sinclave"));
}

INSTANTIATE_TEST_SUITE_P(Drivers,
                         RowWriterTest,
                         ::testing::Values(RowTarget::Driver::Sqlite, RowTarget::Driver::Odbc),
                         [](const auto& info) {
                             // Names the instances "sqlite" and "odbc" instead of by parameter
                             // index.
                             return std::string(info.param == RowTarget::Driver::Sqlite ? "sqlite" : "odbc");
                         });
} // namespace
