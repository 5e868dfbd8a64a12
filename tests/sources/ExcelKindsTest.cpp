// Workbooks as other programs write them: stored formula results, Excel 3 to 5 files, odd stream
// names, the 1904 date system, passwords, and .xlsx sheets built to exhaust a careless reader.
#include "SourcesTestSupport.h"
#include "XlsFixtures.h"
#include "platform/sources/SourceError.h"

#include <QFile>

namespace
{
const QString Excel = QStringLiteral("MS Excel");

using xls::Cell;
using xls::FormulaResult;

// Three recipients; the second and third rows hold only formulas, as LibreOffice writes TRUE and
// FALSE and as sheets that compute their addresses do.
QList<Cell> formulaCells()
{
    // Cell aggregates run row, column, kind, stored number, text, formula result, and each lambda
    // fills only the fields its kind uses.
    const auto text = [](int r, int c, const char* t) { return Cell{r, c, Cell::Text, 0, QString::fromUtf8(t), {}}; };
    const auto formula = [](int r, int c, FormulaResult result) { return Cell{r, c, Cell::Formula, 0, {}, result}; };
    const auto number = [](double v) { return FormulaResult{FormulaResult::Number, v, {}, 0}; };
    const auto words = [](const char* t) { return FormulaResult{FormulaResult::Text, 0, QString::fromUtf8(t), 0}; };
    // A boolean result keeps TRUE or FALSE as 1 or 0 in the last integer field, the field that an
    // error result uses for its code.
    const auto boolean = [](bool b) { return FormulaResult{FormulaResult::Boolean, 0, {}, b ? 1 : 0}; };
    QList<Cell> cells{
        text(0, 0, "Email"), text(0, 1, "Total"), text(0, 2, "Activo"), text(0, 3, "Estado"), text(0, 4, "Alta")};
    // The first data row has a plain text email and one stored result of each kind, plus a Date
    // cell holding serial day 42000 directly.
    cells += {text(1, 0, "ana@example.org"),
              formula(1, 1, number(12.5)),
              formula(1, 2, boolean(true)),
              formula(1, 3, words("pagado")),
              Cell{1, 4, Cell::Date, 42000, {}, {}}};
    // Here even the email is a formula, so the reader must take the stored text result as the
    // Email value; the error result must come out as #DIV/0!.
    cells += {formula(2, 0, words("bo@example.org")),
              formula(2, 1, number(3)),
              formula(2, 2, boolean(false)),
              formula(2, 3, FormulaResult{FormulaResult::Error, 0, {}, 0x07})};
    // A number result carries no date type of its own, so only the XF index makes it a date: 42001
    // shows as 28/12/2014, or 29/12/2018 under the 1904 system.
    Cell dated = formula(2, 4, number(42001));
    dated.xf = 1; // shown as a date
    cells.append(dated);
    // The last row has no cell in column 4, so Alta reads as an empty string, and the empty text
    // result must give "" as well.
    cells += {formula(3, 0, words("chen@example.org")),
              formula(3, 1, number(0)),
              formula(3, 2, boolean(true)),
              formula(3, 3, FormulaResult{FormulaResult::EmptyText, 0, {}, 0})};
    return cells;
}

// One parameter set; name also becomes the test-name suffix through the instantiation's name
// generator.
struct BookCase
{
    const char* name;
    // BIFF version passed to xls::Book; the cases use 3, 4, 5 and 8.
    int version;
    const char* stream; // empty: the version's own name
    bool date1904;
};

// Adds the BookCase parameter to the SourcesTest helpers (path, list, context, runPython).
class XlsBookTest : public SourcesTest, public ::testing::WithParamInterface<BookCase>
{
};

// Each case writes the same cells in one BIFF version, under one stream name and date system, then
// reads them back through the table list and through a SQL query.
TEST_P(XlsBookTest, EveryRowAndTheStoredFormulaResultsComeThrough)
{
    const BookCase& c = GetParam();
    xls::Book book;
    book.version = c.version;
    book.date1904 = c.date1904;
    book.cells = formulaCells();
    const QString file = path(QStringLiteral("Libro.xls"));
    xls::writeBook(file, book, QString::fromUtf8(c.stream));
    // Versions 5 and 8 expect the single sheet as "Hoja1$", while versions 3 and 4 expect
    // "Libro$".
    const QString sheet = c.version >= 5 ? QStringLiteral("Hoja1$") : QStringLiteral("Libro$");
    EXPECT_EQ(ListSource::tableNames(list(Excel, excelString(file), QString()), context()), QStringList{sheet});

    // The fourth argument of list names the email column, and the query's ORDER BY fixes the row
    // order that the column checks compare against.
    RecordSet rows = ListSource::open(list(Excel,
                                           excelString(file),
                                           QStringLiteral("SELECT * FROM [%1] ORDER BY Email").arg(sheet),
                                           QStringLiteral("Email")),
                                      context());
    EXPECT_EQ(fieldNames(rows), (QStringList{"Email", "Total", "Activo", "Estado", "Alta"}));
    EXPECT_EQ(column(rows, QStringLiteral("Email")),
              (QStringList{"ana@example.org", "bo@example.org", "chen@example.org"}));
    // Numbers lose trailing zeros: 3 reads as "3" and 0 as "0", not "3.0".
    EXPECT_EQ(column(rows, QStringLiteral("Total")), (QStringList{"12.5", "3", "0"}));
    // Booleans from stored results read as "True" and "False", not 1 and 0.
    EXPECT_EQ(column(rows, QStringLiteral("Activo")), (QStringList{"True", "False", "True"}));
    EXPECT_EQ(column(rows, QStringLiteral("Estado")), (QStringList{"pagado", "#DIV/0!", ""}));
    // Day 42000 is 27 December 2014 in the 1900 system and 28 December 2018 in the 1904 one.
    EXPECT_EQ(column(rows, QStringLiteral("Alta")),
              c.date1904 ? (QStringList{"28/12/2018", "29/12/2018", ""})
                         : (QStringList{"27/12/2014", "28/12/2014", ""}));
}

// Eight cases: the Capitals ones store the stream as WORKBOOK or BOOK instead of the default name,
// and the 1904 ones cover versions 8 and 4.
INSTANTIATE_TEST_SUITE_P(Versions,
                         XlsBookTest,
                         ::testing::Values(BookCase{"excel97", 8, "", false},
                                           BookCase{"excel97Capitals", 8, "WORKBOOK", false},
                                           BookCase{"excel97Mac1904", 8, "", true},
                                           BookCase{"excel5", 5, "", false},
                                           BookCase{"excel5Capitals", 5, "BOOK", false},
                                           BookCase{"excel4", 4, "", false},
                                           BookCase{"excel4Mac1904", 4, "", true},
                                           BookCase{"excel3", 3, "", false}),
                         [](const auto& info) { return std::string(info.param.name); });

// The fixture reduces an unreadable workbook to the message text of its SourceError.
class UnreadableWorkbookTest : public SourcesTest
{
protected:
    // Returns "no error" when tableNames succeeds, so a failed contains() check prints that; any
    // other exception type leaves the test as an error.
    QString errorOf(const QString& file)
    {
        try {
            ListSource::tableNames(list(Excel, excelString(file), QString()), context());
        } catch (const SourceError& e) {
            return e.message();
        }
        return QStringLiteral("no error");
    }
};

TEST_F(UnreadableWorkbookTest, PasswordsEmptyWorkbooksAndForeignDocumentsGiveTheMessageThatFits)
{
    xls::Book book;
    book.cells = formulaCells();
    // Sets Book's password flag; the reader must then report password protection instead of
    // reading the cells.
    book.password = true;
    const QString xlsFile = path(QStringLiteral("clave.xls"));
    xls::writeBook(xlsFile, book);
    // errorOf runs a second time only to stream the message when the check fails.
    EXPECT_TRUE(errorOf(xlsFile).contains(QStringLiteral("protegido con contraseña")))
        << errorOf(xlsFile).toStdString();

    // Excel keeps an encrypted .xlsx in a compound document with these two streams.
    const QString xlsxFile = path(QStringLiteral("clave.xlsx"));
    // A compound file with only these two streams, whose bytes are filler; the message must still
    // say password-protected and must not contain ".xls)".
    xls::writeCompoundFile(xlsxFile,
                           {{QStringLiteral("EncryptionInfo"), QByteArray("\x04\x00\x04\x00\x40\x00\x00\x00", 8)},
                            {QStringLiteral("EncryptedPackage"), QByteArray(9000, '\x5a')}});
    const QString encrypted = errorOf(xlsxFile);
    EXPECT_TRUE(encrypted.contains(QStringLiteral("protegido con contraseña"))) << encrypted.toStdString();
    EXPECT_FALSE(encrypted.contains(QStringLiteral(".xls)"))) << encrypted.toStdString();

    // Workbook globals and no sheet: said, never an empty table list.
    const QString noSheet = path(QStringLiteral("sin hojas.xls"));
    // The Workbook stream holds just two records built with the xls::record and xls::u16 helpers,
    // and the message must say there is no sheet.
    xls::writeCompoundFile(
        noSheet,
        {{QStringLiteral("Workbook"),
          xls::record(0x0809, xls::u16(0x0600) + xls::u16(5) + QByteArray(12, '\0')) + xls::record(0x000a, {})}});
    EXPECT_TRUE(errorOf(noSheet).contains(QStringLiteral("no contiene ninguna hoja de cálculo")))
        << errorOf(noSheet).toStdString();

    // A compound file whose only stream is WordDocument has no workbook stream under any accepted
    // name, which gets its own message.
    const QString document = path(QStringLiteral("carta.xls"));
    xls::writeCompoundFile(document, {{QStringLiteral("WordDocument"), QByteArray(5000, '\0')}});
    EXPECT_TRUE(errorOf(document).contains(QStringLiteral("no contiene el flujo del libro")))
        << errorOf(document).toStdString();
}

// A minimal .xlsx from its parts: one sheet, shared strings, a date style (XF 1) and the date system.
const char* const XlsxScript = R"(
import sys, zipfile
out, kind = sys.argv[1], sys.argv[2]
date1904 = kind == '1904'
rows, strings = [], []
if kind in ('1904', '1900'):
    strings = ['Email', 'Alta', 'ana@example.org', 'Nombre', 'Ana &amp; Bo &#241;&#x4E2D; &lt;x&gt;<![CDATA[ & <y>]]>']
    rows = ['<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c><c r="C1" t="s"><v>3</v></c></row>',
            '<row r="2"><c r="A2" t="s"><v>2</v></c><c r="B2" s="1"><v>42000</v></c><c r="C2" t="s"><v>4</v></c></row>']
elif kind == 'far':
    strings = ['Email', 'Lejos']
    rows.append('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="XFD1" t="s"><v>1</v></c></row>')
    for r in range(2, 4001):
        rows.append('<row r="%d"><c r="A%d" t="inlineStr"><is><t>u%d@example.org</t></is></c><c r="XFD%d"><v>%d</v></c></row>' % (r, r, r, r, r))
elif kind == 'long':
    strings = ['Email', 'Nota', 'a' * (50 * 1024 * 1024)]
    rows.append('<row r="1"><c r="A1" t="s"><v>0</v></c><c r="B1" t="s"><v>1</v></c></row>')
    for r in range(2, 5):
        rows.append('<row r="%d"><c r="A%d" t="inlineStr"><is><t>u%d@example.org</t></is></c><c r="B%d" t="s"><v>2</v></c></row>' % (r, r, r, r))
ns = 'xmlns="http://schemas.openxmlformats.org/spreadsheetml/2006/main"'
rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'
with zipfile.ZipFile(out, 'w', zipfile.ZIP_DEFLATED) as z:
    z.writestr('[Content_Types].xml', '<Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>')
    z.writestr('_rels/.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="%s/officeDocument" Target="xl/workbook.xml"/></Relationships>' % rel)
    z.writestr('xl/workbook.xml', '<workbook %s xmlns:r="%s"><workbookPr date1904="%d"/><sheets><sheet name="Hoja1" sheetId="1" r:id="rId1"/></sheets></workbook>' % (ns, rel, 1 if date1904 else 0))
    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships"><Relationship Id="rId1" Type="%s/worksheet" Target="worksheets/sheet1.xml"/></Relationships>' % rel)
    z.writestr('xl/styles.xml', '<styleSheet %s><cellXfs count="2"><xf numFmtId="0"/><xf numFmtId="14"/></cellXfs></styleSheet>' % ns)
    z.writestr('xl/sharedStrings.xml', '<sst %s>%s</sst>' % (ns, ''.join('<si><t>%s</t></si>' % s for s in strings)))
    z.writestr('xl/worksheets/sheet1.xml', '<worksheet %s><sheetData>%s</sheetData></worksheet>' % (ns, ''.join(rows)))
)";

