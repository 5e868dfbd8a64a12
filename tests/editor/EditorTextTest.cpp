/*
 * Tests the EditorText free functions and AttachmentModel directly, without the main window.
 * Covered are the UTF-8 meta rule applied on load, regular-expression replace, campaign size,
 * splitting delimited text, colour conversions, attachment texts and 64-bit file sizes. The meta
 * cases form a parameterised suite, and each case is named by its name field.
 */
#include "campaigns/editor/EditorText.h"

#include "campaigns/editor/AttachmentModel.h"
#include "platform/ui/ColorGalleryColors.h"

#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace EditorText;

namespace
{
// The tag the meta rule writes in place of each meta it replaces.
const QString utf8Meta = QStringLiteral("<META content=\"text/html; charset=utf-8\" http-equiv=Content-Type>");
} // namespace

struct MetaCase
{
    const char* name;
    QString html;
    QString expected;
};

// Lets gtest print a case by its name instead of the bytes of the struct.
void PrintTo(const MetaCase& c, std::ostream* os)
{
    *os << c.name;
}

class Utf8MetaRule : public ::testing::TestWithParam<MetaCase>
{
};

TEST_P(Utf8MetaRule, AppliesOnLoad)
{
    EXPECT_EQ(withUtf8Meta(GetParam().html), GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(
    Pages,
    Utf8MetaRule,
    ::testing::Values(
        MetaCase{"UpperCaseCharsetReplaced",
                 QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\">"
                                "</head><body>x</body></html>"),
                 QStringLiteral("<html><head>") + utf8Meta + QStringLiteral("</head><body>x</body></html>")},
        MetaCase{"MentionAnywhereKeepsThePage",
                 QStringLiteral("<html><head><META charset=latin1></head><body>utf-8 es mejor</body></html>"),
                 QStringLiteral("<html><head><META charset=latin1></head><body>utf-8 es mejor</body></html>")},
        MetaCase{"EveryMetaInItsPlace",
                 QStringLiteral("<META name=a content=1><p>y</p><meta name=b content=2>"),
                 utf8Meta + QStringLiteral("<p>y</p>") + utf8Meta},
        MetaCase{"NoMetaNoneAdded", QStringLiteral("<p>hola</p>"), QStringLiteral("<p>hola</p>")},
        MetaCase{"BlankDocumentUnchanged", BlankDocument, BlankDocument}),
    [](const ::testing::TestParamInfo<MetaCase>& info) { return std::string(info.param.name); });

TEST(EditorText, RegexReplaceReplacesTheFirstOccurrencePerMatch)
{
    // Two equal matches: each replaces the first one still left.
    EXPECT_EQ(RegexReplace(QStringLiteral("<META a><meta A>"), QStringLiteral("<META [^>]+>"), QStringLiteral("X")),
              QStringLiteral("XX"));
    // Without a match, the input comes back unchanged.
    EXPECT_EQ(RegexReplace(QStringLiteral("abc"), QStringLiteral("z"), QStringLiteral("X")), QStringLiteral("abc"));
}

TEST(EditorText, CampaignSizeIsKilobytesAtLeastOne)
{
    // Examples: empty and 1023 characters both give 0 kilobytes, raised to 1. 2048 gives 2, and
    // 3071 characters give 2 because the division rounds down.
    EXPECT_EQ(campaignSize(QString()), 1);
    EXPECT_EQ(campaignSize(QString(1023, QLatin1Char('a'))), 1);
    EXPECT_EQ(campaignSize(QString(2048, QLatin1Char('a'))), 2);
    EXPECT_EQ(campaignSize(QString(3071, QChar(0x00F1))), 2); // characters, not bytes
}

TEST(EditorText, SplitKeepsBlanksAndEmptyPieces)
{
    // A path with a space stays whole. Empty input gives no pieces, while "a;;b" keeps its empty
    // middle piece, giving three.
    EXPECT_EQ(SplitDelimitedText(QStringLiteral("/a b/c.pdf;/d.txt"), QLatin1Char(';')),
              (QStringList{QStringLiteral("/a b/c.pdf"), QStringLiteral("/d.txt")}));
    EXPECT_TRUE(SplitDelimitedText(QString(), QLatin1Char(';')).isEmpty());
    EXPECT_EQ(SplitDelimitedText(QStringLiteral("a;;b"), QLatin1Char(';')).size(), 3);
}

TEST(EditorText, ColoursRoundTrip)
{
    // HtmlToColor swaps red and blue, so #FF0000 becomes 0x0000FF. ColorToHtml swaps them back, so
    // 0x123456 becomes #563412, and the two functions invert each other.
    EXPECT_EQ(HtmlToColor(QStringLiteral("#FF0000")), 0x0000FFu);
    EXPECT_EQ(HtmlToColor(QStringLiteral("#0000FF")), 0xFF0000u);
    EXPECT_EQ(ColorToHtml(0x123456), QStringLiteral("#563412"));
    // The command text is six hex digits without '#'. With 808080 the byte order cannot matter.
    EXPECT_EQ(ColorToCommandText(colorOfValue(0x808080)), QStringLiteral("808080"));
    EXPECT_EQ(HtmlToColor(ColorToHtml(0xA1B2C3)), 0xA1B2C3u);
}

TEST(EditorText, AttachmentTexts)
{
    // The expected decimal point is taken from the locale, so the test holds under any locale.
    const QString point = QLocale().decimalPoint();
    // Up to 1024 KB the size reads in KB. Above that it reads in MB: 1536 reads as 1.5 MB, and
    // 2048 reads as 2 MB with no decimals.
    EXPECT_EQ(attachmentDisplayText(QStringLiteral("/tmp/x/informe.pdf"), 12), QStringLiteral("informe.pdf (12 KB)"));
    EXPECT_EQ(attachmentDisplayText(QStringLiteral("a.txt"), 0), QStringLiteral("a.txt (0 KB)"));
    EXPECT_EQ(attachmentDisplayText(QStringLiteral("a.txt"), 1024), QStringLiteral("a.txt (1024 KB)"));
    EXPECT_EQ(attachmentDisplayText(QStringLiteral("a.txt"), 1536), QStringLiteral("a.txt (1") + point + "5 MB)");
    EXPECT_EQ(attachmentDisplayText(QStringLiteral("a.txt"), 2048), QStringLiteral("a.txt (2 MB)"));
}

// A started kilobyte counts: a small file never reads as empty.
TEST(EditorText, AttachmentsShowStartedKilobytes)
{
    QTemporaryDir dir;
    const auto write = [&dir](const char* name, qsizetype bytes) {
        QFile file(dir.filePath(QString::fromLatin1(name)));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(bytes, 'x'));
        return file.fileName();
    };
    AttachmentModel model;
    // Examples: 52 bytes reads as 1 KB, 1024 as 1 KB, 1025 as 2 KB (a started kilobyte rounds up),
    // and an empty file as 0 KB.
    model.load(write("nota.txt", 52) + QLatin1Char(';') + write("justo.txt", 1024) + QLatin1Char(';') +
               write("mas.txt", 1025) + QLatin1Char(';') + write("vacio.txt", 0));
    ASSERT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("nota.txt (1 KB)"));
    EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), QStringLiteral("justo.txt (1 KB)"));
    EXPECT_EQ(model.data(model.index(2), Qt::DisplayRole).toString(), QStringLiteral("mas.txt (2 KB)"));
    EXPECT_EQ(model.data(model.index(3), Qt::DisplayRole).toString(), QStringLiteral("vacio.txt (0 KB)"));
}

