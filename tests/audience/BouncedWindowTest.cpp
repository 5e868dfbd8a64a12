/*
 * Tests the suppression window's three pages, which list the MAILINGS_LOG rows of one LogType
 * each, with no campaign (ID_MAILINGS 0). The fixture seeds one row per kind dated 2015, so rows
 * the tests add can be told apart by date, and it seeds a campaign row that must stay out of every
 * page. Parameterised suites run the same checks over each page and over several import file
 * encodings. Dialog answers and the messages shown come from the ListsFixture's fileAnswers,
 * fileRequests and messages lists.
 */
#include "audience/bounces/TQvDBFormBounced.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/EditableRecordSetModel.h"
#include "platform/ui/RecordNavigator.h"
#include "tests/audience/ListsFixture.h"

#include <QAction>
#include <QApplication>
#include <QDateTime>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolButton>

namespace
{
using Page = TQvDBFormBounced::Page;

// Suppression rows of each kind from an earlier day, and a campaign's log row no page lists.
class BouncedWindowTest : public ListsFixture
{
protected:
    void SetUp() override
    {
        ListsFixture::SetUp();
        for (const auto& [type, error] : {std::pair{"Subscribe", 0}, {"UnSubscribe", 0}, {"BouncedFailed", 1}}) {
            m_db.execute(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                                        "VALUES (0, '2015-03-01 10:00:00', ?, ?, ?)"),
                         {QLatin1String(type), error, QStringLiteral("viejo@%1.example").arg(QLatin1String(type))});
        }
        // Campaign 5's send log row is a row no page may show or count.
        m_db.execute(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                                    "VALUES (5, '2015-03-01 10:00:00', 'MailSend', 0, 'cliente@example.org')"));
    }

    TQvDBFormBounced* openWindow()
    {
        m_window = std::make_unique<TQvDBFormBounced>();
        m_window->show();
        QApplication::processEvents();
        return m_window.get();
    }

    // The condition is appended to the SQL as written; ordering by ID returns rows in insertion
    // order.
    RecordSet rows(const QString& where)
    {
        return m_db.query(QStringLiteral("SELECT * FROM MAILINGS_LOG WHERE ") + where +
                          QStringLiteral(" ORDER BY ID_MAILINGS_LOG"));
    }

    QString countLabel(Page page) const
    {
        // Indexed by the page's integer value, so Suscripciones, Cancelaciones and Bounced must
        // map to 0, 1 and 2 in that order.
        static const char* const names[] = {"LabelRowsS", "LabelRowsC", "LabelRowsB"};
        return m_window->findChild<QLabel*>(QLatin1String(names[page]))->text();
    }

    std::unique_ptr<TQvDBFormBounced> m_window;
};

// One page, the LogType its rows must carry and the Error flag they must get.
struct PageCase
{
    const char* name;
    Page page;
    const char* logType;
    bool error;
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const PageCase& c, std::ostream* os)
{
    *os << c.name;
}

class BouncedPageTest : public BouncedWindowTest, public ::testing::WithParamInterface<PageCase>
{
};

