// Damaged list files: each ends with a clear error for that list, naming the file, and the
// program goes on. Access and Excel files are read in a child process with limits.
#include "platform/sources/ListFileReader.h"

#include "SourcesTestSupport.h"
#include "XlsFixtures.h"
#include "platform/sources/SourceError.h"

#include <QFile>

namespace
{
const QString Access = QStringLiteral("MS Access");
const QString Excel = QStringLiteral("MS Excel");

// One changed byte of a good file. For Access files the offset is in the fixture; for the .xls
// file it counts from the end of its workbook stream (negative) or names a record to change.
struct DamageCase
{
    const char* name;
    const char* fixture; // an Access fixture, or "xls" for a generated workbook
    qint64 offset;
    quint8 was;
    quint8 becomes;
    const char* expected;
};

class DamagedFileTest : public SourcesTest, public ::testing::WithParamInterface<DamageCase>
{
protected:
    QString damagedXls(const DamageCase& c)
    {
        xls::Book book;
        book.cells = {{0, 0, xls::Cell::Text, 0, QStringLiteral("Email"), {}},
                      {1, 0, xls::Cell::Text, 0, QStringLiteral("ana@example.org"), {}}};
        QByteArray stream = xls::biffStream(book);
        if (c.offset < 0) {
            const qint64 at = stream.size() + c.offset;
            EXPECT_EQ(static_cast<quint8>(stream.at(at)), c.was);
            stream[at] = static_cast<char>(c.becomes);
        } else { // the highest byte of the sheet's position in the sheet entry (record 0x85)
            const qsizetype entry = stream.indexOf(QByteArray("\x85\x00", 2));
            EXPECT_GT(entry, 0);
            EXPECT_EQ(static_cast<quint8>(stream.at(entry + 7)), c.was);
            stream[entry + 7] = static_cast<char>(c.becomes);
        }
        const QString file = path(QStringLiteral("dañado.xls"));
        xls::writeCompoundFile(file, {{QStringLiteral("Workbook"), stream}});
        return file;
    }
};

TEST_P(DamagedFileTest, IsAClearErrorForThatListAndTheProgramGoesOn)
{
    const DamageCase& c = GetParam();
    const bool excel = QLatin1String(c.fixture) == QLatin1String("xls");
    const QString file = excel ? damagedXls(c)
                               : patchedAccessFixture(QString::fromLatin1(c.fixture),
                                                      QStringLiteral("dañado.mdb"),
                                                      {{c.offset, c.was, c.becomes}});
    const MailListRow damaged =
        excel ? list(Excel, excelString(file), QStringLiteral("SELECT * FROM [Hoja1$]"), QStringLiteral("Email"))
              : list(Access,
                     accessString(file),
                     QStringLiteral("SELECT * FROM [DateTest]"),
                     QStringLiteral("ShortTextCol"));
    try {
        ListSource::open(damaged, context());
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_EQ(e.listName(), QStringLiteral("Prueba"));
        EXPECT_TRUE(e.message().contains(QStringLiteral("El archivo %1 está dañado").arg(file)))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(c.expected))) << e.message().toStdString();
    }
    // The same process reads a good list right after.
    const RecordSet good = ListSource::open(list(Access,
                                                 accessString(copyAccessFixture(QStringLiteral("nwind.mdb"))),
                                                 QStringLiteral("SELECT * FROM [Shippers]"),
                                                 QStringLiteral("CompanyName")),
                                            context());
    EXPECT_EQ(good.recordCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(
    Bytes,
    DamagedFileTest,
    ::testing::Values(
        // The usage-map pointer of the table definition: libmdb follows it and crashes (or, built
        // with AddressSanitizer, reports the bad read and stops).
        DamageCase{"accessCrash", "DateTestDatabase.mdb", 0x12037, 0x00, 0xff, ""},
        // The row count of the table's data page: libmdb returns no row and no error.
        DamageCase{"accessNoRows", "DateTestDatabase.mdb", 0x1400c, 0x06, 0x00, "da 0 de las 6 filas"},
        // A row offset of the data page: libmdb drops one row quietly.
        DamageCase{"accessRowLost", "DateTestDatabase.mdb", 0x14019, 0x0e, 0xff, "da 5 de las 6 filas"},
        // The length of the last record of the workbook stream runs past its end.
        DamageCase{"xlsRecordPastEnd", "xls", -2, 0x00, 0x40, "sobrepasa el final"},
        // The position of the sheet points far outside the stream.
        DamageCase{"xlsSheetOutside", "xls", 0, 0x00, 0x7f, "está fuera del archivo"}),
    [](const auto& info) { return std::string(info.param.name); });

struct LimitCase
{
    const char* name;
    ListFileReader::Limits limits;
    const char* expected;
};

class ReaderLimitTest : public SourcesTest, public ::testing::WithParamInterface<LimitCase>
{
};

TEST_P(ReaderLimitTest, EndsTheReaderAndSaysTheFileIsDamaged)
{
#if defined(__SANITIZE_ADDRESS__)
    if (GetParam().limits.memoryBytes < (1LL << 30)) {
        GTEST_SKIP() << "AddressSanitizer's shadow memory needs an unbounded address space";
    }
#endif
    const QString file = copyAccessFixture(QStringLiteral("nwind.mdb"));
    try {
        ListFileReader::open(
            ListFileReader::Format::Access, file, QStringLiteral("SELECT * FROM [Orders]"), GetParam().limits);
        FAIL() << "no error";
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.message().startsWith(QStringLiteral("El archivo %1 está dañado").arg(file)))
            << e.message().toStdString();
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().expected))) << e.message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Limits,
                         ReaderLimitTest,
                         ::testing::Values(LimitCase{"time", {0, 2LL << 30, 4LL << 30}, "más de 0 segundos"},
                                           LimitCase{"memory", {60, 64LL << 20, 4LL << 30}, ""},
                                           LimitCase{"output", {60, 2LL << 30, 32 * 1024}, "límite"}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace
