/*
 * Tests how ListSource opens lists backed by databases. These include the program's own SQLite
 * file reached through a "MS Access" row, any ODBC string passed through unchanged, and SQL Server
 * strings rewritten for FreeTDS. They also check that the row's kind and connection string choose
 * the road. Most tests build a SQLite file with makeDatabase in the test folder, make a
 * MailListRow with list(), and open it with a SourceContext. Failures must surface as SourceError
 * with readable messages. A last test opens lists of several roads from several threads at once.
 */
#include "SourcesTestSupport.h"
#include "platform/db/ConnectionString.h"
#include "platform/secrets/SecretStore.h"
#include "platform/sources/OdbcSource.h"
#include "platform/sources/SourceError.h"
#include "tests/common/CaseName.h"

#include <QDir>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QUuid>
#include <atomic>
#include <thread>

namespace
{
// A SQLite file with a blank list's table, as the list editor creates it, and a few rows.
void makeDatabase(const QString& file, int rows)
{
    // A fresh UUID as connection name keeps separate calls from sharing a QSqlDatabase connection.
    // The inner scope destroys db and q before removeDatabase runs, because Qt expects no live
    // handle on a connection when it is removed.
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(file);
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        // The bracketed names, including the non-ASCII [Años], and type names such as BIT and LONG
        // are what the list editor writes. SQLite accepts them all.
        ASSERT_TRUE(
            q.exec(QStringLiteral("CREATE TABLE [CUSTOM_CLIENTES_2015] ([Id] INTEGER PRIMARY KEY AUTOINCREMENT, "
                                  "[Email] VARCHAR(255), [Nombre] VARCHAR(255), [Importe] FLOAT, "
                                  "[Alta] DATETIME, [Activo] BIT, [Años] LONG)")))
            << q.lastError().text().toStdString();
        const QStringList names{QStringLiteral("Ana Muñoz"), QStringLiteral("Bo Ståhl"), QStringLiteral("陈伟")};
        for (int i = 0; i < rows; ++i) {
            q.prepare(QStringLiteral("INSERT INTO CUSTOM_CLIENTES_2015 (Email, Nombre, Importe, Alta, Activo, [Años]) "
                                     "VALUES (?, ?, ?, ?, ?, ?)"));
            q.addBindValue(QStringLiteral("c%1@example.org").arg(i));
            q.addBindValue(names.at(i % 3));
            q.addBindValue(i * 1.5);
            q.addBindValue(QStringLiteral("2015-03-0%1 10:30:00").arg(i % 9 + 1));
            q.addBindValue(i % 2);
            q.addBindValue(i);
            ASSERT_TRUE(q.exec()) << q.lastError().text().toStdString();
        }
    }
    QSqlDatabase::removeDatabase(name);
}

class OwnDatabaseTest : public SourcesTest
{
};

// A relative Data Source resolves against the context's data folder. Ordering by Años descending
// yields rows i=2,1,0.
TEST_F(OwnDatabaseTest, BlankListReadsItsTableFromTheProgramsDatabase)
{
    makeDatabase(path(QStringLiteral("DB.sqlite")), 3);
    // As the list editor stores it: "MS Access" with the program's own connection string.
    RecordSet rows = ListSource::open(list(QStringLiteral("MS Access"),
                                           QStringLiteral("Provider=SQLite;Data Source=DB.sqlite;"),
                                           QStringLiteral("SELECT * FROM [CUSTOM_CLIENTES_2015] ORDER BY [Años] DESC"),
                                           QStringLiteral("Email")),
                                      context());
    // SELECT * returns every column in table order, Id included.
    EXPECT_EQ(fieldNames(rows), (QStringList{"Id", "Email", "Nombre", "Importe", "Alta", "Activo", "Años"}));
    EXPECT_EQ(column(rows, QStringLiteral("Nombre")), (QStringList{"陈伟", "Bo Ståhl", "Ana Muñoz"}));
    // Stored datetimes come back as dd/MM/yyyy hh:mm:ss, BIT 0/1 as "False"/"True", and floats
    // without trailing zeros: 3.0 gives "3", 1.5 gives "1.5".
    EXPECT_EQ(column(rows, QStringLiteral("Alta")),
              (QStringList{"03/03/2015 10:30:00", "02/03/2015 10:30:00", "01/03/2015 10:30:00"}));
    EXPECT_EQ(column(rows, QStringLiteral("Activo")), (QStringList{"False", "True", "False"}));
    EXPECT_EQ(column(rows, QStringLiteral("Importe")), (QStringList{"3", "1.5", "0"}));

    // A full path to the file works the same; an empty table gives no rows.
    RecordSet none =
        ListSource::open(list(QStringLiteral("MS Access"),
                              QStringLiteral("Provider=SQLite;Data Source=%1;").arg(path(QStringLiteral("DB.sqlite"))),
                              QStringLiteral("SELECT * FROM [CUSTOM_CLIENTES_2015] WHERE Email IS NULL"),
                              QStringLiteral("Email")),
                         context());
    // A query that matches nothing still opens, just with zero rows.
    EXPECT_EQ(none.recordCount(), 0);
}

