/*
 * Runs the shared row-writer checks against MariaDB. SetUp connects to corvane_scratch and creates
 * a socios table and a sinclave table with a random suffix. It seeds socios with three rows and
 * fills m_source with the MySQL parameter lines. table() reads socios back as Id|Email|Nombre|Alta
 * lines for the checks, and TearDown drops both tables and removes the connection.
 */
#include "RowWriterChecks.h"
#include "SourcesTestSupport.h"
#include "platform/sources/MySqlSource.h"
#include "tests/common/TestPaths.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QUuid>

namespace
{
QString stateValue(const char* name)
{
    QFile f(testpaths::stateDir() + QStringLiteral("/mariadb/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// Rows written back to a MariaDB table, in a database of its own for each test.
class RowWriterMySqlTest : public SourcesTest
{
protected:
    // Unique per fixture instance, so tests running at once never share a named connection.
    QString m_connection = QStringLiteral("seed-") + QUuid::createUuid().toString(QUuid::Id128);
    RowTarget m_source;

    void SetUp() override
    {
        ASSERT_FALSE(stateValue("port").isEmpty()) << "the mariadb fixture is not running";
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(stateValue("port").toInt());
        db.setUserName(stateValue("user"));
        db.setPassword(stateValue("password"));
        db.setDatabaseName(QStringLiteral("corvane_scratch"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        // Tables of this test alone: tests of the suite may run at once.
        const QString suffix = QUuid::createUuid().toString(QUuid::Id128).left(12);
        m_socios = QStringLiteral("socios_") + suffix;
        m_sinclave = QStringLiteral("sinclave_") + suffix;
        // AUTO_INCREMENT gives a new row Id 4 after the three seeded rows. The DEFAULT gives Alta
        // 2024-01-01, and NOT NULL on Email makes the clearing of Email fail.
        run(QStringLiteral("CREATE TABLE %1 (Id INT AUTO_INCREMENT PRIMARY KEY, Email VARCHAR(255) NOT NULL, "
                           "Nombre VARCHAR(255), Alta DATE DEFAULT '2024-01-01')")
                .arg(m_socios));
        run(QStringLiteral("INSERT INTO %1 VALUES (1, 'ana@example.org', 'Ana', '2015-03-01'), "
                           "(2, 'bo@example.org', 'Bo', '2016-01-15'), (3, 'chen@example.org', NULL, NULL)")
                .arg(m_socios));
        // A table with no primary key, for the "no tiene clave principal" refusal.
        run(QStringLiteral("CREATE TABLE %1 (Email VARCHAR(255))").arg(m_sinclave));
        m_source.driver = RowTarget::Driver::MySql;
        // The same line format parameterLines produces, built directly from the fixture files.
        m_source.mysqlLines = {QStringLiteral("DriverID=MySQL"),
                               QStringLiteral("Server=127.0.0.1"),
                               QStringLiteral("Database=corvane_scratch"),
                               QStringLiteral("User_Name=") + stateValue("user"),
                               QStringLiteral("Password=") + stateValue("password"),
                               QStringLiteral("Port=") + stateValue("port")};
    }

    void TearDown() override
    {
        // IF EXISTS keeps TearDown working when SetUp stopped before creating the tables.
        run(QStringLiteral("DROP TABLE IF EXISTS %1, %2").arg(m_socios, m_sinclave));
        QSqlDatabase::removeDatabase(m_connection);
    }

    void run(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_connection));
        ASSERT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }

    QStringList table()
    {
        QStringList lines;
        QSqlQuery q(QStringLiteral("SELECT Id, Email, Nombre, Alta FROM %1 ORDER BY Id").arg(m_socios),
                    QSqlDatabase::database(m_connection));
        while (q.next()) {
            // Alta goes through toDate and ISO format so it compares as yyyy-MM-dd, and NULL reads
            // as an empty string.
            lines << QStringLiteral("%1|%2|%3|%4")
                         .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                              q.value(3).toDate().toString(Qt::ISODate));
        }
        return lines;
    }

    QString m_socios;
    QString m_sinclave;
};
TEST_F(RowWriterMySqlTest, InsertChangeAndDeleteByTheTablesKey)
{
    // true: MariaDB reports the key it gave to an inserted row.
    rowwriterchecks::insertChangeAndDelete(m_source, m_socios, [this] { return table(); }, true);
}

TEST_F(RowWriterMySqlTest, SelectsThatCannotBeWrittenBackSayWhy)
{
    rowwriterchecks::refusals(m_source, m_socios, m_sinclave);
}
} // namespace
