// List files read as the programs that wrote them meant: workbooks written by openpyxl and
// xlwt at test time, Access files patched from the shared fixtures (no tool here writes them).
#include "SourcesTestSupport.h"
#include "XlsFixtures.h"
#include "platform/sources/ListFileReader.h"
#include "platform/sources/SourceError.h"

#include <QFile>
#include <QRegularExpression>
#include <QtEndian>
#include <cstring>
#include <xlsxwriter.h>

namespace
{
const QString Access = QStringLiteral("MS Access");
const QString Excel = QStringLiteral("MS Excel");

class WriterFilesTest : public SourcesTest
{
protected:
    SourceContext anyColumns() const
    {
        SourceContext c = context();
        c.requireEmailField = false;
        return c;
    }
    RecordSet openExcel(const QString& file, const QString& sql)
    {
        return ListSource::open(list(Excel, excelString(file), sql), anyColumns());
    }
    RecordSet openAccess(const QString& file, const QString& sql)
    {
        return ListSource::open(list(Access, accessString(file), sql), anyColumns());
    }
    // The patches that turn the bytes at offset from `was` into `becomes`.
    static QList<BytePatch> patches(qint64 offset, const QByteArray& was, const QByteArray& becomes)
    {
        QList<BytePatch> list;
        for (qsizetype i = 0; i < was.size(); ++i) {
            list.append({offset + i, static_cast<quint8>(was.at(i)), static_cast<quint8>(becomes.at(i))});
        }
        return list;
    }
};

// A date-time in a cell formatted to show only its time is still that moment: every other reader
// gives the date with it. A time alone (less than a day) stays a time.
TEST_F(WriterFilesTest, TimeFormattedDateTimesKeepTheirDate)
{
    const QString xlsx = path(QStringLiteral("horas.xlsx"));
    const QString xls = path(QStringLiteral("horas.xls"));
    runPython(QStringLiteral(R"(
import sys, datetime, openpyxl, xlwt
book = openpyxl.Workbook()
s = book.active
s.title = 'Turnos'
s.append(['Email', 'Entrada', 'Hora'])
s.append(['ana@example.org', datetime.datetime(2015, 7, 28, 7, 30), datetime.time(9, 15)])
s['B2'].number_format = 'hh:mm:ss'
s['C2'].number_format = 'hh:mm'
book.save(sys.argv[1])
old = xlwt.Workbook()
t = old.add_sheet('Turnos')
hours = xlwt.easyxf(num_format_str='hh:mm:ss')
for c, h in enumerate(['Email', 'Entrada', 'Hora']):
    t.write(0, c, h)
t.write(1, 0, 'ana@example.org')
t.write(1, 1, datetime.datetime(2015, 7, 28, 7, 30), hours)
t.write(1, 2, datetime.time(9, 15), hours)
old.save(sys.argv[2])
)"),
              {xlsx, xls});
    for (const QString& file : {xlsx, xls}) {
        RecordSet rows = openExcel(file, QStringLiteral("SELECT * FROM [Turnos$]"));
        ASSERT_EQ(rows.recordCount(), 1) << file.toStdString();
        EXPECT_EQ(rows.value(QStringLiteral("Entrada")).toDateTime(), QDateTime(QDate(2015, 7, 28), QTime(7, 30)))
            << file.toStdString() << ": " << rows.text(QStringLiteral("Entrada")).toStdString();
        EXPECT_TRUE(rows.text(QStringLiteral("Hora")).startsWith(QStringLiteral("09:15"))) << file.toStdString();
    }
}

// A workbook of the 1904 date system counts days before 1904 as negative numbers.
TEST_F(WriterFilesTest, DatesBefore1904InA1904Workbook)
{
    const QString file = path(QStringLiteral("mac.xlsx"));
    runPython(QStringLiteral(R"(
import sys, datetime, openpyxl
from openpyxl.utils.datetime import CALENDAR_MAC_1904
book = openpyxl.Workbook()
book.epoch = CALENDAR_MAC_1904
s = book.active
s.title = 'Socios'
s.append(['Email', 'Alta'])
s.append(['ana@example.org', datetime.datetime(1903, 6, 15, 12, 0)])
s.append(['bo@example.org', datetime.datetime(1910, 1, 2)])
for row in (2, 3):
    s.cell(row, 2).number_format = 'yyyy-mm-dd hh:mm'
book.save(sys.argv[1])
)"),
              {file});
    RecordSet rows = openExcel(file, QStringLiteral("SELECT Alta FROM [Socios$] ORDER BY Email"));
    ASSERT_EQ(rows.recordCount(), 2);
    EXPECT_EQ(rows.value(0).toDateTime(), QDateTime(QDate(1903, 6, 15), QTime(12, 0)));
    rows.next();
    EXPECT_EQ(rows.value(0).toDate(), QDate(1910, 1, 2));
}

// XML reads a CR LF (or a lone CR) in text as LF; a CR written as a character reference stays.
TEST_F(WriterFilesTest, XlsxTextLineEndsAreThoseOfXml)
{
    const QString file = path(QStringLiteral("notas.xlsx"));
    runPython(QStringLiteral(R"(
import sys, zipfile, openpyxl
book = openpyxl.Workbook()
s = book.active
s.title = 'Notas'
s.append(['Email', 'Nota', 'Firma'])
s.append(['ana@example.org', 'uno\r\ndos\rtres', 'a\rb'])
book.save(sys.argv[1])
with zipfile.ZipFile(sys.argv[1]) as z:
    parts = {n: z.read(n) for n in z.namelist()}
# openpyxl writes every CR as a reference; other writers leave it in the text as it is.
name = 'xl/worksheets/sheet1.xml'
written = b'uno&#13;\ndos&#13;tres'
assert written in parts[name], 'openpyxl writes CRs another way now'
parts[name] = parts[name].replace(written, b'uno\r\ndos\rtres')
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for name, data in parts.items():
        z.writestr(name, data)
)"),
              {file});
    RecordSet rows = openExcel(file, QStringLiteral("SELECT * FROM [Notas$]"));
    ASSERT_EQ(rows.recordCount(), 1);
    EXPECT_EQ(rows.text(QStringLiteral("Nota")), QStringLiteral("uno\ndos\ntres"));
    EXPECT_EQ(rows.text(QStringLiteral("Firma")), QStringLiteral("a\rb"));
}

// Some writers give the sheet's DIMENSIONS record bytes beyond its fields; Excel reads the
// record by its own length.
TEST_F(WriterFilesTest, DimensionsRecordWithExtraBytes)
{
    xls::Book book;
    book.sheetName = QStringLiteral("Lista");
    const auto text = [](int row, int column, const char* value) {
        xls::Cell cell{row, column, xls::Cell::Text, 0, QString::fromUtf8(value), {}, 0};
        return cell;
    };
    book.cells = {text(0, 0, "Email"),
                  text(0, 1, "Nombre"),
                  text(1, 0, "ana@example.org"),
                  text(1, 1, "Ana"),
                  text(2, 0, "bo@example.org")};
    book.dimensions = xls::u32(0) + xls::u32(3) + xls::u16(0) + xls::u16(2) + xls::u16(0) + xls::u16(0);
    const QString file = path(QStringLiteral("dimensiones.xls"));
    xls::writeBook(file, book);
    EXPECT_EQ(column(openExcel(file, QStringLiteral("SELECT Email FROM [Lista$]")), QStringLiteral("Email")),
              (QStringList{"ana@example.org", "bo@example.org"}));

    // A cell outside the range the record declares is damage.
    book.cells.append(text(7, 0, "fuera@example.org"));
    xls::writeBook(file, book);
    try {
        openExcel(file, QStringLiteral("SELECT Email FROM [Lista$]"));
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.message().contains(QStringLiteral("fuera del rango"))) << e.message().toStdString();
    }
}