// The maillists record has its columns in table order, with ServerPort typed Int and the rest
// strings. MailListRow::fromRecord turns it into a row that opens with no changes and finds both
// rows makeDatabase wrote.
TEST_F(OwnDatabaseTest, ARowOfMaillistsOpensAsItStands)
{
    makeDatabase(path(QStringLiteral("DB.sqlite")), 2);
    const QStringList columns{"ID_MAILLISTS",
                              "ListName",
                              "DBType",
                              "DBConnectionString",
                              "EmailField",
                              "TableName",
                              "SQLText",
                              "ServerName",
                              "ServerPort",
                              "UserName",
                              "Pass",
                              "DBName",
                              "FieldList"};
    QList<FieldDef> fields;
    for (const QString& c : columns) {
        fields.append({c, c == QLatin1String("ServerPort") ? QMetaType::Int : QMetaType::QString, 0});
    }
    const QVariantList row{7,
                           QStringLiteral("Clientes 2015"),
                           QStringLiteral("MS Access"),
                           QStringLiteral("Provider=SQLite;Data Source=DB.sqlite;"),
                           QStringLiteral("Email"),
                           QStringLiteral("CUSTOM_CLIENTES_2015"),
                           QStringLiteral("SELECT * FROM [CUSTOM_CLIENTES_2015]"),
                           QString(),
                           3306,
                           QString(),
                           QString(),
                           QString(),
                           QStringLiteral("Id\r\nEmail\r\n")};
    const RecordSet maillists(fields, {row});
    const MailListRow list = MailListRow::fromRecord(maillists);
    EXPECT_EQ(list.ListName, QStringLiteral("Clientes 2015"));
    EXPECT_EQ(list.ServerPort, 3306);
    EXPECT_EQ(ListSource::open(list, context()).recordCount(), 2);
}

// On the own-database road only the user table is listed. Through the SQLite3 ODBC driver other
// tables may appear, such as sqlite_sequence, which AUTOINCREMENT creates, so only containment is
// checked.
TEST_F(OwnDatabaseTest, TableNamesOfTheFileAndOfAnOdbcSource)
{
    makeDatabase(path(QStringLiteral("DB.sqlite")), 1);
    EXPECT_EQ(
        ListSource::tableNames(
            list(QStringLiteral("MS Access"), QStringLiteral("Provider=SQLite;Data Source=DB.sqlite;"), QString()),
            context()),
        QStringList{"CUSTOM_CLIENTES_2015"});
    // The ODBC driver decides what it lists (the SQLite one also shows sqlite_sequence).
    EXPECT_TRUE(ListSource::tableNames(
                    list(QStringLiteral("..."),
                         QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(path(QStringLiteral("DB.sqlite"))),
                         QString()),
                    context())
                    .contains(QStringLiteral("CUSTOM_CLIENTES_2015")));
}

// The DELETE must throw SourceError, and the following SELECT still finds 2 rows, which shows
// nothing was deleted.
TEST_F(OwnDatabaseTest, TheListsSelectCannotWriteNorCreateTheDatabase)
{
    makeDatabase(path(QStringLiteral("DB.sqlite")), 2);
    const QString connection = QStringLiteral("Provider=SQLite;Data Source=DB.sqlite;");
    EXPECT_THROW(ListSource::open(
                     list(QStringLiteral("MS Access"), connection, QStringLiteral("DELETE FROM CUSTOM_CLIENTES_2015")),
                     SourceContext{{}, m_dir.path(), {}, false, 5}),
                 SourceError);
    RecordSet rows = ListSource::open(list(QStringLiteral("MS Access"),
                                           connection,
                                           QStringLiteral("SELECT * FROM CUSTOM_CLIENTES_2015"),
                                           QStringLiteral("Email")),
                                      context());
    EXPECT_EQ(rows.recordCount(), 2);

    // An empty data folder holds no DB.sqlite, so the same relative connection string now points
    // at a missing file.
    QDir().mkpath(path(QStringLiteral("otra")));
    SourceContext elsewhere = context();
    elsewhere.dataFolder = path(QStringLiteral("otra"));
    EXPECT_THROW(ListSource::open(list(QStringLiteral("MS Access"),
                                       connection,
                                       QStringLiteral("SELECT * FROM CUSTOM_CLIENTES_2015"),
                                       QStringLiteral("Email")),
                                  elsewhere),
                 SourceError);
    // Opening a missing own-database file must neither succeed nor leave an empty SQLite file
    // behind.
    EXPECT_FALSE(QFile::exists(path(QStringLiteral("otra/DB.sqlite"))));
}

