/*
 * Google Tests for the about box and the help manual. Parameterized cases fix how physical memory
 * is formatted per locale. The about box tests build TFormAcercaDe over the fixture's folder and
 * check its labels, licence text, memory timer, parent window and links. The help tests check
 * which manual file is opened or named as missing. URL openings go to a UrlRecorder set as the
 * desktop's handler, so no program is launched.
 */
#include "app/HelpFile.h"
#include "app/MemoryStatus.h"
#include "app/TFormAcercaDe.h"
#include "platform/text/TextTable.h"
#include "tests/appwindows/AppWindowsFixture.h"
#include "tests/common/ClippedTexts.h"
#include "tests/common/CaseName.h"
#include "tests/common/UrlRecorder.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

// One formatting case: a byte count, the locale's language and the expected text.
struct MemoryText
{
    qint64 bytes;
    QLocale::Language language;
    const char* shown;
};

class PhysicalMemoryText : public ::testing::TestWithParam<MemoryText>
{
};

TEST_P(PhysicalMemoryText, WholeMegabytesGroupedByTheLocale)
{
    const MemoryText& c = GetParam();
    EXPECT_EQ(MemoryStatus::physicalMemoryText(c.bytes, QLocale(c.language)), QString::fromUtf8(c.shown));
}

// 8 << 30 bytes is 8,192 MB, grouped with a dot in Spanish and a comma in English. 512 MB plus
// 1,048,575 bytes is one byte short of 513 MB and still shows 512, so parts of a megabyte are
// dropped. 1 << 40 bytes is 1,048,576 MB. Each case is named by its expected text.
INSTANTIATE_TEST_SUITE_P(AboutBox,
                         PhysicalMemoryText,
                         ::testing::Values(MemoryText{8LL << 30, QLocale::Spanish, "8.192 MB"},
                                           MemoryText{8LL << 30, QLocale::English, "8,192 MB"},
                                           MemoryText{(512LL << 20) + 1048575, QLocale::Spanish, "512 MB"},
                                           MemoryText{1LL << 40, QLocale::Spanish, "1.048.576 MB"}),
                         caseNamesBy<&MemoryText::shown>());

class AboutBox : public AppWindowsFixture
{
};

TEST_F(AboutBox, ShowsTheMachinesMemoryEverySecondAndTheAgreement)
{
    QFile agreement(file("eula.es.txt"));
    ASSERT_TRUE(agreement.open(QIODevice::WriteOnly));
    // The file starts with three leading bytes and uses CRLF line ends; the text expected in the
    // box has neither.
    agreement.write("\xEF\xBB\xBF"
                    "Contrato de licencia\r\nCláusula única: ñandú.\r\n");
    agreement.close();

    TFormAcercaDe box(nullptr, m_dir.path(), "2016 vol 1");
    EXPECT_EQ(box.windowTitle(), "Acerca de...");
    EXPECT_EQ(box.findChild<QLabel*>("LabelSV")->text(), "Versión 2016 vol 1");
    EXPECT_EQ(box.findChild<QPlainTextEdit*>("MemoComments")->toPlainText(),
              "Contrato de licencia\nCláusula única: ñandú.\n");
    auto* physical = box.findChild<QLabel*>("LabelPhysMemory");
    auto* load = box.findChild<QLabel*>("LabelFreeRes");
    // Before the one-second timer first fires, the label holds 0.
    EXPECT_EQ(physical->text(), "0") << "until the first tick";

    auto* timer = box.findChild<QTimer*>("TimerSystem");
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    // Allows up to 60 seconds for the first tick to replace it.
    ASSERT_TRUE(QTest::qWaitFor([&] { return physical->text() != "0"; }, 60000));

    const MemoryStatus status = MemoryStatus::read();
    EXPECT_GT(status.totalBytes, 64LL << 20);
    // The label must match the formatter's output for the default locale.
    EXPECT_EQ(physical->text(), MemoryStatus::physicalMemoryText(status.totalBytes, QLocale()));
    const QRegularExpression percent(QStringLiteral("^(\\d{1,3}) %$"));
    const QRegularExpressionMatch match = percent.match(load->text());
    ASSERT_TRUE(match.hasMatch()) << load->text().toStdString();
    EXPECT_GT(match.captured(1).toInt(), 0);
    EXPECT_LE(match.captured(1).toInt(), 100);
}

TEST_F(AboutBox, WithoutTheAgreementFileTheNoticeStays)
{
    TFormAcercaDe box(nullptr, m_dir.path(), "2016 vol 1");
    EXPECT_FALSE(box.findChild<QPlainTextEdit*>("MemoComments")->toPlainText().isEmpty());
    EXPECT_TRUE(box.findChild<QPlainTextEdit*>("MemoComments")->isReadOnly());
}

TEST_F(AboutBox, StaysAboveTheWindowItWasOpenedFrom)
{
    // The box is built with no parent, yet it must take the active editor as its parent.
    QDialog editor;
    editor.show();
    editor.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&editor));
    TFormAcercaDe box(nullptr, m_dir.path(), "2016 vol 1");
    EXPECT_EQ(box.parentWidget(), &editor);
}