// Each open call runs XlsxScript to build a fresh file named after the kind, then queries its only
// sheet, Hoja1.
class XlsxShapeTest : public SourcesTest
{
protected:
    RecordSet open(const char* kind, const QString& email = QStringLiteral("Email"))
    {
        const QString file = path(QStringLiteral("%1.xlsx").arg(QLatin1String(kind)));
        // The kind is both the file name and the script's second argument, which picks the rows,
        // the shared strings and date1904.
        runPython(QString::fromUtf8(XlsxScript), {file, QString::fromLatin1(kind)});
        return ListSource::open(list(Excel, excelString(file), QStringLiteral("SELECT * FROM [Hoja1$]"), email),
                                context());
    }
};

TEST_F(XlsxShapeTest, DatesFollowTheWorkbooksDateSystem)
{
    // Both files store 42000 in B2 with style 1 (numFmtId 14). Only workbookPr date1904 differs,
    // so the rendered dates differ by the system alone.
    const RecordSet rows = open("1900");
    EXPECT_EQ(rows.text(QStringLiteral("Alta")), QStringLiteral("27/12/2014"));
    EXPECT_EQ(open("1904").text(QStringLiteral("Alta")), QStringLiteral("28/12/2018"));
    // Entities, character references and CDATA in shared strings.
    EXPECT_EQ(rows.text(QStringLiteral("Nombre")), QString::fromUtf8("Ana & Bo ñ中 <x> & <y>"));
}

