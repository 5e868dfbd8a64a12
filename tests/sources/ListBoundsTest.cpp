// The program's own bounds on what a list may hold: a row of long values, or tables whose shared
// strings expand far beyond the file, are refused as they are written or read, with an error
// that names the file or the SELECT, and the program goes on.
#include "SourcesTestSupport.h"
#include "platform/sources/SourceError.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QUuid>
#include <xlsxwriter.h>

namespace
{
// A sheet of `rows` rows under a heading row, every cell the same text of Excel's longest length:
// one shared string, so the file stays small whatever it expands to.
void writeRepeatedXlsx(const QString& file, int rows, int columns)
{
    lxw_workbook* book = workbook_new(file.toUtf8().constData());
    ASSERT_NE(book, nullptr);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Hoja1");
    const QByteArray text(32767, 'x');
    for (int c = 0; c < columns; ++c) {
        worksheet_write_string(
            sheet, 0, static_cast<lxw_col_t>(c), QByteArray("C" + QByteArray::number(c)).constData(), nullptr);
        for (int r = 1; r <= rows; ++r) {
            worksheet_write_string(
                sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), text.constData(), nullptr);
        }
    }
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

struct BoundCase
{
    const char* name;
    int rows;
    int columns;
    qint64 rowBytes;
    qint64 resultBytes;
    const char* expected;
};

void PrintTo(const BoundCase& c, std::ostream* os)
{
    *os << c.name;
}

class ListFileBoundTest : public SourcesTest, public ::testing::WithParamInterface<BoundCase>
{
};

TEST_P(ListFileBoundTest, IsRefusedAsItIsWrittenAndTheProgramGoesOn)
{
    const BoundCase& c = GetParam();
    const QString file = path(QStringLiteral("ancha.xlsx"));
    writeRepeatedXlsx(file, c.rows, c.columns);
    ASSERT_LT(QFile(file).size(), 2 << 20);
    SourceContext limited = context();
    limited.requireEmailField = false;
    limited.queryLimits.rowBytes = c.rowBytes;
    limited.queryLimits.resultBytes = c.resultBytes;
    try {
        ListSource::open(list(QStringLiteral("MS Excel"), excelString(file), QStringLiteral("SELECT * FROM [Hoja1$]")),
                         limited);
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_EQ(e.listName(), QStringLiteral("Prueba"));
        EXPECT_TRUE(e.message().contains(file)) << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.message().toStdString();
    }
    // Within the bounds, the same sheet reads.
    SourceContext enough = limited;
    enough.queryLimits = {};
    const QString small = path(QStringLiteral("estrecha.xlsx"));
    writeRepeatedXlsx(small, 2, 2);
    EXPECT_EQ(
        ListSource::open(list(QStringLiteral("MS Excel"), excelString(small), QStringLiteral("SELECT * FROM [Hoja1$]")),
                         enough)
            .recordCount(),
        2);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         ListFileBoundTest,
                         ::testing::Values(
                             // 40 values of 32 KB: 1.3 MB in one row.
                             BoundCase{"wideRow", 1, 40, 1 << 20, 1LL << 30, "Una fila de"},
                             // 8,000 cells that name one string: 262 MB of text from a file of a few kilobytes.
                             BoundCase{
                                 "sharedStringsExpand", 2000, 4, 64LL << 20, 16LL << 20, "necesitarían más de 8 MB"}),
                         [](const auto& info) { return std::string(info.param.name); });

// A blank list's table is read here: a row is refused at the value that makes it too long.
TEST_F(ListFileBoundTest, WideRowOfTheProgramsOwnDatabase)
{
    const QString name = QUuid::createUuid().toString();
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        db.setDatabaseName(path(QStringLiteral("DB.sqlite")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE CUSTOM_T (A TEXT, B TEXT, C TEXT)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO CUSTOM_T VALUES (printf('%.*c', 1000000, 'a'), "
                                          "printf('%.*c', 1000000, 'b'), printf('%.*c', 1000000, 'c'))")));
    }
    QSqlDatabase::removeDatabase(name);
    SourceContext limited = context();
    limited.requireEmailField = false;
    limited.queryLimits.rowBytes = 2 << 20;
    const MailListRow blank = list(QStringLiteral("MS Access"),
                                   QStringLiteral("Provider=SQLite;Data Source=DB.sqlite;"),
                                   QStringLiteral("SELECT * FROM [CUSTOM_T]"));
    try {
        ListSource::open(blank, limited);
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("Una fila de la consulta tiene más de 2 MB")))
            << e.message().toStdString();
    }
    limited.queryLimits.rowBytes = 4 << 20;
    EXPECT_EQ(ListSource::open(blank, limited).recordCount(), 1);
}

// Reading the file counts against the list's deadline, not beside it.
TEST_F(ListFileBoundTest, ReaderTimeCountsAgainstTheDeadline)
{
    const QString file = copyAccessFixture(QStringLiteral("nwind.mdb"));
    SourceContext none = context();
    none.requireEmailField = false;
    none.queryLimits.seconds = 0;
    try {
        ListSource::open(
            list(QStringLiteral("MS Access"), accessString(file), QStringLiteral("SELECT * FROM [Orders]")), none);
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("más de 0 segundos"))) << e.message().toStdString();
    }
}
} // namespace
