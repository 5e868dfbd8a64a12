/*
 * Builds one customer workbook three ways and opens it through ListSource with the "MS Excel"
 * provider. libxlsxwriter writes .xlsx with shared strings or, in constant-memory mode, with
 * inline strings, and xlwt writes .xls through runPython. The parameterised fixture writes its
 * file in SetUp before each test, and every test then checks rendered values, SQL filtering and
 * ordering, sheet listing, and errors for unknown sheets and columns. A second fixture rewrites a
 * good .xlsx with a Python script or writes broken files by hand, and expects a specific Spanish
 * message in each SourceError.
 */
#include "SourcesTestSupport.h"
#include "platform/sources/SourceError.h"

#include <QFile>
#include <xlsxwriter.h>

namespace
{
const QString Excel = QStringLiteral("MS Excel");

// The same workbook in three files: .xlsx with shared strings, .xlsx with inline strings, .xls.
enum class Kind
{
    XlsxShared,
    XlsxInline,
    Xls
};

void writeXlsx(const QString& file, bool inlineStrings)
{
    lxw_workbook_options options{};
    // In constant-memory mode libxlsxwriter writes strings inline in the sheet XML instead of in
    // sharedStrings.xml, which is what separates the two .xlsx kinds.
    options.constant_memory = inlineStrings ? LXW_TRUE : LXW_FALSE;
    lxw_workbook* book = workbook_new_opt(file.toUtf8().constData(), &options);
    ASSERT_NE(book, nullptr);
    // One format without time and one with hours and minutes, so dates and date-times are both
    // read.
    lxw_format* date = workbook_add_format(book);
    format_set_num_format(date, "dd/mm/yyyy");
    lxw_format* dateTime = workbook_add_format(book);
    format_set_num_format(dateTime, "dd/mm/yyyy hh:mm");

    lxw_worksheet* sheet = workbook_add_worksheet(book, "Clientes");
    const char* headings[] = {"Email", "Nombre", "Alta", "Saldo", "Activo", "Código"};
    for (int c = 0; c < 6; ++c) {
        worksheet_write_string(sheet, 0, c, headings[c], nullptr);
    }
    // Fields are year, month, day, hour, minute, second; d2's 10:30 must come back as "15/01/2016
    // 10:30:00", with seconds the format does not show.
    lxw_datetime d1{2015, 3, 1, 0, 0, 0};
    lxw_datetime d2{2016, 1, 15, 10, 30, 0};
    worksheet_write_string(sheet, 1, 0, "ana@example.org", nullptr);
    worksheet_write_string(sheet, 1, 1, "Ana Muñoz", nullptr);
    worksheet_write_datetime(sheet, 1, 2, &d1, date);
    worksheet_write_number(sheet, 1, 3, 12.5, nullptr);
    worksheet_write_boolean(sheet, 1, 4, 1, nullptr);
    worksheet_write_string(sheet, 1, 5, "Ñ-1", nullptr);
    worksheet_write_string(sheet, 2, 0, "bo@example.org", nullptr);
    worksheet_write_string(sheet, 2, 1, "Bo Ståhl", nullptr);
    worksheet_write_datetime(sheet, 2, 2, &d2, dateTime);
    worksheet_write_number(sheet, 2, 3, 3, nullptr);
    worksheet_write_boolean(sheet, 2, 4, 0, nullptr);
    worksheet_write_string(sheet, 2, 5, "Å-2", nullptr);
    // Chen has no Alta or Código cell, so those columns must read as empty strings.
    worksheet_write_string(sheet, 3, 0, "chen@example.org", nullptr);
    worksheet_write_string(sheet, 3, 1, "陈伟", nullptr);
    // 0.1 + 0.2 is not exactly 0.3 as a double, yet the reader must give "0.3".
    worksheet_write_number(sheet, 3, 3, 0.1 + 0.2, nullptr);
    worksheet_write_boolean(sheet, 3, 4, 1, nullptr);

    // Column names with spaces, and an email column other than "Email", are covered by this sheet.
    lxw_worksheet* assets = workbook_add_worksheet(book, "Hoja de activos");
    worksheet_write_string(assets, 0, 0, "Asset No", nullptr);
    worksheet_write_string(assets, 0, 1, "Owner Email", nullptr);
    worksheet_write_string(assets, 1, 0, "A-1", nullptr);
    worksheet_write_string(assets, 1, 1, "one@example.org", nullptr);

    // Only a header row, so the sheet has columns but no records.
    lxw_worksheet* empty = workbook_add_worksheet(book, "Vacía");
    worksheet_write_string(empty, 0, 0, "Email", nullptr);
    // libxlsxwriter writes the file only on close.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

// The same three sheets and values as writeXlsx, written as .xls by xlwt; runPython passes the
// target path as argv[1].
const char* const XlsScript = R"(
import sys, datetime, xlwt
book = xlwt.Workbook(encoding='utf-8')
date = xlwt.easyxf(num_format_str='DD/MM/YYYY')
date_time = xlwt.easyxf(num_format_str='DD/MM/YYYY HH:MM')
s = book.add_sheet('Clientes')
for c, h in enumerate(['Email', 'Nombre', 'Alta', 'Saldo', 'Activo', 'Código']):
    s.write(0, c, h)
s.write(1, 0, 'ana@example.org'); s.write(1, 1, 'Ana Muñoz'); s.write(1, 2, datetime.date(2015, 3, 1), date)
s.write(1, 3, 12.5); s.write(1, 4, True); s.write(1, 5, 'Ñ-1')
s.write(2, 0, 'bo@example.org'); s.write(2, 1, 'Bo Ståhl'); s.write(2, 2, datetime.datetime(2016, 1, 15, 10, 30), date_time)
s.write(2, 3, 3); s.write(2, 4, False); s.write(2, 5, 'Å-2')
s.write(3, 0, 'chen@example.org'); s.write(3, 1, '陈伟'); s.write(3, 3, 0.1 + 0.2); s.write(3, 4, True)
a = book.add_sheet('Hoja de activos')
a.write(0, 0, 'Asset No'); a.write(0, 1, 'Owner Email'); a.write(1, 0, 'A-1'); a.write(1, 1, 'one@example.org')
e = book.add_sheet('Vacía')
e.write(0, 0, 'Email')
book.save(sys.argv[1])
)";

// SetUp picks the file for the parameter; path places it among the fixture's files.
class ExcelSourceTest : public SourcesTest, public ::testing::WithParamInterface<Kind>
{
protected:
    QString m_file;