// What a file declares is checked against what it holds: a cut or shifted part is damage, never a
// list with rows missing.
TEST_F(WriterFilesTest, FilesThatHoldLessThanTheyDeclareAreDamaged)
{
    const QString xls = path(QStringLiteral("etiqueta.xls"));
    const QString tags = path(QStringLiteral("etiquetas.xlsx"));
    const QString strings = path(QStringLiteral("textos.xlsx"));
    runPython(QStringLiteral(R"(
import sys, zipfile, xlwt, openpyxl
book = xlwt.Workbook()
sheet = book.add_sheet('Hoja1')
for r in range(40):
    sheet.write(r, 0, 'Email' if r == 0 else 'reader%d@example.org' % r)
book.save(sys.argv[1])
data = bytearray(open(sys.argv[1], 'rb').read())
at = data.find(bytes([0xfd, 0x00, 0x0a, 0x00]))  # the first LABELSST record
data[at + 2] = 0x0e                              # its length: four bytes too many
open(sys.argv[1], 'wb').write(data)

def rewrite(path, name, old, new):
    with zipfile.ZipFile(path) as z:
        parts = {n: z.read(n) for n in z.namelist()}
    assert old in parts[name], old
    parts[name] = parts[name].replace(old, new, 1)
    with zipfile.ZipFile(path, 'w', zipfile.ZIP_DEFLATED) as z:
        for n, d in parts.items():
            z.writestr(n, d)

book = openpyxl.Workbook()
book.active.title = 'Hoja1'
for r in range(40):
    book.active.append(['Email' if r == 0 else 'reader%d@example.org' % r])
book.save(sys.argv[2])
rewrite(sys.argv[2], 'xl/worksheets/sheet1.xml', b'<row r="7">', b'<rxw r="7">')
)"),
              {xls, tags});
    lxw_workbook* book = workbook_new(strings.toUtf8().constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Hoja1");
    for (int r = 0; r < 40; ++r) {
        worksheet_write_string(sheet,
                               r,
                               0,
                               r == 0 ? "Email" : QStringLiteral("reader%1@example.org").arg(r).toUtf8().constData(),
                               nullptr);
    }
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    runPython(QStringLiteral(R"(
import sys, zipfile
with zipfile.ZipFile(sys.argv[1]) as z:
    parts = {n: z.read(n) for n in z.namelist()}
name = 'xl/sharedStrings.xml'
assert b'uniqueCount="40"' in parts[name]
parts[name] = parts[name].replace(b'uniqueCount="40"', b'uniqueCount="41"')
with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:
    for n, d in parts.items():
        z.writestr(n, d)
)"),
              {strings});
    const struct
    {
        QString file;
        const char* says;
    } cases[] = {{xls, "una longitud que su tipo nunca tiene"},
                 {tags, "una etiqueta de cierre nombra otro elemento"},
                 {strings, "contiene 40 textos donde declara 41"}};
    for (const auto& c : cases) {
        try {
            const int rows = openExcel(c.file, QStringLiteral("SELECT * FROM [Hoja1$]")).recordCount();
            ADD_FAILURE() << c.file.toStdString() << ": " << rows << " rows and no error";
        } catch (const SourceError& e) {
            EXPECT_TRUE(e.message().contains(QStringLiteral("está dañado"))) << e.message().toStdString();
            EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.says))) << e.message().toStdString();
        }
    }
}

