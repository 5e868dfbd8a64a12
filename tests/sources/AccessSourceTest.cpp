/*
 * Opens Access database files through ListSource as lists of the "MS Access" kind and checks the
 * rows, field names, values and text they yield. The tests work on copies of fixture files placed
 * in the test folder, some with a few bytes patched to change the file's code page, a column's
 * type or a catalog entry. The list's SQL runs over the rows read from the file, so the tests
 * cover WHERE, ORDER BY, TOP, text functions and Jet date literals, and also the SourceError
 * messages for bad queries, unreadable columns and missing, foreign or cut files.
 */
#include "SourcesTestSupport.h"
#include "platform/sources/SourceError.h"
#include "tests/common/TestPaths.h"

#include <QFile>

namespace
{
const QString Access = QStringLiteral("MS Access");

// SourcesTest supplies the helpers: list() takes a kind, a connection string, the SQL and
// optionally an email field, and context() gives the context to open it in.
class AccessSourceTest : public SourcesTest
{
};

TEST_F(AccessSourceTest, Jet3SelectWithWhereAndOrderByRunsOnTheRowsRead)
{
    // A copy, so the fixture itself stays untouched; AccessFaultTest compares a copy with it byte
    // for byte.
    const QString file = copyAccessFixture(QStringLiteral("nwind.mdb"));
    RecordSet rows = ListSource::open(
        list(Access,
             accessString(file),
             QStringLiteral("SELECT * FROM [Customers] WHERE Country = 'Germany' ORDER BY ContactName"),
             QStringLiteral("ContactName")),
        context());
    // SELECT * gives the columns in the table's own order.
    EXPECT_EQ(fieldNames(rows),
              (QStringList{"CustomerID",
                           "CompanyName",
                           "ContactName",
                           "ContactTitle",
                           "Address",
                           "City",
                           "Region",
                           "PostalCode",
                           "Country",
                           "Phone",
                           "Fax"}));
    // Worked: 11 German customers; the cursor starts on record 1, record 11 is the last that is
    // not eof, and one more next() goes past the end.
    EXPECT_EQ(rows.recordCount(), 11);
    EXPECT_EQ(rows.recNo(), 1);
    // ORDER BY ContactName puts Alexander Feuer first.
    EXPECT_EQ(rows.text("ContactName"), QStringLiteral("Alexander Feuer"));
    rows.setRecNo(11);
    EXPECT_FALSE(rows.eof());
    rows.next();
    EXPECT_TRUE(rows.eof());
    // "München" shows the stored text decoded with its umlaut.
    EXPECT_TRUE(column(rows, QStringLiteral("City")).contains(QStringLiteral("München")));
}

TEST_F(AccessSourceTest, NonAsciiTableNameAndTypedColumns)
{
    const QString file = copyAccessFixture(QStringLiteral("nwind.mdb"));
    RecordSet rows = ListSource::open(
        list(Access,
             accessString(file),
             QStringLiteral(
                 "SELECT OrderID, Freight, OrderDate FROM [Umsätze] WHERE Freight > 100 ORDER BY Freight DESC")),
        SourceContext{{}, m_dir.path(), {}, false, 5});
    ASSERT_GT(rows.recordCount(), 1);
    // Numbers compare and sort as numbers, not as text.
    double previous = 1e300;
    // Starting above any freight, each row must pass WHERE Freight > 100 and be no larger than the
    // row before; sorted as text, "150" would come before "1000" in descending order.
    for (rows.first(); !rows.eof(); rows.next()) {
        const double freight = rows.value(QStringLiteral("Freight")).toDouble();
        EXPECT_GT(freight, 100.0);
        EXPECT_LE(freight, previous);
        previous = freight;
    }
    rows.first();
    // The date column arrives as a QDate value, not as text.
    EXPECT_EQ(rows.value(QStringLiteral("OrderDate")).typeId(), QMetaType::QDate);
}

TEST_F(AccessSourceTest, AccdbTableWithABlankInItsName)
{
    const QString file = copyAccessFixture(QStringLiteral("ASampleDatabase.accdb"));
    // An .accdb file and a table name with a blank, bracketed in the SQL.
    RecordSet rows = ListSource::open(
        list(Access,
             accessString(file),
             QStringLiteral("SELECT * FROM [Asset Items] WHERE [Owner] = 'Sales' ORDER BY [Asset No] DESC"),
             QStringLiteral("Asset No")),
        context());
    // Worked: 25 rows where Owner is Sales, and 13 columns with Asset No first.
    EXPECT_EQ(rows.recordCount(), 25);
    EXPECT_EQ(rows.fields().first().name, QStringLiteral("Asset No"));
    EXPECT_EQ(rows.fieldCount(), 13);
    rows.last();
    EXPECT_EQ(rows.text(QStringLiteral("Asset No")), QStringLiteral("30050"));
    // Dates read as text show day, month and four-digit year, and costs keep no trailing zeros.
    EXPECT_EQ(rows.text(QStringLiteral("Acquired")), QStringLiteral("02/09/1997"));
    EXPECT_EQ(rows.text(QStringLiteral("Cost")), QStringLiteral("1995.5"));
}

TEST_F(AccessSourceTest, DatesBefore1900AndAfter9000ComeThroughWhole)
{
    const QString file = copyAccessFixture(QStringLiteral("DateTestDatabase.mdb"));
    RecordSet rows = ListSource::open(list(Access,
                                           accessString(file),
                                           QStringLiteral("SELECT * FROM [DateTest] ORDER BY IDCol"),
                                           QStringLiteral("ShortTextCol")),
                                      context());
    // Worked: years outside 1900 to 9000 keep every digit, as in 9999, 1898 and 0632, the last
    // padded to four.
    ASSERT_EQ(rows.recordCount(), 6);
    EXPECT_EQ(rows.text(QStringLiteral("DateTimeCol")), QStringLiteral("02/12/2021"));
    rows.setRecNo(2);
    EXPECT_EQ(rows.text(QStringLiteral("DateTimeCol")), QStringLiteral("01/01/9999"));
    rows.setRecNo(3);
    EXPECT_EQ(rows.text(QStringLiteral("DateTimeCol")), QStringLiteral("01/01/1898"));
    EXPECT_EQ(rows.text(QStringLiteral("DateCol")), QStringLiteral("01/01/1899"));
    EXPECT_EQ(rows.text(QStringLiteral("TimeCol")), QStringLiteral("01/01/1900"));
    rows.setRecNo(4);
    EXPECT_EQ(rows.text(QStringLiteral("DateTimeCol")), QStringLiteral("01/01/0632"));
    rows.setRecNo(6);
    // A line break inside a long text field comes through as CRLF.
    EXPECT_EQ(rows.text(QStringLiteral("LongTextCol")), QStringLiteral("New line\r\nin field"));
}

TEST_F(AccessSourceTest, JetDateLiteralsTopAndTextFunctions)
{
    const QString file = copyAccessFixture(QStringLiteral("nwind.mdb"));
    // Jet syntax runs as Jet reads it: TOP, UCASE, a string in double quotes and, in the next
    // query, date literals in #…# form.
    RecordSet rows =
        ListSource::open(list(Access,
                              accessString(file),
                              QStringLiteral("SELECT TOP 3 UCASE(ContactName) AS Nombre, City FROM [Customers] "
                                             "WHERE Country = \"Germany\" ORDER BY ContactName"),
                              QStringLiteral("Nombre")),
                         context());
    EXPECT_EQ(column(rows, QStringLiteral("Nombre")),
              (QStringList{"ALEXANDER FEUER", "HANNA MOOS", "HENRIETTE PFALZHEIM"}));

    // One literal is month first, the other ISO; both name days in November 1994, which the text
    // shows day first.
    RecordSet orders = ListSource::open(
        list(Access,
             accessString(file),
             QStringLiteral("SELECT * FROM [Umsätze] WHERE OrderDate = #11/16/94# OR OrderDate = #1994-11-17#"),
             QStringLiteral("ShipName")),
        context());
    EXPECT_GT(orders.recordCount(), 1);
    for (orders.first(); !orders.eof(); orders.next()) {
        const QString date = orders.text(QStringLiteral("OrderDate"));
        EXPECT_TRUE(date == QStringLiteral("16/11/1994") || date == QStringLiteral("17/11/1994")) << date.toStdString();
    }
}

TEST_F(AccessSourceTest, NoRowAndOneRow)
{
    const QString file = copyAccessFixture(QStringLiteral("nwind.mdb"));
    RecordSet none = ListSource::open(list(Access,
                                           accessString(file),
                                           QStringLiteral("SELECT * FROM [Customers] WHERE 1 = 0"),
                                           QStringLiteral("ContactName")),
                                      context());
    EXPECT_EQ(none.recordCount(), 0);
    EXPECT_TRUE(none.eof());
    // Without rows the fields are still known and eof holds at once.
    EXPECT_EQ(none.fieldCount(), 11);

    RecordSet one = ListSource::open(list(Access,
                                          accessString(file),
                                          QStringLiteral("SELECT * FROM [Customers] WHERE CustomerID = 'ALFKI'"),
                                          QStringLiteral("ContactName")),
                                     context());
    EXPECT_EQ(one.recordCount(), 1);
    EXPECT_EQ(one.text(QStringLiteral("ContactName")), QStringLiteral("Maria Anders"));
    one.next();
    // One next() past the only row reaches eof.
    EXPECT_TRUE(one.eof());
}

TEST_F(AccessSourceTest, TableNamesAreTheUserTablesByName)
{
    // An empty SQL is enough for listing tables.
    const QStringList jet3 = ListSource::tableNames(
        list(Access, accessString(copyAccessFixture(QStringLiteral("nwind.mdb"))), QString()), context());
    // As Access lists them: by name, not in the order the file stores them.
    EXPECT_EQ(jet3,
              (QStringList{"Categories",
                           "Customers",
                           "Employees",
                           "Order Details",
                           "Orders",
                           "Products",
                           "Shippers",
                           "Suppliers",
                           "Umsätze"}));
    // The .accdb sample holds a single user table.
    EXPECT_EQ(ListSource::tableNames(
                  list(Access, accessString(copyAccessFixture(QStringLiteral("ASampleDatabase.accdb"))), QString()),
                  context()),
              QStringList{"Asset Items"});
}

TEST_F(AccessSourceTest, RelativeFileNameIsLookedForInTheDataFolder)
{
    copyAccessFixture(QStringLiteral("nwind.mdb"));
    // A bare file name is looked up in the data folder, where copyAccessFixture put the copy.
    RecordSet rows = ListSource::open(list(Access,
                                           accessString(QStringLiteral("nwind.mdb")),
                                           QStringLiteral("SELECT * FROM [Shippers]"),
                                           QStringLiteral("CompanyName")),
                                      context());
    EXPECT_EQ(rows.recordCount(), 3);
}

// Discount is single precision; widening 0.15f straight to double would give 0.150000006, so the
// text and the double must both come out as 0.15.
TEST_F(AccessSourceTest, SinglePrecisionNumbersShowAsStored)
{
    RecordSet rows = ListSource::open(list(Access,
                                           accessString(copyAccessFixture(QStringLiteral("nwind.mdb"))),
                                           QStringLiteral("SELECT Discount FROM [Order Details] "
                                                          "WHERE OrderID = 10250 AND ProductID = 51"),
                                           QStringLiteral("Discount")),
                                      context());
    // The WHERE picks one order line, so its Discount is the only value read.
    ASSERT_EQ(rows.recordCount(), 1);
    EXPECT_EQ(rows.text(QStringLiteral("Discount")), QStringLiteral("0.15"));
    EXPECT_EQ(rows.value(QStringLiteral("Discount")).toDouble(), 0.15);
}

// Access 97 files decode text with the code page their header names; a header without one names
// its language in the sort order. The header bytes lie under a fixed RC4 key, so each patch is
// the stored byte XOR the change. nwind.mdb is Windows-1252 with English sort order (1033).
struct CodePageCase
{
    const char* name;
    QList<SourcesTest::BytePatch> patches;
    const char* table; // how the table "Umsätze" (0xE4 for the a with dots) reads
};

class AccessCodePageTest : public SourcesTest, public ::testing::WithParamInterface<CodePageCase>
{
};

TEST_P(AccessCodePageTest, TextIsDecodedWithTheFilesCodePage)
{
    const QString file =
        patchedAccessFixture(QStringLiteral("nwind.mdb"), QStringLiteral("juego.mdb"), GetParam().patches);
    const QStringList names = ListSource::tableNames(list(Access, accessString(file), QString()), context());
    // Umsätze sorts last among the names, so the last name is the one whose letter depends on the
    // code page.
    EXPECT_EQ(names.last(), QString::fromUtf8(GetParam().table));
    // The decoded name goes back into SQL; counting all 830 rows shows it still opens the same
    // table.
    RecordSet rows = ListSource::open(list(Access,
                                           accessString(file),
                                           QStringLiteral("SELECT COUNT(*) AS n FROM [%1]").arg(names.last()),
                                           QStringLiteral("n")),
                                      context());
    EXPECT_EQ(rows.text(QStringLiteral("n")), QStringLiteral("830"));
}

// With no patches the name reads as stored; each patched header turns the same byte into another
// letter.
INSTANTIATE_TEST_SUITE_P(
    Headers,
    AccessCodePageTest,
    ::testing::Values(CodePageCase{"westernAsStored", {}, "Umsätze"},
                      CodePageCase{"cyrillicCodePage", {{0x3c, 0x9f, 0x98}}, "Umsдtze"},
                      CodePageCase{"chineseCodePage", {{0x3c, 0x9f, 0xd3}, {0x3d, 0x46, 0x41}}, "Ums鋞ze"},
                      // Code page 0 with Russian sort order (1049).
                      CodePageCase{
                          "russianSortOrder", {{0x3c, 0x9f, 0x7b}, {0x3d, 0x46, 0x42}, {0x3a, 0xed, 0xfd}}, "Umsдtze"}),
    [](const auto& info) { return std::string(info.param.name); });

// Column kinds libmdb does not decode, made by changing the type byte of a column in the table
// definition of ASampleDatabase.accdb: "Warranty" (Long Integer, 4 bytes) becomes an attachment or
// multi-value column (also 4 bytes in the row), "Acquired" becomes "fecha y hora extendida".
TEST_F(AccessSourceTest, UnreadableColumnKindsFailOnlyTheSelectsThatUseThem)
{
    // Patched copy in which two columns become unreadable while the others keep their data.
    const QString file = patchedAccessFixture(QStringLiteral("ASampleDatabase.accdb"),
                                              QStringLiteral("tipos.accdb"),
                                              {{0x2a12c, 0x04, 0x12}, {0x2a0fa, 0x08, 0x14}});
    // Neither retyped column is selected or filtered on, so this SELECT reads normally.
    RecordSet rows = ListSource::open(list(Access,
                                           accessString(file),
                                           QStringLiteral("SELECT [Asset No], Cost FROM [Asset Items] "
                                                          "WHERE Owner = 'Sales' ORDER BY [Asset No] DESC"),
                                           QStringLiteral("Asset No")),
                                      context());
    // All 25 Sales rows still come back, and Cost keeps its value.
    EXPECT_EQ(rows.recordCount(), 25);
    rows.last();
    EXPECT_EQ(rows.text(QStringLiteral("Cost")), QStringLiteral("1995.5"));

    // One use reads the retyped date column through SELECT *, the other names the retyped integer
    // column only in WHERE; each must fail with the column name in quotes and its kind.
    const struct
    {
        const char* sql;
        const char* column;
        const char* kind;
    } uses[] = {
        {"SELECT * FROM [Asset Items]", "Acquired", "fecha y hora extendida"},
        {"SELECT [Asset No] FROM [Asset Items] WHERE Warranty > 1", "Warranty", "datos adjuntos o varios valores"}};
    for (const auto& use : uses) {
        try {
            ListSource::open(list(Access, accessString(file), QString::fromUtf8(use.sql), QStringLiteral("Asset No")),
                             context());
            // Reaching this line means the query using an unreadable column was accepted.
            ADD_FAILURE() << "no error for " << use.sql;
        } catch (const SourceError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("\"%1\"").arg(QLatin1String(use.column))))
                << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(use.kind))) << e.message().toStdString();
        }
    }
}

