/*
 * Checks Connection on the SQLite file DbFixture prepares in its temporary folder: how it opens
 * and fails to open from a connection string, how statements and bound parameters run, how
 * declared column types map to RecordSet field types and text, and what stays usable after
 * closing. Most tests write through m_db and read back through scalar or query on the same
 * connection; the open tests make a second Connection on the same file or on a copy.
 */
#include "platform/db/DbError.h"
#include "tests/foundation/DbFixture.h"

#include <QDateTime>
#include <QDir>
#include <QSqlQuery>

using ConnectionTest = DbFixture;

// The fixture has already opened m_db; WAL and the busy timeout let other connections read during
// a write and wait for a write lock instead of failing at once.
TEST_F(ConnectionTest, OpensTheFileInWalModeWithJetConnectionString)
{
    EXPECT_TRUE(m_db.isOpen());
    EXPECT_EQ(m_db.databasePath(), QFileInfo(m_path).absoluteFilePath());
    EXPECT_EQ(m_db.scalar(QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
    EXPECT_EQ(m_db.scalar(QStringLiteral("PRAGMA busy_timeout")).toInt(), Connection::busyTimeoutMs);
    // NORMAL: a commit waits for the write-ahead log, not for the disk.
    EXPECT_EQ(m_db.scalar(QStringLiteral("PRAGMA synchronous")).toInt(), 1);
    // The Qt connection is usable too, with the same functions registered.
    QSqlQuery q(m_db.database());
    // STR works on the Qt handle too; a non-negative number gets a leading blank, so 5 reads back
    // as ' 5'.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT STR(5)")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral(" 5"));
}

TEST_F(ConnectionTest, RelativeDataSourceIsTakenFromTheCurrentFolder)
{
    const QString saved = QDir::currentPath();
    // The relative path is resolved when open runs, so the folder must be current then;
    // EXPECT_NO_THROW carries on after a failure, so the old folder is always restored.
    QDir::setCurrent(m_dir.path());
    Connection other;
    EXPECT_NO_THROW(other.open(QStringLiteral("Provider=SQLite;Data Source=DB.sqlite")));
    QDir::setCurrent(saved);
    EXPECT_EQ(other.databasePath(), QFileInfo(m_path).absoluteFilePath());
    // The one SETTINGS row shows it is the fixture's own file.
    EXPECT_EQ(other.scalar(QStringLiteral("SELECT COUNT(*) FROM SETTINGS")).toInt(), 1);
}

TEST_F(ConnectionTest, PathsWithUriCharactersOpenTheNamedFile)
{
    // A blank, '#', '?', '%20' and a non-ASCII letter: if the path went into a file URI unescaped,
    // '#' or '?' would cut it short and %20 would become a blank, naming another file.
    const QString odd = m_dir.filePath(QStringLiteral("a b#c?d%20é.sqlite"));
    ASSERT_TRUE(QFile::copy(m_path, odd));
    Connection other;
    other.open(QStringLiteral("Provider=SQLite;Data Source=\"%1\"").arg(odd));
    EXPECT_EQ(other.databasePath(), odd);
    other.execute(QStringLiteral("UPDATE SETTINGS SET CC = 'odd'"));
    // The change reaches only the copy, and no third file appears.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT CC FROM SETTINGS")).toString(), QString());
    EXPECT_EQ(QDir(m_dir.path()).entryList({QStringLiteral("*.sqlite")}, QDir::Files).size(), 2);
}

TEST_F(ConnectionTest, EachConnectionHasItsOwnQtName)
{
    Connection a;
    Connection b;
    // Qt keeps connections by name, so two Connections with one name would share or replace a
    // single handle.
    EXPECT_NE(a.connectionName(), b.connectionName());
    EXPECT_NE(a.connectionName(), m_db.connectionName());
}

struct OpenFailure
{
    const char* name;
    // Builds the connection string inside the temporary folder.
    QString (*connectionString)(const QString& dir);
    const char* messagePart;
};

void PrintTo(const OpenFailure& c, std::ostream* os)
{
    *os << c.name;
}

class ConnectionOpenFailure : public DbFixture, public ::testing::WithParamInterface<OpenFailure>
{
};

TEST_P(ConnectionOpenFailure, GivesAClearErrorAndCreatesNothing)
{
    const OpenFailure& p = GetParam();
    QFile garbage(m_dir.filePath(QStringLiteral("corrupt.sqlite")));
    ASSERT_TRUE(garbage.open(QIODevice::WriteOnly));
    // A file of 8192 'x' bytes that is not a database, and a folder with a database name, for the
    // Corrupt and Folder cases.
    garbage.write(QByteArray(8192, 'x'));
    garbage.close();
    QDir().mkpath(m_dir.filePath(QStringLiteral("folder.sqlite")));

    Connection c;
    try {
        c.open(p.connectionString(m_dir.path()));
        // Reached only if open returned normally.
        FAIL() << "opened " << qPrintable(p.connectionString(m_dir.path()));
    } catch (const DbError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(p.messagePart), Qt::CaseInsensitive))
            << qPrintable(e.message());
    }
    EXPECT_FALSE(c.isOpen());
    // Opening a missing file must not create it.
    EXPECT_FALSE(QFile::exists(m_dir.filePath(QStringLiteral("missing.sqlite"))));
    // The garbage is left as it was.
    EXPECT_EQ(QFileInfo(m_dir.filePath(QStringLiteral("corrupt.sqlite"))).size(), 8192);
}