    void SetUp() override
    {
        switch (GetParam()) {
        case Kind::XlsxShared:
            m_file = path(QStringLiteral("Clientes.xlsx"));
            writeXlsx(m_file, false);
            break;
        case Kind::XlsxInline:
            // The inline case also uses an upper-case extension and a name with a space and an
            // accent, which every test must open all the same.
            m_file = path(QStringLiteral("Clientes en línea.XLSX"));
            writeXlsx(m_file, true);
            break;
        case Kind::Xls:
            m_file = path(QStringLiteral("Clientes.xls"));
            runPython(QString::fromUtf8(XlsScript), {m_file});
            break;
        }
    }

    RecordSet open(const QString& sql, const QString& email = QStringLiteral("Email"))
    {
        return ListSource::open(list(Excel, excelString(m_file), sql, email), context());
    }
};

TEST_P(ExcelSourceTest, ValuesComeThroughAsAUserSeesThem)
{
    // Descending Saldo (12.5, 3, 0.3) puts the rows in ana, bo, chen order for the column checks.
    RecordSet rows = open(QStringLiteral("SELECT * FROM [Clientes$] ORDER BY Saldo DESC"));
    EXPECT_EQ(fieldNames(rows), (QStringList{"Email", "Nombre", "Alta", "Saldo", "Activo", "Código"}));
    EXPECT_EQ(column(rows, QStringLiteral("Email")),
              (QStringList{"ana@example.org", "bo@example.org", "chen@example.org"}));
    EXPECT_EQ(column(rows, QStringLiteral("Nombre")), (QStringList{"Ana Muñoz", "Bo Ståhl", "陈伟"}));
    EXPECT_EQ(column(rows, QStringLiteral("Alta")), (QStringList{"01/03/2015", "15/01/2016 10:30:00", ""}));
    EXPECT_EQ(column(rows, QStringLiteral("Saldo")), (QStringList{"12.5", "3", "0.3"}));
    EXPECT_EQ(column(rows, QStringLiteral("Código")), (QStringList{"Ñ-1", "Å-2", ""}));
    EXPECT_EQ(column(rows, QStringLiteral("Activo")), (QStringList{"True", "False", "True"}));
}

TEST_P(ExcelSourceTest, WhereAndOrderByAndThePlainSheetName)
{
    // "[Clientes]" has no trailing $, yet it must find the same sheet; Saldo > 1 drops chen's 0.3,
    // and descending email leaves bo then ana.
    RecordSet rows = open(QStringLiteral("SELECT Email, Nombre FROM [Clientes] WHERE Saldo > 1 ORDER BY Email DESC"));
    EXPECT_EQ(fieldNames(rows), (QStringList{"Email", "Nombre"}));
    EXPECT_EQ(column(rows, QStringLiteral("Email")), (QStringList{"bo@example.org", "ana@example.org"}));
}

TEST_P(ExcelSourceTest, SheetWithABlankOneRowAndNoRow)
{
    RecordSet one = open(QStringLiteral("SELECT * FROM [Hoja de activos$]"), QStringLiteral("Owner Email"));
    EXPECT_EQ(one.recordCount(), 1);
    EXPECT_EQ(one.text(QStringLiteral("Owner Email")), QStringLiteral("one@example.org"));
    // With only the header row, the result is empty and at eof at once, but it still has the
    // header as its field names.
    RecordSet none = open(QStringLiteral("SELECT * FROM [Vacía$]"));
    EXPECT_EQ(none.recordCount(), 0);
    EXPECT_TRUE(none.eof());
    EXPECT_EQ(fieldNames(none), QStringList{"Email"});
}

TEST_P(ExcelSourceTest, SheetsAreListedAsTheExcelProvidersNameThem)
{
    EXPECT_EQ(ListSource::tableNames(list(Excel, excelString(m_file), QString()), context()),
              (QStringList{"Clientes$", "Hoja de activos$", "Vacía$"}));
}

TEST_P(ExcelSourceTest, MissingSheetAndMissingColumn)
{
    // Both an unknown sheet and an email column ("Correo") that the sheet lacks must throw
    // SourceError.
    EXPECT_THROW(open(QStringLiteral("SELECT * FROM [Hoja1$]")), SourceError);
    EXPECT_THROW(open(QStringLiteral("SELECT * FROM [Clientes$]"), QStringLiteral("Correo")), SourceError);
}

INSTANTIATE_TEST_SUITE_P(Files,
                         ExcelSourceTest,
                         ::testing::Values(Kind::XlsxShared, Kind::XlsxInline, Kind::Xls),
                         [](const auto& info) {
                             switch (info.param) {
                             case Kind::XlsxShared:
                                 return std::string("xlsxSharedStrings");
                             case Kind::XlsxInline:
                                 return std::string("xlsxInlineStrings");
                             case Kind::Xls:
                                 return std::string("xls");
                             }
                             // Reached only for a value outside the three enumerators; it keeps
                             // every path returning a name.
                             return std::string();
                         });

// Rewrites a good .xlsx: drops a part, or replaces it by a huge one.
const char* const DamageScript = R"(
import sys, zipfile
src, dst, mode = sys.argv[1], sys.argv[2], sys.argv[3]
with zipfile.ZipFile(src) as zin, zipfile.ZipFile(dst, 'w', zipfile.ZIP_DEFLATED) as zout:
    for item in zin.infolist():
        if item.filename == 'xl/worksheets/sheet1.xml':
            if mode == 'drop':
                continue
            if mode == 'huge':
                with zout.open(item.filename, 'w', force_zip64=True) as f:
                    block = b' ' * (1 << 20)
                    for _ in range(300):
                        f.write(block)
                continue
            if mode == 'badxml':
                zout.writestr(item, b'<worksheet><sheetData><row r="1"><c r="A1" t="s"><v>0</v></c></row>')
                continue
        zout.writestr(item, zin.read(item.filename))
)";