// A small file is read once for its tables and rows while it stays as it is; written again, it
// is read again.
TEST_F(WriterFilesTest, AFileWrittenAgainIsReadAgain)
{
    const QString file = path(QStringLiteral("cambia.xlsx"));
    const auto write = [&](int rows) {
        lxw_workbook* book = workbook_new(file.toUtf8().constData());
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Hoja1");
        worksheet_write_string(sheet, 0, 0, "Email", nullptr);
        for (int r = 1; r <= rows; ++r) {
            worksheet_write_string(
                sheet, r, 0, QStringLiteral("reader%1@example.org").arg(r).toUtf8().constData(), nullptr);
        }
        ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
    };
    write(2);
    EXPECT_EQ(ListSource::tableNames(list(Excel, excelString(file), QString()), anyColumns()),
              QStringList{QStringLiteral("Hoja1$")});
    EXPECT_EQ(openExcel(file, QStringLiteral("SELECT * FROM [Hoja1$]")).recordCount(), 2);
    write(3);
    EXPECT_EQ(openExcel(file, QStringLiteral("SELECT * FROM [Hoja1$]")).recordCount(), 3);
}

// A damaged compound document: the reader's own reason, with the library's words after it.
TEST_F(WriterFilesTest, DamagedFileGivesTheReadersReasonAndTheLibrarysWords)
{
    const QString file = path(QStringLiteral("roto.xls"));
    runPython(QStringLiteral(R"(
import sys, xlwt
book = xlwt.Workbook()
book.add_sheet('Hoja1').write(0, 0, 'Email')
book.save(sys.argv[1])
data = bytearray(open(sys.argv[1], 'rb').read())
data[0x30] = 0x01  # the first directory sector: libgsf warns, then refuses the file
open(sys.argv[1], 'wb').write(data)
)"),
              {file});
    try {
        openExcel(file, QStringLiteral("SELECT * FROM [Hoja1$]"));
        FAIL() << "no error";
    } catch (const SourceError& e) {
        const QString message = e.message();
        EXPECT_TRUE(message.contains(QStringLiteral("No es un libro de Excel (.xls) legible")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QRegularExpression(QStringLiteral("su biblioteca de lectura ha informado: \\S"))))
            << message.toStdString();
        EXPECT_FALSE(message.contains(QStringLiteral("**"))) << message.toStdString();
    }
}