// With the same provider, a .sqlite path reaches the file check while a .mdb path is refused as an
// unsupported provider; an empty string and one of only blanks and semicolons give the same
// message, and a string without Data Source names that key.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ConnectionOpenFailure,
    ::testing::Values(
        OpenFailure{"Missing",
                    [](const QString& d) {
                        return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1/missing.sqlite").arg(d);
                    },
                    "No se encuentra el archivo de base de datos"},
        OpenFailure{"Empty", [](const QString&) { return QString(); }, "vacía"},
        OpenFailure{"OnlySemicolons", [](const QString&) { return QStringLiteral(" ; ;"); }, "vacía"},
        OpenFailure{
            "Corrupt",
            [](const QString& d) { return QStringLiteral("Provider=SQLite;Data Source=%1/corrupt.sqlite").arg(d); },
            "not a database"},
        OpenFailure{"Folder",
                    [](const QString& d) { return QStringLiteral("Data Source=%1/folder.sqlite").arg(d); },
                    "No es un archivo de base de datos"},
        OpenFailure{"NoDataSource", [](const QString&) { return QStringLiteral("Provider=SQLite;"); }, "Data Source"},
        OpenFailure{"AccessFile",
                    [](const QString& d) {
                        return QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1/DB.mdb").arg(d);
                    },
                    "Proveedor no admitido: Microsoft.Jet.OLEDB.4.0"},
        OpenFailure{"Odbc", [](const QString&) { return QStringLiteral("DSN=lists;UID=x"); }, "Proveedor no admitido"}),
    [](const ::testing::TestParamInfo<OpenFailure>& info) { return std::string(info.param.name); });

TEST_F(ConnectionTest, ColonsInTheTextAreNeverPlaceholders)
{
    // An upgrade statement may hold ':' as plain text; nothing may parse it.
    EXPECT_EQ(m_db.execute(QStringLiteral("UPDATE SETTINGS SET CC = 'a:b :c ::d 10:30';")), 1);
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT CC FROM SETTINGS")).toString(), QStringLiteral("a:b :c ::d 10:30"));
    // A comment with a colon, a line break before the statement.
    EXPECT_EQ(
        m_db.execute(QStringLiteral("\r\n-- note: time 10:30\r\nUPDATE SETTINGS SET BCC = ':x' -- end: here\r\n;")), 1);
    // The leading comment, the trailing comment and the final ';' still count as one statement.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT BCC FROM SETTINGS")).toString(), QStringLiteral(":x"));
}