class OdbcSourceTest : public SourcesTest
{
};

// With DRIVER={SQLite3}, the "..." kind goes the ODBC road and the string reaches the driver as
// is. Of rows 0..4, Años >= 3 keeps i=3 and 4, whose names are the first two of the cycle.
TEST_F(OdbcSourceTest, AnyOdbcStringIsUsedAsItStands)
{
    makeDatabase(path(QStringLiteral("fuente.sqlite")), 5);
    const QString odbc = QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(path(QStringLiteral("fuente.sqlite")));
    RecordSet rows = ListSource::open(
        list(QStringLiteral("..."),
             odbc,
             QStringLiteral("SELECT Email, Nombre FROM CUSTOM_CLIENTES_2015 WHERE [Años] >= 3 ORDER BY [Años]"),
             QStringLiteral("Email")),
        context());
    EXPECT_EQ(fieldNames(rows), (QStringList{"Email", "Nombre"}));
    EXPECT_EQ(column(rows, QStringLiteral("Email")), (QStringList{"c3@example.org", "c4@example.org"}));
    EXPECT_EQ(column(rows, QStringLiteral("Nombre")), (QStringList{"Ana Muñoz", "Bo Ståhl"}));

    RecordSet one = ListSource::open(list(QStringLiteral("..."),
                                          odbc,
                                          QStringLiteral("SELECT * FROM CUSTOM_CLIENTES_2015 WHERE Id = 1"),
                                          QStringLiteral("Email")),
                                     context());
    EXPECT_EQ(one.recordCount(), 1);
}

// FAIL() runs only if open returns, so the test requires a throw. The unregistered-driver message
// must contain "no está registrado". A missing table, an empty connection string and an Oracle
// provider string must each throw SourceError too.
TEST_F(OdbcSourceTest, UnknownDriverAndBadSelectGiveClearErrors)
{
    makeDatabase(path(QStringLiteral("fuente.sqlite")), 1);
    try {
        ListSource::open(list(QStringLiteral("..."),
                              QStringLiteral("DRIVER={No Such Driver};Database=x"),
                              QStringLiteral("SELECT 1"),
                              QString()),
                         SourceContext{{}, m_dir.path(), {}, false, 5});
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("no está registrado"))) << e.message().toStdString();
    }
    const QString odbc = QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(path(QStringLiteral("fuente.sqlite")));
    EXPECT_THROW(ListSource::open(list(QStringLiteral("..."), odbc, QStringLiteral("SELECT * FROM Nada"), QString()),
                                  SourceContext{{}, m_dir.path(), {}, false, 5}),
                 SourceError);
    EXPECT_THROW(ListSource::open(list(QStringLiteral("..."), QString(), QStringLiteral("SELECT 1"), QString()),
                                  SourceContext{{}, m_dir.path(), {}, false, 5}),
                 SourceError);
    EXPECT_THROW(ListSource::open(list(QStringLiteral("..."),
                                       QStringLiteral("Provider=OraOLEDB.Oracle;Data Source=x"),
                                       QStringLiteral("SELECT 1"),
                                       QString()),
                                  SourceContext{{}, m_dir.path(), {}, false, 5}),
                 SourceError);
}

// stored is the connection string as saved in the list, and odbc is the exact FreeTDS string
// expected from it.
struct SqlServerCase
{
    const char* name;
    const char* stored;
    const char* odbc;
};

class SqlServerStringTest : public ::testing::TestWithParam<SqlServerCase>
{
};

// Keys map Data Source/Server to SERVER, Initial Catalog/Database to DATABASE, User ID/UID to UID
// and Password/PWD to PWD. They are written in a fixed order, followed by TDS_Version=7.4 and
// ClientCharset=UTF-8. Provider and Persist Security Info are not copied.
TEST_P(SqlServerStringTest, StoredStringBecomesAFreeTdsString)
{
    EXPECT_EQ(OdbcSource::sqlServerString(ConnectionString::parse(QString::fromUtf8(GetParam().stored))),
              QString::fromUtf8(GetParam().odbc));
}