// Guards against readers that size rows by the highest column reference or copy a shared string
// per cell without a length cap.
TEST_F(XlsxShapeTest, CellsFarApartAndAHugeSharedStringStayBounded)
{
    // One cell in the last column (XFD) on 4,000 rows: two columns, not 16,384.
    RecordSet far = open("far");
    EXPECT_EQ(fieldNames(far), (QStringList{"Email", "Lejos"}));
    // Rows 2 to 4000 of range(2, 4001) give 3999 records under the header row.
    EXPECT_EQ(far.recordCount(), 3999);
    far.last();
    EXPECT_EQ(far.text(QStringLiteral("Email")), QStringLiteral("u4000@example.org"));
    // The XFD cell holds a bare number, so it reads as "4000", not as a shared-string index.
    EXPECT_EQ(far.text(QStringLiteral("Lejos")), QStringLiteral("4000"));

    // A 50 MB text used by every row is cut at Excel's own limit.
    RecordSet longText = open("long");
    // Rows 2 to 4 give three records, and every Nota cell points at shared string 2.
    EXPECT_EQ(longText.recordCount(), 3);
    for (longText.first(); !longText.eof(); longText.next()) {
        // 32767 characters is the cap each record must hit, whatever the source string length.
        EXPECT_EQ(longText.text(QStringLiteral("Nota")).size(), 32767);
    }
}
} // namespace