TEST_F(ConnectionTest, BoundParametersKeepQuotesPercentAndColonsAsData)
{
    // Quotes, a percent sign, a named placeholder, a question mark and a second statement, all of
    // which must arrive as plain data.
    const QString tricky = QStringLiteral("O'Brien \"x\" 100% _ :name ?; DROP TABLE MAILINGS; --");
    m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Subject) VALUES (?, ?, ?)"),
                 {1, tricky, QStringLiteral("%")});
    // Read back unchanged. Below, '%100\%%' with '\' as escape matches any text containing '100%',
    // which the stored name does, so one row matches.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT CampaignName FROM MAILINGS WHERE ID_MAILINGS = ?"), {1}).toString(),
              tricky);
    // A percent sign bound into LIKE is the caller's pattern, not pasted text.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS WHERE CampaignName LIKE ? ESCAPE '\\'"),
                          {QStringLiteral("%100\\%%")})
                  .toInt(),
              1);
    // Still one row, so the bound DROP TABLE text never ran.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS")).toInt(), 1);
}

TEST_F(ConnectionTest, NamedPlaceholdersOfTheStatisticsQueriesBindByPosition)
{
    // Campaign 7 gets two sends without error and one with; campaign 8 gets one with an error,
    // which the filter must leave out.
    m_db.execute(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogType, Error) VALUES (7, 'MailSend', ?), "
                                "(7, 'MailSend', ?), (7, 'MailSend', ?), (8, 'MailSend', ?)"),
                 {false, true, false, true});
    const QString sql = QStringLiteral("SELECT COUNT(*) AS qvCounter, IIF(Error, 'Fallidos', 'Enviados') As qvError  "
                                       "FROM MAILINGS_LOG \nWHERE ID_MAILINGS = :ID_MAILINGS \nAND  LogType = "
                                       "'MailSend'\nGROUP BY IIF(Error, 'Fallidos', 'Enviados') \nORDER BY "
                                       "IIF(Error, 'Fallidos', 'Enviados') ");
    // The single value binds to :ID_MAILINGS by position. 'Enviados' sorts before 'Fallidos', so
    // the first row counts 2 and the second 1.
    RecordSet rs = m_db.query(sql, {7});
    ASSERT_EQ(rs.recordCount(), 2);
    EXPECT_EQ(rs.text(QStringLiteral("qvError")), QStringLiteral("Enviados"));
    EXPECT_EQ(rs.value(QStringLiteral("qvCounter")).toInt(), 2);
    rs.next();
    EXPECT_EQ(rs.text(QStringLiteral("qvError")), QStringLiteral("Fallidos"));
    EXPECT_EQ(rs.value(QStringLiteral("qvCounter")).toInt(), 1);
}

TEST_F(ConnectionTest, StatementErrorsAreDbErrors)
{
    EXPECT_THROW(m_db.execute(QStringLiteral("UPDATE NOPE SET x = 1")), DbError);
    EXPECT_THROW(m_db.query(QStringLiteral("SELEC * FROM MAILINGS")), DbError);
    // An empty statement is an error, not a no-op.
    EXPECT_THROW(m_db.execute(QStringLiteral("")), DbError);
    // Parameter count must match: no silent nulls, no ignored values.
    EXPECT_THROW(m_db.execute(QStringLiteral("UPDATE SETTINGS SET CC = ?")), DbError);
    EXPECT_THROW(m_db.execute(QStringLiteral("UPDATE SETTINGS SET CC = ?"), {1, 2}), DbError);
    // One statement at a time: a second one is refused and the first does not run.
    EXPECT_THROW(m_db.execute(QStringLiteral("UPDATE SETTINGS SET CC = 'x'; DELETE FROM SETTINGS;")), DbError);
    // CC is still empty, so neither the UPDATE nor the DELETE ran.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM SETTINGS WHERE CC = ''")).toInt(), 1);
}