// The catalog row of DateTestDatabase.mdb's one table, with its type changed from table (1) to
// linked table (6) or query (5): the file then holds no table of its own.
TEST_F(AccessSourceTest, AFileWithoutTablesSaysWhatItHolds)
{
    // The two catalog types: each patch turns the one table into that kind, so the message counts
    // 1 of it.
    const struct
    {
        quint8 type;
        const char* holds;
    } kinds[] = {{6, "tablas vinculadas, cuyas filas están en otros archivos: 1"}, {5, "consultas: 1"}};
    // Each kind gets a fresh patched copy of the same file.
    for (const auto& kind : kinds) {
        const QString file = patchedAccessFixture(
            QStringLiteral("DateTestDatabase.mdb"), QStringLiteral("vacia.mdb"), {{0x11a7b, 0x01, kind.type}});
        // Listing the tables and opening a query must fail with the same message.
        for (const bool reading : {false, true}) {
            try {
                if (reading) {
                    ListSource::open(list(Access, accessString(file), QStringLiteral("SELECT * FROM [DateTest]")),
                                     SourceContext{{}, m_dir.path(), {}, false, 5});
                } else {
                    ListSource::tableNames(list(Access, accessString(file), QString()), context());
                }
                ADD_FAILURE() << "no error";
            } catch (const SourceError& e) {
                EXPECT_TRUE(e.message().contains(QStringLiteral("no contiene tablas propias")))
                    << e.message().toStdString();
                EXPECT_TRUE(e.message().contains(QString::fromUtf8(kind.holds))) << e.message().toStdString();
            }
        }
    }
}