// PORT comes from ",port" in the server or defaults to 1433, except for a named instance such as
// "h\SQLEXPRESS", which gets none. "." becomes 127.0.0.1. An unquoted password ends at its first
// ";", so "a;b}c" gives PWD=a. A quoted one is kept whole and braced, with "}" doubled.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    SqlServerStringTest,
    ::testing::Values(
        SqlServerCase{"dataLinkDialog",
                      "Provider=SQLOLEDB.1;Password=pw;Persist Security Info=True;User ID=sa;Initial Catalog=Ventas;"
                      "Data Source=127.0.0.1",
                      "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1433;DATABASE=Ventas;UID=sa;PWD=pw;TDS_Version=7.4;"
                      "ClientCharset=UTF-8"},
        SqlServerCase{"portAfterComma",
                      "Provider=SQLOLEDB;Data Source=db.local,14330;User ID=u;Password=a;b}c",
                      "DRIVER={FreeTDS};SERVER=db.local;PORT=14330;UID=u;PWD=a;TDS_Version=7.4;ClientCharset=UTF-8"},
        SqlServerCase{"quotedPassword",
                      "Provider=SQLOLEDB;Data Source=h;User ID=u;Password=\"a;b}c\"",
                      "DRIVER={FreeTDS};SERVER=h;PORT=1433;UID=u;PWD={a;b}}c};TDS_Version=7.4;ClientCharset=UTF-8"},
        SqlServerCase{"namedInstance",
                      "Provider=SQLNCLI11;Server=h\\SQLEXPRESS;Database=Db;UID=u;PWD=p",
                      "DRIVER={FreeTDS};SERVER=h\\SQLEXPRESS;DATABASE=Db;UID=u;PWD=p;TDS_Version=7.4;"
                      "ClientCharset=UTF-8"},
        SqlServerCase{"localDot",
                      "Provider=SQLOLEDB.1;Data Source=.;Initial Catalog=Db;User ID=u;Password=p",
                      "DRIVER={FreeTDS};SERVER=127.0.0.1;PORT=1433;DATABASE=Db;UID=u;PWD=p;TDS_Version=7.4;"
                      "ClientCharset=UTF-8"}),
    [](const auto& info) { return std::string(info.param.name); });

// Both the SSPI form and Trusted_Connection=yes must throw, with a message mentioning "integrada",
// rather than produce a FreeTDS string.
TEST(SqlServerSourceTest, IntegratedSecurityIsRefusedClearly)
{
    for (const char* stored : {"Provider=SQLOLEDB.1;Integrated Security=SSPI;Persist Security Info=False;Data Source=h",
                               "Provider=SQLNCLI11;Server=h;Trusted_Connection=yes"}) {
        try {
            OdbcSource::sqlServerString(ConnectionString::parse(QString::fromUtf8(stored)));
            FAIL() << stored;
        } catch (const SourceError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("integrada"))) << e.message().toStdString();
        }
    }
}

TEST_F(OdbcSourceTest, SqlServerThatDoesNotAnswerGivesAConnectErrorWithoutThePassword)
{
    // A port that is certainly closed: taken, then released.
    QTcpServer probe;
    // Port 0 lets the system pick a free port. Closing the server right away leaves a port number
    // with nothing listening on it.
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const quint16 port = probe.serverPort();
    probe.close();
    MailListRow row = list(QStringLiteral("MS SQL Server"),
                           QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;User ID=sa;"
                                          "Password=Secreto-123;Initial Catalog=Ventas;Data Source=127.0.0.1,%1")
                               .arg(port),
                           QStringLiteral("SELECT * FROM [Clientes]"),
                           QStringLiteral("Email"));
    // The "MS SQL Server" kind must choose the SqlServer road before connecting is tried. The
    // message must then report the failed connection without echoing the password from the
    // connection string.
    EXPECT_EQ(ListSource::roadOf(row), ListSource::Road::SqlServer);
    try {
        ListSource::open(row, context());
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("No se puede conectar con SQL Server")))
            << e.message().toStdString();
        EXPECT_FALSE(e.message().contains(QStringLiteral("Secreto-123")));
    }
}

// One list kind, its connection string, and the road roadOf must pick for them.
struct RoadCase
{
    const char* dbType;
    const char* connection;
    ListSource::Road road;
};

class RoadTest : public ::testing::TestWithParam<RoadCase>
{
};