TEST_F(ConnectionTest, ExecuteCountsChangedRows)
{
    m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, Start) VALUES (1, true), (2, true), (3, false)"));
    // 3, not 2: row 3 already held false, yet SQLite counts every row the UPDATE matched, whatever
    // its old value.
    EXPECT_EQ(m_db.execute(QStringLiteral("UPDATE MAILINGS SET Start = false")), 3);
    // A CREATE changes no rows.
    EXPECT_EQ(m_db.execute(QStringLiteral("CREATE TABLE CUSTOM_X (Email VARCHAR(255))")), 0);
    // Rows 2 and 3.
    EXPECT_EQ(m_db.execute(QStringLiteral("DELETE FROM MAILINGS WHERE ID_MAILINGS > ?"), {1}), 2);
}

TEST_F(ConnectionTest, DeclaredTypesDecideTheFieldTypes)
{
    // Day 4 of month 3, so the day-first text further down reads 04/03/2026.
    const QDateTime when(QDate(2026, 3, 4), QTime(5, 6, 7));
    m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, ModifiedDate, IsPlainText, Start) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 {4, QStringLiteral("Spring"), when, true, false});
    // Stored in SQLite's own date format, so its comparisons and date functions work.
    EXPECT_EQ(
        m_db.scalar(QStringLiteral("SELECT typeof(ModifiedDate) || ':' || ModifiedDate FROM MAILINGS")).toString(),
        QStringLiteral("text:2026-03-04 05:06:07"));
    // Adding a day gives 2026-03-05, which needs that stored date format.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT date(ModifiedDate, '+1 day') FROM MAILINGS")).toString(),
              QStringLiteral("2026-03-05"));

    RecordSet rs = m_db.query(QStringLiteral("SELECT *, ID_MAILINGS * 2 AS Twice, CampaignName || '!' AS Shout, "
                                             "ScheduleStart AS Alias FROM MAILINGS"));
    // Finds a field's type by name in the result's field list.
    const auto typeOf = [&](const char* f) { return rs.fields().at(rs.fieldIndex(QLatin1String(f))).type; };
    EXPECT_EQ(typeOf("ID_MAILINGS"), QMetaType::Int);
    EXPECT_EQ(typeOf("CampaignName"), QMetaType::QString);
    EXPECT_EQ(rs.fields().at(rs.fieldIndex(QStringLiteral("CampaignName"))).size, 255);
    EXPECT_EQ(typeOf("ModifiedDate"), QMetaType::QDateTime);
    EXPECT_EQ(typeOf("IsPlainText"), QMetaType::Bool);
    EXPECT_EQ(typeOf("Twice"), QMetaType::LongLong); // an expression keeps the stored class
    EXPECT_EQ(typeOf("Shout"), QMetaType::QString);
    EXPECT_EQ(typeOf("Alias"), QMetaType::QDateTime); // a plain column keeps its declared type
    EXPECT_EQ(rs.value(QStringLiteral("ModifiedDate")).toDateTime(), when);
    // text shows dates day first and a false boolean as False.
    EXPECT_EQ(rs.text(QStringLiteral("ModifiedDate")), QStringLiteral("04/03/2026 05:06:07"));
    EXPECT_EQ(rs.value(QStringLiteral("IsPlainText")), QVariant(true));
    EXPECT_EQ(rs.text(QStringLiteral("Start")), QStringLiteral("False"));
    EXPECT_TRUE(rs.value(QStringLiteral("ScheduleStart")).isNull());
    // 4 * 2.
    EXPECT_EQ(rs.value(QStringLiteral("Twice")).toInt(), 8);
}