struct BadAccessCase
{
    const char* name;
    const char* sql;
    const char* emailField;
    const char* expected; // part of the message
};

class AccessFaultTest : public SourcesTest, public ::testing::WithParamInterface<BadAccessCase>
{
};

TEST_P(AccessFaultTest, GivesAClearErrorNamingTheList)
{
    const QString file = copyAccessFixture(QStringLiteral("nwind.mdb"));
    const BadAccessCase& c = GetParam();
    // FAIL() returns from the test, so the byte comparison below runs only after an error was
    // thrown.
    try {
        ListSource::open(list(Access, accessString(file), QString::fromUtf8(c.sql), QString::fromUtf8(c.emailField)),
                         context());
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_EQ(e.listName(), QStringLiteral("Prueba"));
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.message().toStdString();
        // The message opens with the list's name in quotes, the same name listName() gives.
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("Lista \"Prueba\""))) << e.message().toStdString();
    }
    // Read only: the file is left as it was.
    QFile copy(file);
    QFile original(testpaths::fixturesDir() + QStringLiteral("/access/nwind.mdb"));
    ASSERT_TRUE(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
    // Whole contents are compared, so even the DELETE and ATTACH cases must leave the copy
    // unchanged.
    EXPECT_TRUE(copy.readAll() == original.readAll());
}