// Records what the desktop would be asked to open.
class Help : public AppWindowsFixture
{
protected:
    void SetUp() override
    {
        AppWindowsFixture::SetUp();
        // file: URLs go to the recorder's open slot instead of the desktop; TearDown removes the
        // handler so later tests get the default again.
        QDesktopServices::setUrlHandler("file", &recorder, "open");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler("file");
        AppWindowsFixture::TearDown();
    }
    UrlRecorder recorder;
};

TEST_F(Help, AMissingManualIsNamedInAMessage)
{
    openHelp(m_dir.path(), nullptr);
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().type, DialogType::Error);
    // The missing path is shown with native separators.
    EXPECT_EQ(messages.first().text, "No se encuentra el archivo: " + QDir::toNativeSeparators(file("ayuda.pdf")));
    EXPECT_TRUE(recorder.opened.isEmpty());
}

TEST_F(Help, TheManualOfTheDataFolderIsOpened)
{
    QFile manual(file("ayuda.pdf"));
    ASSERT_TRUE(manual.open(QIODevice::WriteOnly));
    manual.write("%PDF-1.4\n");
    manual.close();
    openHelp(m_dir.path(), nullptr);
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(recorder.opened, QList<QUrl>{QUrl::fromLocalFile(file("ayuda.pdf"))});
}

// The licence shown is the one in the user's language; a language without its own file shows the
// notice in that language, not the Spanish agreement.
TEST_F(AboutBox, TheAgreementIsTheOneOfTheUsersLanguage)
{
    // Each file is closed when its QFile goes out of scope at the end of the lambda.
    const auto write = [this](const char* name, const char* text) {
        QFile agreement(file(name));
        ASSERT_TRUE(agreement.open(QIODevice::WriteOnly));
        agreement.write(text);
    };
    write("eula.es.txt", "Contrato de licencia\n");
    write("eula.en.txt", "Licence agreement\n");
    const struct
    {
        const char* language;
        const char* shown;
    } cases[] = {
        {"Español", "Contrato de licencia\n"},
        {"English", "Licence agreement\n"},
        {"Deutsch",
         "Dieses Programm ist durch das Urheberrecht geschützt. Seine Nutzung unterliegt den Bedingungen des "
         "beiliegenden Endbenutzer-Lizenzvertrags."},
    };
    // There is no eula file for German, so its case expects the German notice rather than either
    // file.
    for (const auto& c : cases) {
        TextTable::instance().setCultureName(QString::fromUtf8(c.language));
        TFormAcercaDe box(nullptr, m_dir.path(), "2016 vol 1");
        EXPECT_EQ(box.findChild<QPlainTextEdit*>("MemoComments")->toPlainText(), QString::fromUtf8(c.shown))
            << c.language;
    }
    // Resets the culture so later tests do not run in the last language set.
    TextTable::instance().setCultureName({});
}

// No placeholder address: with no web page of the maker's there is no link to follow.
TEST_F(AboutBox, LinksNoAddressAndShowsItsTextsWhole)
{
    UrlRecorder recorder;
    // Both web schemes go to the recorder, so any link the box follows would show up.
    QDesktopServices::setUrlHandler("https", &recorder, "open");
    QDesktopServices::setUrlHandler("http", &recorder, "open");
    TFormAcercaDe box(nullptr, m_dir.path(), "2016 vol 1");
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    EXPECT_FALSE(box.findChild<QLabel*>("Label1")->isVisible());
    // Clicking the logo must not open anything.
    QTest::mouseClick(box.findChild<QLabel*>("ImageLogo"), Qt::LeftButton);
    EXPECT_TRUE(recorder.opened.isEmpty());
    // No text in the shown box may be cut off; any clipped texts are printed on failure.
    EXPECT_TRUE(clippedTexts(&box).isEmpty()) << clippedTexts(&box).join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(box.findChild<QPushButton*>("ButtonAceptar")->icon().isNull());
    QDesktopServices::unsetUrlHandler("https");
    QDesktopServices::unsetUrlHandler("http");
}


TEST_F(Help, AnotherLanguageWithoutItsManualGetsTheSpanishOne)
{
    QFile spanish(file("ayuda.pdf"));
    ASSERT_TRUE(spanish.open(QIODevice::WriteOnly));
    spanish.close();
    // With only ayuda.pdf present, English falls back to it; once ayuda.en.pdf exists English gets
    // its own file, while Español still gets ayuda.pdf.
    EXPECT_EQ(helpFilePath(m_dir.path(), QStringLiteral("English")), file("ayuda.pdf"));
    QFile english(file("ayuda.en.pdf"));
    ASSERT_TRUE(english.open(QIODevice::WriteOnly));
    english.close();
    EXPECT_EQ(helpFilePath(m_dir.path(), QStringLiteral("English")), file("ayuda.en.pdf"));
    EXPECT_EQ(helpFilePath(m_dir.path(), QStringLiteral("Español")), file("ayuda.pdf"));
}

