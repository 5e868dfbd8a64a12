#include "app/HelpFile.h"
#include "app/MemoryStatus.h"
#include "app/TFormAcercaDe.h"
#include "tests/appwindows/AppWindowsFixture.h"
#include "tests/common/CaseName.h"
#include "tests/common/UrlRecorder.h"

#include <QDesktopServices>
#include <QFile>
#include <QLabel>
#include <QLocale>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTest>
#include <QTimer>
#include <QUrl>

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
    EXPECT_EQ(physical->text(), "0") << "until the first tick";

    auto* timer = box.findChild<QTimer*>("TimerSystem");
    ASSERT_TRUE(timer);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 1000);
    ASSERT_TRUE(QTest::qWaitFor([&] { return physical->text() != "0"; }, 60000));

    const MemoryStatus status = MemoryStatus::read();
    EXPECT_GT(status.totalBytes, 64LL << 20);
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

TEST_F(Help, AnotherLanguageWithoutItsManualGetsTheSpanishOne)
{
    QFile spanish(file("ayuda.pdf"));
    ASSERT_TRUE(spanish.open(QIODevice::WriteOnly));
    spanish.close();
    EXPECT_EQ(helpFilePath(m_dir.path(), QStringLiteral("English")), file("ayuda.pdf"));
    QFile english(file("ayuda.en.pdf"));
    ASSERT_TRUE(english.open(QIODevice::WriteOnly));
    english.close();
    EXPECT_EQ(helpFilePath(m_dir.path(), QStringLiteral("English")), file("ayuda.en.pdf"));
    EXPECT_EQ(helpFilePath(m_dir.path(), QStringLiteral("Español")), file("ayuda.pdf"));
}