// Errors found while running keep wordings such as "no such table"; a write, an ATTACH, a second
// statement or an empty query each get their own message, and an email field absent from the
// columns is named in quotes.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    AccessFaultTest,
    ::testing::Values(
        BadAccessCase{"syntax", "SELECT * FRM [Customers]", "ContactName", "syntax error"},
        BadAccessCase{"missingTable", "SELECT * FROM [Clientes]", "ContactName", "no such table"},
        BadAccessCase{"missingColumn", "SELECT Correo FROM [Customers]", "Correo", "no such column"},
        BadAccessCase{"emailField", "SELECT * FROM [Customers]", "Email", "\"Email\""},
        BadAccessCase{"write", "DELETE FROM [Customers]", "", "Solo una consulta de lectura"},
        BadAccessCase{"attach", "ATTACH DATABASE 'x.db' AS x", "", "Solo una consulta de lectura"},
        BadAccessCase{"twoStatements", "SELECT * FROM [Customers]; DROP TABLE [Customers]", "", "Solo una instrucción"},
        BadAccessCase{"empty", "", "", "ninguna consulta SELECT"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AccessSourceTest, MissingFileAndWrongKindOfFile)
{
    try {
        // nada.mdb is never created, so the file is missing.
        ListSource::open(list(Access, accessString(path(QStringLiteral("nada.mdb"))), QStringLiteral("SELECT 1")),
                         SourceContext{{}, m_dir.path(), {}, false, 5});
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("No se encuentra el archivo"))) << e.message().toStdString();
    }
    QFile text(path(QStringLiteral("texto.mdb")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // 4096 bytes of 'x': the right extension but not an Access file.
    text.write(QByteArray(4096, 'x'));
    text.close();
    try {
        ListSource::open(list(Access, accessString(text.fileName()), QStringLiteral("SELECT * FROM [T]")),
                         SourceContext{{}, m_dir.path(), {}, false, 5});
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("No es una base de datos de Access")))
            << e.message().toStdString();
    }
    // A copy cut off in the middle: refused rather than read with rows missing.
    QFile whole(copyAccessFixture(QStringLiteral("nwind.mdb")));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(path(QStringLiteral("cortado.mdb")));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // Worked: half the file plus 100 bytes, so the copy starts like nwind.mdb but stops partway.
    cut.write(whole.read(whole.size() / 2 + 100));
    cut.close();
    try {
        ListSource::open(list(Access, accessString(cut.fileName()), QStringLiteral("SELECT * FROM [Customers]")),
                         SourceContext{{}, m_dir.path(), {}, false, 5});
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("incompleto"))) << e.message().toStdString();
    }
}
} // namespace