TEST(EditorText, FileSizesAre64Bits)
{
    QTemporaryDir dir;
    // Sparse: 3 GiB of size, no disk used.
    const QString big = dir.filePath(QStringLiteral("big.bin"));
    QFile file(big);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // 3 << 30 bytes, which is 3 GiB and too large for 32 bits.
    ASSERT_TRUE(file.resize(qint64(3) << 30));
    file.close();
    EXPECT_EQ(QueryFileSize(big), qint64(3) << 30);
    // A missing file or an empty path gives -1, and kilobytes turns -1 into 0.
    EXPECT_EQ(QueryFileSize(dir.filePath(QStringLiteral("missing"))), -1);
    EXPECT_EQ(QueryFileSize(QString()), -1);
    EXPECT_EQ(kilobytes(-1), 0);

    AttachmentModel model;
    model.load(big + QStringLiteral(";") + dir.filePath(QStringLiteral("missing.doc")));
    ASSERT_EQ(model.rowCount(), 2);
    // Example: 3 << 30 bytes is 3 << 20 = 3145728 KB, which reads as 3072 MB.
    EXPECT_EQ(model.rows().at(0).fileSize, qint64(3) << 20);
    EXPECT_EQ(model.data(model.index(0), Qt::DisplayRole).toString(), QStringLiteral("big.bin (3072 MB)"));
    EXPECT_EQ(model.data(model.index(1), Qt::DisplayRole).toString(), QStringLiteral("missing.doc (0 KB)"));
    // The row for a missing file still has an icon.
    EXPECT_FALSE(model.data(model.index(1), Qt::DecorationRole).value<QIcon>().isNull());
    // joined gives back the loaded text, the missing path included.
    EXPECT_EQ(model.joined(), big + QStringLiteral(";") + dir.filePath(QStringLiteral("missing.doc")));
}