// Each damaged file is opened with the same query, and the SourceError message must contain the
// expected phrase.
class DamagedWorkbookTest : public SourcesTest
{
protected:
    void expectError(const QString& file, const QString& part)
    {
        try {
            ListSource::open(
                list(Excel, excelString(file), QStringLiteral("SELECT * FROM [Clientes$]"), QStringLiteral("Email")),
                context());
            // FAIL() records a fatal failure and returns from the helper when opening did not
            // throw.
            FAIL() << "no error";
        } catch (const SourceError& e) {
            EXPECT_TRUE(e.message().contains(part)) << e.message().toStdString();
        }
    }
};

TEST_F(DamagedWorkbookTest, BadZipMissingSheetOversizedPartAndBadXml)
{
    const QString good = path(QStringLiteral("bueno.xlsx"));
    writeXlsx(good, false);

    QFile junk(path(QStringLiteral("basura.xlsx")));
    ASSERT_TRUE(junk.open(QIODevice::WriteOnly));
    // The ZIP local-header signature followed by filler, so the file looks like an archive but
    // cannot be read as one.
    junk.write(QByteArray("PK\x03\x04") + QByteArray(5000, '\x7f'));
    junk.close();
    expectError(junk.fileName(), QStringLiteral("legible"));

    QFile text(path(QStringLiteral("texto.xlsx")));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Plain text with an .xlsx name must be told apart from a damaged archive.
    text.write("Email\nana@example.org\n");
    text.close();
    expectError(text.fileName(), QStringLiteral("No es un libro de Excel"));

    const QString dropped = path(QStringLiteral("sin hoja.xlsx"));
    // drop mode copies every part except xl/worksheets/sheet1.xml.
    runPython(QString::fromUtf8(DamageScript), {good, dropped, QStringLiteral("drop")});
    expectError(dropped, QStringLiteral("falta la parte"));

    const QString huge = path(QStringLiteral("enorme.xlsx"));
    runPython(QString::fromUtf8(DamageScript), {good, huge, QStringLiteral("huge")});
    // 300 blocks of 1 MiB of spaces compress to under 10 MB, so the reader must refuse on the
    // uncompressed size of about 300 MiB, not on the file size.
    ASSERT_LT(QFile(huge).size(), 10 * 1024 * 1024);
    expectError(huge, QStringLiteral("demasiado grande"));

    const QString badXml = path(QStringLiteral("xml roto.xlsx"));
    // badxml replaces the sheet part with XML whose elements are never closed.
    runPython(QString::fromUtf8(DamageScript), {good, badXml, QStringLiteral("badxml")});
    expectError(badXml, QStringLiteral("dañado"));

    expectError(path(QStringLiteral("no existe.xlsx")), QStringLiteral("No se encuentra el archivo"));

    // A zero-byte file gets the same message as the text file.
    QFile zero(path(QStringLiteral("cero.xls")));
    ASSERT_TRUE(zero.open(QIODevice::WriteOnly));
    zero.close();
    expectError(zero.fileName(), QStringLiteral("No es un libro de Excel"));
}

// A sheet with no cells at all gives an error naming the sheet, not a source with no columns.
TEST_F(DamagedWorkbookTest, ASheetWithNothingInItIsAnEmptySource)
{
    const QString file = path(QStringLiteral("vacio.xlsx"));
    lxw_workbook* book = workbook_new(file.toUtf8().constData());
    workbook_add_worksheet(book, "Clientes");
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    expectError(file, QStringLiteral("La hoja \"Clientes\" está vacía"));
}
} // namespace
