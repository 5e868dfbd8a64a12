// F1 in the main window opens the manual the build made, installed into the data folder by the
// script the run command uses, in the interface's language.
#include "platform/text/TextTable.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/common/TestPaths.h"
#include "tests/common/UrlRecorder.h"

#include <QApplication>
#include <QDesktopServices>
#include <QFile>
#include <QProcess>
#include <QTest>
#include <QUrl>

namespace
{
// One parameter row: the name gtest shows for the case, the culture name set on the text table
// before F1 is pressed, and the manual's file name expected both in the data folder and under the
// build's share folder.
struct HelpCase
{
    const char* name;
    const char* culture;
    const char* file;
};

void PrintTo(const HelpCase& c, std::ostream* os)
{
    *os << c.name;
}

// Returns an empty array when the file cannot be opened, so a missing manual fails the "%PDF-" and
// equality checks instead of stopping the test.
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class HelpKey : public MainWindowFixture, public ::testing::WithParamInterface<HelpCase>
{
protected:
    void SetUp() override
    {
        MainWindowFixture::SetUp();
        // Every file: URL passed to QDesktopServices::openUrl goes to the recorder's open slot, so
        // no viewer starts and the test can read which URL was asked for.
        QDesktopServices::setUrlHandler(QStringLiteral("file"), &m_recorder, "open");
    }
    void TearDown() override
    {
        QDesktopServices::unsetUrlHandler(QStringLiteral("file"));
        // The culture is reset here as well as in the fixture, so the next case starts from the
        // default language.
        TextTable::instance().setCultureName(QString());
        MainWindowFixture::TearDown();
    }
    UrlRecorder m_recorder;
};

TEST_P(HelpKey, F1OpensTheBuiltManualInTheInterfacesLanguage)
{
    const HelpCase c = GetParam();
    QProcess prepare;
    // Merged channels make the assertion message below carry the script's whole output when it
    // exits non-zero; the wait allows up to 30 s.
    prepare.setProcessChannelMode(QProcess::MergedChannels);
    prepare.start(testpaths::sourceDir() + QStringLiteral("/scripts/prepare-data.sh"),
                  {testpaths::buildDir(), m_data->path()});
    ASSERT_TRUE(prepare.waitForFinished(30000));
    ASSERT_EQ(prepare.exitCode(), 0) << prepare.readAll().toStdString();
    TQvDBFormListMailings* window = open();
    ASSERT_NE(window, nullptr);
    // Set after the window exists, so the language checked is the one in force when F1 is handled.
    TextTable::instance().setCultureName(QString::fromUtf8(c.culture));

    window->activateWindow();
    // If no widget has focus, the key goes to the window itself.
    QTest::keyClick(QApplication::focusWidget() ? QApplication::focusWidget() : window, Qt::Key_F1);

    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString();
    const QString expected = m_data->file(QString::fromLatin1(c.file));
    ASSERT_EQ(m_recorder.opened, QList<QUrl>{QUrl::fromLocalFile(expected)});
    // The manual the build laid out, whole: a PDF of several pages.
    const QByteArray manual = readAll(expected);
    EXPECT_TRUE(manual.startsWith("%PDF-"));
    EXPECT_EQ(manual, readAll(testpaths::buildDir() + QStringLiteral("/share/") + QString::fromLatin1(c.file)));
    EXPECT_GE(manual.count("/Type /Page\n"), 3);
}

// Spanish and Catalan expect ayuda.pdf; English and German expect ayuda.en.pdf. The lambda makes
// each case's name the test's suffix.
INSTANTIATE_TEST_SUITE_P(Languages,
                         HelpKey,
                         ::testing::Values(HelpCase{"Spanish", "Español", "ayuda.pdf"},
                                           HelpCase{"Catalan", "Català", "ayuda.pdf"},
                                           HelpCase{"English", "English", "ayuda.en.pdf"},
                                           HelpCase{"German", "Deutsch", "ayuda.en.pdf"}),
                         [](const ::testing::TestParamInfo<HelpCase>& info) { return std::string(info.param.name); });
} // namespace