TEST_F(ConnectionTest, TextsReadBackWithEveryCharacterTheyWereWrittenWith)
{
    // Written bound (as UTF-16) and as literals; read back as stored, in declared and in
    // expression columns. The empty text stays an empty text, not a null.
    const QStringList texts{QStringLiteral("Campaña de año nuevo: €5"),
                            QString::fromUtf8("\xF0\x9F\x93\xA7 correo"), // outside the 16-bit plane
                            QStringLiteral("a") + QChar(0) + QStringLiteral("b"),
                            QStringLiteral(""),
                            QStringLiteral("Ελληνικά 日本語")};
    // Bound one per row with ids 0 to 4; the literal row takes id 99 so it sorts last.
    for (int i = 0; i < texts.size(); ++i) {
        m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName) VALUES (?, ?)"), {i, texts[i]});
    }
    m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName) VALUES (99, 'señal')"));
    RecordSet rs = m_db.query(
        QStringLiteral("SELECT CampaignName, CampaignName || '' AS Copy FROM MAILINGS ORDER BY ID_MAILINGS"));
    ASSERT_EQ(rs.recordCount(), texts.size() + 1);
    for (int i = 0; i < texts.size(); ++i) {
        // Record numbers start at 1, so row i + 1 holds texts[i].
        rs.setRecNo(i + 1);
        EXPECT_EQ(rs.value(0).toString(), texts[i]) << i;
        EXPECT_EQ(rs.value(1).toString(), texts[i]) << i;
        EXPECT_FALSE(rs.value(0).isNull()) << i;
        // The empty text must not come back as a null string.
        EXPECT_FALSE(rs.value(0).toString().isNull()) << i;
    }
    rs.last();
    EXPECT_EQ(rs.value(0).toString(), QStringLiteral("señal"));
    // Id 1 holds the text outside the 16-bit plane.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT CampaignName FROM MAILINGS WHERE ID_MAILINGS = 1")).toString(),
              texts[1]);
}

TEST_F(ConnectionTest, UnreadableDateTextIsKeptAsText)
{
    m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, ModifiedDate) VALUES (1, 'soon')"));
    RecordSet rs = m_db.query(QStringLiteral("SELECT ModifiedDate FROM MAILINGS"));
    // The declared date type cannot turn 'soon' into a date, so the text is returned unchanged.
    EXPECT_EQ(rs.text(0), QStringLiteral("soon"));
}

TEST_F(ConnectionTest, SchedulerQueryComparesWithNow)
{
    const QDateTime now = QDateTime::currentDateTime();
    m_db.execute(
        QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, Start, Finished, ScheduleStart) VALUES "
                       "(1, false, false, ?), (2, false, false, ?), (3, true, false, ?), (4, false, false, NULL)"),
        {now.addSecs(-60), now.addSecs(3600), now.addSecs(-60)});
    // Row 1 is due; row 2 is an hour ahead, row 3 has started, and row 4's NULL compares as
    // neither true nor false, so only 1 remains.
    RecordSet rs = m_db.query(QStringLiteral(
        "SELECT ID_MAILINGS FROM MAILINGS WHERE Start = false AND Finished = false AND ScheduleStart <= Now()"));
    ASSERT_EQ(rs.recordCount(), 1);
    EXPECT_EQ(rs.value(0).toInt(), 1);
}

TEST_F(ConnectionTest, ClosingLeavesRecordSetsReadableButNotWritable)
{
    RecordSet rs = m_db.openUpdatable(QStringLiteral("SELECT * FROM SETTINGS"));
    m_db.close();
    EXPECT_FALSE(m_db.isOpen());
    // Rows already loaded stay readable after close.
    EXPECT_EQ(rs.text(QStringLiteral("SubscribeText")), QStringLiteral("alta subscribe suscribir"));
    rs.edit();
    rs.setValue(QStringLiteral("CC"), QStringLiteral("x"));
    // Posting needs the closed connection and throws.
    EXPECT_THROW(rs.post(), DbError);
    EXPECT_THROW(m_db.query(QStringLiteral("SELECT 1")), DbError);
}

TEST_F(ConnectionTest, RecordSetOutlivingItsConnectionFailsCleanly)
{
    RecordSet rs;
    {
        Connection c;
        c.open(connectionString());
        rs = c.openUpdatable(QStringLiteral("SELECT * FROM SETTINGS"));
    }
    // The Connection was destroyed at the end of the block; refresh must throw DbError rather than
    // use it.
    EXPECT_THROW(rs.refresh(), DbError);
}