// Only DBType and DBConnectionString are set, and the other fields keep their defaults.
TEST_P(RoadTest, KindAndConnectionStringChooseTheRoad)
{
    MailListRow row;
    row.DBType = QString::fromUtf8(GetParam().dbType);
    row.DBConnectionString = QString::fromUtf8(GetParam().connection);
    EXPECT_EQ(ListSource::roadOf(row), GetParam().road);
}

// Under "MS Access", an ACE or Jet provider gives Access, but Provider=SQLite or a Data Source
// naming DB.sqlite gives OwnDatabase, even with a Jet provider. "..." with a DSN or MSDASQL gives
// Odbc. MySQL and MS Outlook choose by kind alone, with empty strings.
INSTANTIATE_TEST_SUITE_P(
    Strings,
    RoadTest,
    ::testing::Values(
        RoadCase{"MS Access",
                 "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/d/A.ACCDB;Persist Security Info=False",
                 ListSource::Road::Access},
        RoadCase{"MS Access",
                 "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/a.mdb;Persist Security Info=False",
                 ListSource::Road::Access},
        RoadCase{"MS Access", "Provider=SQLite;Data Source=/data/DB.sqlite;", ListSource::Road::OwnDatabase},
        RoadCase{
            "MS Access", "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/data/DB.sqlite", ListSource::Road::OwnDatabase},
        RoadCase{"MS Excel",
                 "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=/d/b.xlsx;Extended Properties=\"Excel 12.0;HDR=YES\"",
                 ListSource::Road::Excel},
        RoadCase{"MS Excel",
                 "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=/d/b.xls;Extended Properties=\"Excel 8.0;HDR=YES\"",
                 ListSource::Road::Excel},
        RoadCase{"MS SQL Server", "Provider=SQLOLEDB.1;Persist Security Info=False;", ListSource::Road::SqlServer},
        RoadCase{"...", "DSN=Clientes", ListSource::Road::Odbc},
        RoadCase{"...", "Provider=MSDASQL.1;Data Source=Clientes", ListSource::Road::Odbc},
        RoadCase{"MySQL", "", ListSource::Road::MySql},
        RoadCase{"MS Outlook", "", ListSource::Road::Contacts}),
    caseNamesBy<&RoadCase::dbType>());
} // namespace

namespace
{
// Adds nothing to SourcesTest; it only groups the threaded test.
class ThreadedOpenTest : public SourcesTest
{
};

// The sending threads and the main window read lists at the same time, each in its own thread.
TEST_F(ThreadedOpenTest, ListsOpenAtOnceFromSeveralThreads)
{
    // Three lists on three roads share one data folder: the own database, ODBC over the same
    // SQLite file, and an Access file copied from a fixture. Their expected counts are 30, 30 and
    // 4.
    makeDatabase(path(QStringLiteral("DB.sqlite")), 30);
    copyAccessFixture(QStringLiteral("nwind.mdb"));
    const QList<MailListRow> lists{
        list(QStringLiteral("MS Access"),
             QStringLiteral("Provider=SQLite;Data Source=DB.sqlite;"),
             QStringLiteral("SELECT * FROM CUSTOM_CLIENTES_2015"),
             QStringLiteral("Email")),
        list(QStringLiteral("..."),
             QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(path(QStringLiteral("DB.sqlite"))),
             QStringLiteral("SELECT * FROM CUSTOM_CLIENTES_2015"),
             QStringLiteral("Email")),
        list(QStringLiteral("MS Access"),
             accessString(QStringLiteral("nwind.mdb")),
             QStringLiteral("SELECT * FROM [Customers] WHERE CustomerID < 'B'"),
             QStringLiteral("ContactName")),
    };
    const QList<int> expected{30, 30, 4};
    std::vector<std::thread> threads;
    std::atomic<int> failures{0};
    const SourceContext c = context();
    // Six threads run five rounds each. Index (t+round)%3 means that in every round each list is
    // opened by exactly two threads at once.
    for (int t = 0; t < 6; ++t) {
        // lists, expected, c and failures are captured by reference and shared, and only failures
        // is written, through its atomic increments. t is copied so each thread keeps its own
        // number.
        threads.emplace_back([&, t] {
            for (int round = 0; round < 5; ++round) {
                const int i = (t + round) % lists.size();
                try {
                    if (ListSource::open(lists.at(i), c).recordCount() != expected.at(i)) {
                        ++failures;
                    }
                } catch (const std::exception&) {
                    ++failures;
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(failures.load(), 0);
}
} // namespace