TEST_P(BouncedPageTest, InsertAndEditStampTheRowAsThePageSays)
{
    const PageCase& c = GetParam();
    TQvDBFormBounced* window = openWindow();
    // Each page starts with just its one seeded row.
    EXPECT_EQ(countLabel(c.page), QStringLiteral("1"));
    EditableRecordSetModel* model = window->model(c.page);
    ASSERT_EQ(model->rowCount(), 1);
    EXPECT_EQ(model->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Email"));

    // One second earlier, to allow for stored dates that lose their fractions of a second.
    const QDateTime before = QDateTime::currentDateTime().addSecs(-1);
    // A changed address gets the date of the change.
    ASSERT_TRUE(model->setData(model->index(0, 0), QStringLiteral("cambiado@example.org")));
    window->navigator(c.page)->postButton()->click();
    // A new one gets the campaign, date, error flag and kind of its page.
    window->navigator(c.page)->insertButton()->click();
    ASSERT_TRUE(model->setData(model->index(1, 0), QStringLiteral("nuevo@example.org")));
    window->navigator(c.page)->postButton()->click();
    // Posting must succeed without any message being shown.
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString();
    EXPECT_EQ(countLabel(c.page), QStringLiteral("2"));

    RecordSet stored = rows(QStringLiteral("LogType = '%1'").arg(QLatin1String(c.logType)));
    ASSERT_EQ(stored.recordCount(), 2);
    for (stored.first(); !stored.eof(); stored.next()) {
        EXPECT_EQ(stored.value(QStringLiteral("ID_MAILINGS")).toInt(), 0);
        EXPECT_EQ(stored.value(QStringLiteral("Error")).toBool(), c.error);
        EXPECT_GE(stored.value(QStringLiteral("LogDate")).toDateTime(), before);
    }
    stored.first();
    EXPECT_EQ(stored.text(QStringLiteral("LogText")), QStringLiteral("cambiado@example.org"));
    stored.next();
    EXPECT_EQ(stored.text(QStringLiteral("LogText")), QStringLiteral("nuevo@example.org"));
    // The other pages and the campaign's row are untouched.
    EXPECT_EQ(rows(QStringLiteral("LogDate < '2016-01-01'")).recordCount(), 3);
}

INSTANTIATE_TEST_SUITE_P(Pages,
                         BouncedPageTest,
                         ::testing::Values(PageCase{"subscriptions", Page::Suscripciones, "Subscribe", false},
                                           PageCase{"cancellations", Page::Cancelaciones, "UnSubscribe", false},
                                           PageCase{"bounced", Page::Bounced, "BouncedFailed", true}),
                         [](const ::testing::TestParamInfo<PageCase>& info) { return std::string(info.param.name); });

TEST_F(BouncedWindowTest, DeletingAsksNothing)
{
    TQvDBFormBounced* window = openWindow();
    // The Page value doubles as the tab index.
    window->findChild<QTabWidget*>(QStringLiteral("cxPageControl1"))->setCurrentIndex(Page::Bounced);
    QTableView* grid = window->findChild<QTableView*>(QStringLiteral("cxGridB"));
    grid->setCurrentIndex(window->model(Page::Bounced)->index(0, 0));
    // The seeded row is deleted at once, with no confirmation and no message.
    window->navigator(Page::Bounced)->deleteButton()->click();
    EXPECT_TRUE(messages.isEmpty());
    EXPECT_EQ(rows(QStringLiteral("LogType = 'BouncedFailed'")).recordCount(), 0);
    EXPECT_EQ(countLabel(Page::Bounced), QStringLiteral("0"));
}

struct ImportCase
{
    // Test name shown in output and used for the instance name.
    const char* name;
    // Raw file contents, written unchanged before the import.
    QByteArray bytes;
};

void PrintTo(const ImportCase& c, std::ostream* os)
{
    *os << c.name;
}

class BouncedImportTest : public BouncedWindowTest, public ::testing::WithParamInterface<ImportCase>
{
};

// An address, an empty line and an address with blanks around it: three rows, each as read.
TEST_P(BouncedImportTest, EveryLineBecomesARowAsRead)
{
    QFile file(path(QStringLiteral("bajas.txt")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(GetParam().bytes);
    file.close();
    TQvDBFormBounced* window = openWindow();
    window->findChild<QTabWidget*>(QStringLiteral("cxPageControl1"))->setCurrentIndex(Page::Cancelaciones);
    // The second value appears to be the 1-based position of the chosen filter; 1 selects the .txt
    // entry of the filter checked below.
    fileAnswers.push_back({file.fileName(), 1});
    window->findChild<QPushButton*>(QStringLiteral("dxBarButton1C"))->click();
    ASSERT_EQ(fileRequests.size(), 1);
    EXPECT_EQ(fileRequests.first().filter, QStringLiteral("Archivos de Texto|*.txt|Archivos de Texto|*.csv"));
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString();

    RecordSet stored = rows(QStringLiteral("LogType = 'UnSubscribe' AND LogDate > '2016-01-01'"));
    ASSERT_EQ(stored.recordCount(), 3);
    // The blank line becomes an empty text rather than a null, and the spaces around the second
    // address are kept.
    const QStringList expected{QStringLiteral("ana@example.org"), QString(), QStringLiteral("  bo@ejemplo.es  ")};
    int n = 0;
    for (stored.first(); !stored.eof(); stored.next(), ++n) {
        EXPECT_EQ(stored.text(QStringLiteral("LogText")), expected.at(n));
        EXPECT_FALSE(stored.value(QStringLiteral("LogText")).isNull());
        EXPECT_EQ(stored.value(QStringLiteral("ID_MAILINGS")).toInt(), 0);
        EXPECT_FALSE(stored.value(QStringLiteral("Error")).toBool());
    }
    // The seeded row plus the three imported ones makes four, both in the label and in the model.
    EXPECT_EQ(countLabel(Page::Cancelaciones), QStringLiteral("4"));
    EXPECT_EQ(window->model(Page::Cancelaciones)->rowCount(), 4);
}

INSTANTIATE_TEST_SUITE_P(
    Files,
    BouncedImportTest,
    ::testing::Values(ImportCase{"crlf", QByteArray("ana@example.org\r\n\r\n  bo@ejemplo.es  \r\n")},
                      ImportCase{"lfWithoutFinalBreak", QByteArray("ana@example.org\n\n  bo@ejemplo.es  ")},
                      ImportCase{"cr", QByteArray("ana@example.org\r\r  bo@ejemplo.es  \r")},
                      ImportCase{"utf8Bom",
                                 QByteArray("\xEF\xBB\xBF"
                                            "ana@example.org\r\n\r\n  bo@ejemplo.es  \r\n")},
                      ImportCase{
                          "utf16Bom",
                          QByteArray("\xFF\xFE", 2) +
                              QByteArray(reinterpret_cast<const char*>(u"ana@example.org\r\n\r\n  bo@ejemplo.es  \r\n"),
                                         2 * 38)}),
    [](const ::testing::TestParamInfo<ImportCase>& info) { return std::string(info.param.name); });

TEST_F(BouncedWindowTest, ImportIntoReturnedMailMarksTheRowsAsErrors)
{
    QFile file(path(QStringLiteral("rebotes.csv")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // LF line ends and no blank line: two rows.
    file.write("uno@example.org\ndos@example.org\n");
    file.close();
    TQvDBFormBounced* window = openWindow();
    window->findChild<QTabWidget*>(QStringLiteral("cxPageControl1"))->setCurrentIndex(Page::Bounced);
    // Filter position 2 is the .csv entry of the import filter.
    fileAnswers.push_back({file.fileName(), 2});
    window->findChild<QPushButton*>(QStringLiteral("dxBarButton1B"))->click();
    RecordSet stored = rows(QStringLiteral("LogType = 'BouncedFailed'"));
    // One seeded row plus the two imported makes three, and imported rows on this page get Error
    // set too.
    ASSERT_EQ(stored.recordCount(), 3);
    for (stored.first(); !stored.eof(); stored.next()) {
        EXPECT_TRUE(stored.value(QStringLiteral("Error")).toBool());
    }
    // A file that cannot be read is told, and nothing is added.
    fileAnswers.push_back({path(QStringLiteral("no-existe.txt")), 1});
    window->findChild<QPushButton*>(QStringLiteral("dxBarButton1B"))->click();
    ASSERT_EQ(messages.size(), 1);
    EXPECT_TRUE(messages.first().text.contains(QStringLiteral("no-existe.txt")));
    EXPECT_EQ(rows(QStringLiteral("LogType = 'BouncedFailed'")).recordCount(), 3);
}

TEST_F(BouncedWindowTest, TextExportWritesTxtWithCommaSeparatedFields)
{
    // A text with quotes and a comma, to show how text export quotes fields.
    m_db.execute(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                                "VALUES (0, '2016-05-01 10:00:00', 'Subscribe', 0, 'dice \"hola\", ana@example.org')"));
    TQvDBFormBounced* window = openWindow();
    // The user asked for altas.csv but chose the third filter, Texto (.txt), so the file read
    // below is altas.txt.
    fileAnswers.push_back({path(QStringLiteral("altas.csv")), 3});
    window->findChild<QPushButton*>(QStringLiteral("cxButton1"))->click();
    ASSERT_EQ(fileRequests.size(), 1);
    EXPECT_EQ(fileRequests.first().kind, FileDialog::Kind::Save);
    EXPECT_EQ(fileRequests.first().filter,
              QStringLiteral("MS Excel (.xlsx)|*.xlsx|HTML (.html)|*.html|Texto (.txt)|*.txt|XML (.xml)|*.xml"));
    QFile exported(path(QStringLiteral("altas.txt")));
    ASSERT_TRUE(exported.open(QIODevice::ReadOnly));
    // UTF-8 with its byte-order mark; newest first, as the page lists them.
    EXPECT_EQ(
        exported.readAll(),
        QByteArray(
            "\xEF\xBB\xBF\"Email\"\r\n\"dice \"\"hola\"\", ana@example.org\"\r\n\"viejo@Subscribe.example\"\r\n"));
}

TEST_F(BouncedWindowTest, CheckStartsABounceCheckWhenNoneRuns)
{
    TQvDBFormBounced* window = openWindow();
    bool running = false;
    int started = 0;
    // The hooks replace the window's defaults after opening, so nothing else starts a real pass.
    window->bounceCheckRunning = [&running] { return running; };
    window->startBounceCheck = [&started, &running] {
        ++started;
        running = true;
    };
    // Button and action states change only when the updater runs, so each check is preceded by
    // updateNow.
    window->actionUpdater()->updateNow();
    auto* check = window->findChild<QPushButton*>(QStringLiteral("cxButtonCheck"));
    ASSERT_TRUE(check->isEnabled());
    check->click();
    EXPECT_EQ(started, 1);
    window->actionUpdater()->updateNow();
    // While the hook reports a running pass, neither the button nor the action allows a second
    // start.
    EXPECT_FALSE(check->isEnabled());
    EXPECT_FALSE(window->ActionCheck->isEnabled());
    running = false;
    window->actionUpdater()->updateNow();
    // Once the pass is reported finished, the button is enabled again.
    EXPECT_TRUE(check->isEnabled());
}
} // namespace
