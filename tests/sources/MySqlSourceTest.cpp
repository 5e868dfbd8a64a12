/*
 * Tests reading mail lists from a MariaDB server whose port, user and password come from files the
 * fixture leaves in the state directory. MySqlSourceTest points a list at the corvane_lists
 * database, opens it through ListSource::open and turns each SourceError into its message.
 * ServerSession opens the test's own QMYSQL connection into corvane_scratch to create tables and
 * functions and to watch the server's process list. The parameter cases check
 * MySqlSource::parameterLines without a server. Together they cover Unicode data, empty and
 * one-row tables, the Database line, secret-store passwords, connection and query errors,
 * read-only sessions, and queries killed on deadline or cancel.
 */
#include "platform/sources/MySqlSource.h"

#include "SourcesTestSupport.h"
#include "platform/secrets/SecretStore.h"
#include "platform/sources/SourceError.h"
#include "tests/common/TestPaths.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTcpServer>
#include <QThread>
#include <QUuid>

namespace
{
// The fixture file's contents, trimmed of surrounding whitespace. An empty string when the file
// cannot be opened, which SetUp takes to mean the server is not there.
QString stateValue(const char* name)
{
    QFile f(testpaths::stateDir() + QStringLiteral("/mariadb/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

class MySqlSourceTest : public SourcesTest
{
protected:
    MailListRow m_list;

    void SetUp() override
    {
        // Stops each test with a plain message when the port file is missing or empty, instead of
        // failing on a connection error.
        ASSERT_FALSE(stateValue("port").isEmpty()) << "the mariadb fixture is not running";
        // Ordered by Id, so the row positions the tests check are fixed. The server fields below
        // replace an empty connection string.
        m_list = list(QStringLiteral("MySQL"),
                      QString(),
                      QStringLiteral("SELECT * FROM `clientes` ORDER BY Id"),
                      QStringLiteral("Email"));
        m_list.ServerName = QStringLiteral("127.0.0.1");
        m_list.ServerPort = stateValue("port").toInt();
        m_list.UserName = stateValue("user");
        m_list.Pass = stateValue("password");
        m_list.DBName = QStringLiteral("corvane_lists");
    }

    // An empty MySqlLines is the "every" case of the parameter test: all lines are sent, Database
    // included.
    RecordSet open(MySqlLines lines = {})
    {
        SourceContext c = context();
        c.mysqlLines = lines;
        return ListSource::open(m_list, c);
    }

    QString errorOf(MySqlLines lines = {})
    {
        try {
            open(lines);
        } catch (const SourceError& e) {
            return e.message();
        }
        return QString();
    }
};

TEST_F(MySqlSourceTest, ReadsEveryRowWithNonAsciiNamesAndValues)
{
    RecordSet rows = open();
    // Field names come back in table order and keep their non-ASCII characters.
    EXPECT_EQ(fieldNames(rows), (QStringList{"Id", "Email", "Nombre", "Dirección postal", "Alta", "Saldo"}));
    EXPECT_EQ(rows.recordCount(), 4);
    EXPECT_EQ(column(rows, QStringLiteral("Nombre")), (QStringList{"Ana Muñoz", "Bo Ståhl", "陈伟", "Sin correo"}));
    EXPECT_EQ(column(rows, QStringLiteral("Dirección postal")),
              (QStringList{"Calle Mayor 1", "Storgatan 2", "北京路 3", ""}));
    // The fourth row, "Sin correo", has no Email and reads as an empty string.
    EXPECT_EQ(column(rows, QStringLiteral("Email")).last(), QString());
    // The first value has a time of day and keeps it, the second shows only the date, and the last
    // two read as empty strings.
    EXPECT_EQ(column(rows, QStringLiteral("Alta")), (QStringList{"01/03/2015 10:30:00", "15/01/2016", "", ""}));
    // Record numbers start at 1: record 3 is the third row, 陈伟, whose Email is chen@.
    rows.setRecNo(3);
    EXPECT_EQ(rows.recNo(), 3);
    EXPECT_EQ(rows.text(QStringLiteral("Email")), QStringLiteral("chen@example.org"));
}

TEST_F(MySqlSourceTest, WhereOrderByTableWithABlankNoRowAndOneRow)
{
    // Saldo >= 0 keeps two of the four rows, and DESC puts ana before bo.
    m_list.SQLText = QStringLiteral("SELECT Email FROM clientes WHERE Saldo >= 0 ORDER BY Saldo DESC");
    EXPECT_EQ(column(open(), QStringLiteral("Email")), (QStringList{"ana@example.org", "bo@example.org"}));

    // Backticks quote a table name with a space. EmailField must name a column the SELECT returns,
    // here Owner Email.
    m_list.SQLText = QStringLiteral("SELECT * FROM `Asset Items`");
    m_list.EmailField = QStringLiteral("Owner Email");
    RecordSet one = open();
    EXPECT_EQ(one.recordCount(), 1);
    EXPECT_EQ(one.text(QStringLiteral("Owner Email")), QStringLiteral("one@example.org"));

    // An empty table opens without error and is at eof from the start.
    m_list.SQLText = QStringLiteral("SELECT * FROM vacia");
    m_list.EmailField = QStringLiteral("Email");
    RecordSet none = open();
    EXPECT_EQ(none.recordCount(), 0);
    EXPECT_TRUE(none.eof());
}

struct ParameterCase
{
    const char* name;
    MySqlLines lines;
    const char* expected;
};

// gtest prints a parameter through PrintTo, so a failing case shows its name rather than the
// struct's bytes.
void PrintTo(const ParameterCase& c, std::ostream* os)
{
    *os << c.name;
}

class MySqlParameterTest : public ::testing::TestWithParam<ParameterCase>
{
};

// parameterLines is a pure function of the row and the options. The lines are joined with '|' so
// one comparison checks their order and content. The Password value is expected back unchanged.
TEST_P(MySqlParameterTest, TheOptionsChooseTheLines)
{
    MailListRow row;
    row.ServerName = QStringLiteral("db.example.org");
    row.ServerPort = 3307;
    row.UserName = QStringLiteral("lector");
    row.Pass = QStringLiteral("@kr:0123456789abcdef");
    row.DBName = QStringLiteral("listas");
    EXPECT_EQ(MySqlSource::parameterLines(row, GetParam().lines).join(QLatin1Char('|')),
              QString::fromUtf8(GetParam().expected));
}

// Every reader sends the port; the editor's server boxes and recipients page leave out Database.
INSTANTIATE_TEST_SUITE_P(
    Options,
    MySqlParameterTest,
    ::testing::Values(ParameterCase{"every",
                                    {},
                                    "DriverID=MySQL|Server=db.example.org|Database=listas|User_Name=lector|"
                                    "Password=@kr:0123456789abcdef|Port=3307"},
                      ParameterCase{"withoutDatabase",
                                    {false},
                                    "DriverID=MySQL|Server=db.example.org|User_Name=lector|"
                                    "Password=@kr:0123456789abcdef|Port=3307"}),
    [](const ::testing::TestParamInfo<ParameterCase>& info) { return std::string(info.param.name); });

TEST_F(MySqlSourceTest, ReadersWithoutADatabaseLineNeedQualifiedNames)
{
    // Without the Database line the server has no default database, so the unqualified `clientes`
    // fails with the server's own text. Qualifying the name with corvane_lists works with and
    // without the line.
    const MySqlLines withoutDatabase{false};
    EXPECT_TRUE(errorOf(withoutDatabase).contains(QStringLiteral("No database selected")))
        << errorOf(withoutDatabase).toStdString();
    m_list.SQLText = QStringLiteral("SELECT * FROM corvane_lists.clientes");
    EXPECT_EQ(open(withoutDatabase).recordCount(), 4);
    EXPECT_EQ(open().recordCount(), 4);
}

TEST_F(MySqlSourceTest, TablesOfTheDatabaseAndDatabasesOfTheServer)
{
    // Sorted because the comparison does not rely on the order in which tableNames returns the
    // tables.
    QStringList tables = ListSource::tableNames(m_list, context());
    tables.sort();
    EXPECT_EQ(tables, (QStringList{"Asset Items", "clientes", "vacia"}));
    EXPECT_TRUE(MySqlSource::catalogNames(MySqlSource::parameterLines(m_list, MySqlLines{false}), 5)
                    .contains(QStringLiteral("corvane_lists")));
}

TEST_F(MySqlSourceTest, PasswordComesFromTheSecretStore)
{
    // The temporary directory serves as XDG_CONFIG_HOME while the File backend is in use. Both are
    // restored at the end.
    QTemporaryDir config;
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(config.path()));
    SecretStore::setBackend(SecretStore::Backend::File);
    const QString reference = SecretStore::put(m_list.Pass);
    // put returns a reference, not the password itself. Storing it in Pass makes open resolve the
    // password through the store.
    EXPECT_NE(reference, m_list.Pass);
    m_list.Pass = reference;
    EXPECT_EQ(open().recordCount(), 4);
    SecretStore::remove(reference);
    EXPECT_FALSE(errorOf().isEmpty()); // a reference that resolves to nothing opens nothing
    SecretStore::setBackend(SecretStore::Backend::Auto);
    qputenv("XDG_CONFIG_HOME", oldConfig);
}

TEST_F(MySqlSourceTest, WrongPasswordUnreachableServerAndBadSelect)
{
    const QString good = m_list.Pass;
    // The server's "Access denied" must reach the message, but the wrong password's text must not.
    m_list.Pass = QStringLiteral("mala-clave-123");
    QString error = errorOf();
    EXPECT_TRUE(error.contains(QStringLiteral("Access denied"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("mala-clave-123")));
    m_list.Pass = good;

    // Listening on port 0 takes a free port, and closing it leaves a local port that nothing
    // listens on, so the connection attempt is refused.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    const int closedPort = probe.serverPort();
    probe.close();
    const int goodPort = m_list.ServerPort;
    m_list.ServerPort = closedPort;
    error = errorOf();
    EXPECT_TRUE(error.contains(QStringLiteral("No se puede conectar con el servidor MySQL 127.0.0.1")))
        << error.toStdString();
    m_list.ServerPort = goodPort;

    // An unknown table: the server's error names it, and the message starts with the list's name.
    m_list.SQLText = QStringLiteral("SELECT * FROM no_existe");
    error = errorOf();
    EXPECT_TRUE(error.contains(QStringLiteral("no_existe"))) << error.toStdString();
    EXPECT_TRUE(error.startsWith(QStringLiteral("Lista \"Prueba\""))) << error.toStdString();

    m_list.SQLText = QStringLiteral("SELECT * FROM clientes");
    // EmailField names a column the SELECT does not return, and the message quotes that name.
    m_list.EmailField = QStringLiteral("Correo");
    EXPECT_TRUE(errorOf().contains(QStringLiteral("\"Correo\"")));
}
// A direct connection of the test's own to the server, as the lists' user.
class ServerSession
{
public:
    // A UUID names the connection so several sessions can coexist. Failures are EXPECTs, so a
    // failed open still lets the test go on and report its own checks.
    explicit ServerSession(const MailListRow& list)
        : m_name(QUuid::createUuid().toString())
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), m_name);
        db.setHostName(list.ServerName);
        db.setPort(list.ServerPort);
        db.setUserName(list.UserName);
        db.setPassword(list.Pass);
        db.setDatabaseName(QStringLiteral("corvane_scratch"));
        EXPECT_TRUE(db.open()) << db.lastError().text().toStdString();
    }
    // database(name, false) fetches the connection without reopening it. It must be closed before
    // the name is removed.
    ~ServerSession()
    {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // The first column of the first row, or an invalid QVariant when there is none, as with CREATE
    // or DROP.
    QVariant scalar(const QString& sql)
    {
        QSqlQuery q(QSqlDatabase::database(m_name, false));
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }

private:
    QString m_name;
};

// Neither the statement nor a stored function it calls may write: the text is checked first, and
// the server runs the SELECT in a read-only session.
TEST_F(MySqlSourceTest, StoredListCannotWrite)
{
    // DELETE is refused by the text check before anything reaches the server.
    m_list.SQLText = QStringLiteral("DELETE FROM clientes");
    EXPECT_TRUE(errorOf().contains(QStringLiteral("Solo una consulta de lectura"))) << errorOf().toStdString();
    m_list.SQLText = QStringLiteral("SELECT * FROM clientes");
    EXPECT_EQ(open().recordCount(), 4);

    // Twelve hex characters of a UUID keep the table and function names apart when tests run at
    // once.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
    ServerSession session(m_list);
    session.scalar(QStringLiteral("CREATE TABLE log_%1 (n INT)").arg(tag));
    // A stored function declared MODIFIES SQL DATA that inserts a row. "SELECT write_...()" passes
    // the text check, so only the server's read-only session can stop the insert.
    session.scalar(QStringLiteral("CREATE FUNCTION write_%1() RETURNS INT MODIFIES SQL DATA "
                                  "BEGIN INSERT INTO log_%1 VALUES (1); RETURN 1; END")
                       .arg(tag));
    m_list.DBName = QStringLiteral("corvane_scratch");
    m_list.SQLText = QStringLiteral("SELECT write_%1() AS Email").arg(tag);
    const QString error = errorOf();
    // The server's read-only error comes back, and the log table is still empty, so the function's
    // INSERT did not take effect.
    EXPECT_TRUE(error.contains(QStringLiteral("READ ONLY"), Qt::CaseInsensitive)) << error.toStdString();
    EXPECT_EQ(session.scalar(QStringLiteral("SELECT COUNT(*) FROM log_%1").arg(tag)).toInt(), 0);
    session.scalar(QStringLiteral("DROP FUNCTION write_%1").arg(tag));
    session.scalar(QStringLiteral("DROP TABLE log_%1").arg(tag));
}

// The deadline and the caller's cancel hold for a MySQL list too, and the server's query is
// killed, not left running.
TEST_F(MySqlSourceTest, DeadlineAndCancelStopTheServersQuery)
{
    // The tag is put into the SELECT's text so that the process list can find this query
    // afterwards.
    const QString tag = QUuid::createUuid().toString(QUuid::Id128);
    // SLEEP(600) runs far past the 1 s deadline, and later far past the point where cancel is
    // asked.
    m_list.SQLText = QStringLiteral("SELECT SLEEP(600) AS Email, '%1' AS Marca").arg(tag);
    SourceContext c = context();
    c.queryLimits.seconds = 1;
    QString error;
    try {
        ListSource::open(m_list, c);
    } catch (const SourceError& e) {
        error = e.message();
    }
    EXPECT_TRUE(error.contains(QStringLiteral("tardó más de 1 segundos"))) << error.toStdString();

    c.queryLimits.seconds = 600;
    // The deadline is raised to 600 s, so only the always-true cancel can end the second run
    // early.
    c.queryLimits.cancelled = [] { return true; };
    error.clear();
    try {
        ListSource::open(m_list, c);
    } catch (const SourceError& e) {
        error = e.message();
    }
    EXPECT_TRUE(error.contains(QStringLiteral("Se canceló"))) << error.toStdString();

    ServerSession session(m_list);
    // arg replaces %1 with the tag and leaves the % wildcards, giving LIKE '%<tag>%'. The
    // session's own connection is excluded, since its INFO holds the tag too.
    const QString running = QStringLiteral("SELECT COUNT(*) FROM information_schema.PROCESSLIST WHERE INFO LIKE "
                                           "'%%1%' AND ID <> CONNECTION_ID()")
                                .arg(tag);
    QElapsedTimer clock;
    clock.start();
    // Polls every 100 ms for up to 60 s, because a killed query can stay in the process list for a
    // while.
    while (session.scalar(running).toInt() > 0 && clock.elapsed() < 60000) {
        QThread::msleep(100);
    }
    EXPECT_EQ(session.scalar(running).toInt(), 0);
}
} // namespace