// Jet 4 keeps text as UTF-16: a character outside the basic plane is a surrogate pair. The
// patch writes "Year" and an emoji into a compressed text value ("Year 1999"): a zero byte
// switches the value from one byte a character to two (so no byte of the pair may be zero).
TEST_F(WriterFilesTest, AccessTextOutsideTheBasicPlane)
{
    const QByteArray emoji = QByteArray("Year") + '\0' + QByteArray(reinterpret_cast<const char*>(u"\U0001F60A"), 4);
    const QString file = patchedAccessFixture(QStringLiteral("DateTestDatabase.mdb"),
                                              QStringLiteral("emoji.mdb"),
                                              patches(0x14fad, QByteArrayLiteral("Year 1999"), emoji));
    RecordSet rows = openAccess(file, QStringLiteral("SELECT ShortTextCol FROM DateTest WHERE IDCol = 2"));
    ASSERT_EQ(rows.recordCount(), 1);
    EXPECT_EQ(rows.text(0), QStringLiteral("Year\U0001F60A"));
}

// The row count a table definition keeps may be stale; the pages hold the rows that count.
TEST_F(WriterFilesTest, AccessTableWithAStaleRowCount)
{
    for (const quint8 stale : {4, 9}) {
        const QString file = patchedAccessFixture(QStringLiteral("DateTestDatabase.mdb"),
                                                  QStringLiteral("cuenta%1.mdb").arg(stale),
                                                  {{0x12010, 0x06, stale}});
        EXPECT_EQ(openAccess(file, QStringLiteral("SELECT IDCol FROM DateTest")).recordCount(), 6)
            << "declared " << int(stale);
    }
}

// A Replication ID shows as Access shows it, {8-4-4-4-12}. The patch makes DateTimeCol (8 bytes
// at the start of the fixed part) a 16-byte Replication ID over it and DateCol.
TEST_F(WriterFilesTest, AccessReplicationIdKeepsEveryHyphen)
{
    const QString file = patchedAccessFixture(QStringLiteral("DateTestDatabase.mdb"),
                                              QStringLiteral("guid.mdb"),
                                              {{0x12058, 0x08, 0x0f}, {0x1206f, 0x08, 0x10}});
    RecordSet rows = openAccess(file, QStringLiteral("SELECT DateTimeCol FROM DateTest WHERE IDCol = 1"));
    ASSERT_EQ(rows.recordCount(), 1);
    // Row 1 holds 2021-12-02 in both date columns: day 44532 of Jet's calendar.
    unsigned char bytes[16];
    const double day = 44532.0;
    std::memcpy(bytes, &day, 8);
    std::memcpy(bytes + 8, &day, 8);
    const QString hex = QByteArray(reinterpret_cast<const char*>(bytes), 16).toHex().toUpper();
    const QString expected = QStringLiteral("{%1%2%3%4-%5%6-%7%8-%9-%10}")
                                 .arg(hex.mid(6, 2), hex.mid(4, 2), hex.mid(2, 2), hex.mid(0, 2))
                                 .arg(hex.mid(10, 2), hex.mid(8, 2), hex.mid(14, 2), hex.mid(12, 2))
                                 .arg(hex.mid(16, 4), hex.mid(20, 12));
    EXPECT_EQ(rows.text(0), expected);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\{[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}\\}$"))
                    .match(rows.text(0))
                    .hasMatch());
}

// Access hides its own tables, MSys..., whatever flags their catalog rows carry. The patch
// renames "Shippers" in the catalog, flags unchanged.
TEST_F(WriterFilesTest, AccessSystemTablesAreHiddenByName)
{
    const QString file = patchedAccessFixture(QStringLiteral("nwind.mdb"),
                                              QStringLiteral("sistema.mdb"),
                                              patches(0xb0bd, QByteArrayLiteral("Shippers"), "MSysShip"));
    const QStringList tables = ListSource::tableNames(list(Access, accessString(file), QString()), context());
    EXPECT_FALSE(tables.contains(QStringLiteral("MSysShip"))) << tables.join(QLatin1Char(',')).toStdString();
    EXPECT_FALSE(tables.contains(QStringLiteral("Shippers")));
    EXPECT_TRUE(tables.contains(QStringLiteral("Customers")));
}
} // namespace
