/*
 * Drives the statistics window against a seeded log and checks what each tab shows and exports.
 * The Reports fixture writes four campaigns and their log rows before each test, then builds one
 * window. Tests pick a campaign with selectCampaign and switch tabs by their Level index. They
 * read back the row label, the export button, table models and chart series through the child
 * helpers, which look widgets up by object name. ReportsExport reuses the same data and runs one
 * export per file kind, answering the file request through the fixture's queued files.
 */
#include "app/GridChart.h"
#include "app/TQvDBFormReports.h"
#include "platform/ui/ExportError.h"
#include "tests/appwindows/AppWindowsFixture.h"
#include "tests/common/ClippedTexts.h"

#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChart>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QPieSeries>
#include <QPieSlice>
#include <QPushButton>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <minizip/unzip.h>

// The statistics window over a real log: the example of a campaign with 8 messages sent and 2
// failed, four error rows (three alike), rows of other kinds, of another campaign and of the
// suppression log.
class Reports : public AppWindowsFixture
{
protected:
    void SetUp() override
    {
        AppWindowsFixture::SetUp();
        // Campaign 0 holds the suppression log. Campaign 3 gets no rows at all, which the
        // empty-tab test relies on.
        exec("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName) VALUES (0, 'sin campaña'), (1, 'Ofertas'), "
             "(2, 'Otra'), (3, 'Nunca enviada')");
        // Campaign 1 ends up with 16 rows: eight good sends, two failed sends, four send errors
        // (three with the same text), one Skip and one SMTPServer row. Minutes 1 to 16 make the
        // last row written also the latest.
        for (int i = 1; i <= 8; ++i) {
            logRow(1, "MailSend", false, QStringLiteral("ok%1@ejemplo.es").arg(i), i);
        }
        logRow(1, "MailSend", true, "mal1@ejemplo.es", 9);
        logRow(1, "MailSend", true, "mal2@ejemplo.es", 10);
        for (int i = 0; i < 3; ++i) {
            logRow(1, "MailSendError", true, "550 Mailbox unavailable", 11 + i);
        }
        logRow(1, "MailSendError", true, "421 Try later", 14);
        logRow(1, "Skip", false, "baja@ejemplo.es", 15);
        logRow(1, "SMTPServer", false, "smtp.ejemplo.es", 16);
        // Rows of campaign 2 and of campaign 0 must stay out of every tab of campaign 1.
        logRow(2, "MailSend", false, "otra@ejemplo.es", 17);
        logRow(2, "MailSendError", true, "550 Mailbox unavailable", 18);
        logRow(0, "UnSubscribe", false, "ok1@ejemplo.es", 19);
        logRow(0, "MailSend", false, "global@ejemplo.es", 20);
        window = std::make_unique<TQvDBFormReports>();
    }

    void TearDown() override
    {
        window.reset();
        AppWindowsFixture::TearDown();
    }

    void logRow(int campaign, const char* type, bool error, const QString& text, int minute)
    {
        // The minute is zero-padded to two digits, so minute 9 gives 2016-03-01 10:09:00 and the
        // timestamps sort as text in time order.
        exec("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) VALUES (?, ?, ?, ?, ?)",
             {campaign, QStringLiteral("2016-03-01 10:%1:00").arg(minute, 2, 10, QLatin1Char('0')), type, error, text});
    }

    template <typename T> T* child(const char* name) const
    {
        // A missing widget is reported with its name as a non-fatal failure, and null is returned.
        T* widget = window->findChild<T*>(QLatin1String(name));
        EXPECT_TRUE(widget) << name;
        return widget;
    }
    QTabWidget* tabs() const
    {
        return child<QTabWidget>("cxGridLog");
    }
    QString rowsShown() const
    {
        return child<QLabel>("LabelRows")->text();
    }
    bool exportEnabled() const
    {
        return child<QPushButton>("cxButtonExport")->isEnabled();
    }
    // The texts of a column of a table tab.
    QStringList column(const char* view, int columnIndex) const
    {
        // Reads the view's own model in its row order, so the tests can check the latest-first
        // ordering.
        const QAbstractItemModel* model = child<QTableView>(view)->model();
        QStringList texts;
        for (int row = 0; row < model->rowCount(); ++row) {
            texts << model->data(model->index(row, columnIndex)).toString();
        }
        return texts;
    }

    std::unique_ptr<TQvDBFormReports> window;
};

TEST_F(Reports, EachTabCountsWhatThePartOfTheLogItShows)
{
    EXPECT_EQ(window->windowTitle(), "Gráficos y estadísticas");
    EXPECT_EQ(tabs()->tabText(0), "Correos enviados");
    ASSERT_TRUE(window->selectCampaign(1));
    EXPECT_EQ(child<QComboBox>("cxLookupComboBoxMailing")->currentText(), "Ofertas");

    // 8 is the good sends of campaign 1; the two MailSend rows flagged as errors count as failed
    // instead.
    EXPECT_EQ(rowsShown(), "8");
    EXPECT_EQ(column("cxGridEmailsOkView", 0).first(), "ok8@ejemplo.es") << "latest first";
    // The log tab has not been shown yet, so its data has no fields.
    EXPECT_EQ(window->levelData(TQvDBFormReports::LevelLog).fieldCount(), 0) << "only the active tab is read";
    EXPECT_TRUE(exportEnabled());

    tabs()->setCurrentIndex(TQvDBFormReports::LevelFallidos);
    EXPECT_EQ(rowsShown(), "2");
    EXPECT_EQ(column("cxGridEmailsFallidosView", 0), (QStringList{"mal2@ejemplo.es", "mal1@ejemplo.es"}));

    tabs()->setCurrentIndex(TQvDBFormReports::LevelChartEnvios);
    // The label counts the pie's two groups, Enviados and Fallidos, not log rows.
    EXPECT_EQ(rowsShown(), "2") << "the pie's groups";
    EXPECT_FALSE(exportEnabled());
    auto* pie = qobject_cast<QPieSeries*>(child<GridChart>("cxGridChartEnvios")->chart()->series().value(0));
    ASSERT_TRUE(pie);
    ASSERT_EQ(pie->count(), 2);
    EXPECT_EQ(pie->slices().at(0)->label(), "Enviados: 8");
    EXPECT_EQ(pie->slices().at(0)->value(), 8);
    EXPECT_EQ(pie->slices().at(1)->label(), "Fallidos: 2");
    EXPECT_EQ(pie->slices().at(1)->value(), 2);

    tabs()->setCurrentIndex(TQvDBFormReports::LevelChartLog);
    EXPECT_EQ(rowsShown(), "2");
    EXPECT_FALSE(exportEnabled());
    QChart* bars = child<GridChart>("cxGridChartLog")->chart();
    auto* series = qobject_cast<QBarSeries*>(bars->series().value(0));
    ASSERT_TRUE(series);
    ASSERT_EQ(series->count(), 1);
    // One bar set with one value per error text: 421 Try later once and 550 Mailbox unavailable
    // three times, in that category order.
    EXPECT_EQ(series->barSets().at(0)->at(0), 1);
    EXPECT_EQ(series->barSets().at(0)->at(1), 3);
    auto* categories = qobject_cast<QBarCategoryAxis*>(bars->axes(Qt::Horizontal).value(0));
    ASSERT_TRUE(categories);
    EXPECT_EQ(categories->categories(), (QStringList{"421 Try later", "550 Mailbox unavailable"}));

    tabs()->setCurrentIndex(TQvDBFormReports::LevelLog);
    // All 16 rows of campaign 1, whatever their type; the 550 row of campaign 2 and both campaign
    // 0 rows stay out.
    EXPECT_EQ(rowsShown(), "16");
    EXPECT_TRUE(exportEnabled());
    const QStringList texts = column("cxGridLogView", 3);
    EXPECT_EQ(texts.first(), "smtp.ejemplo.es") << "latest first";
    EXPECT_FALSE(texts.contains("global@ejemplo.es")) << "no suppression row";
    EXPECT_FALSE(texts.contains("otra@ejemplo.es")) << "no row of another campaign";

    // A tab shown again reads the rows written meanwhile.
    logRow(1, "MailSend", false, "ok9@ejemplo.es", 30);
    // The count rises from 8 to 9 only because the tab reads its rows again when shown.
    tabs()->setCurrentIndex(TQvDBFormReports::LevelCompletados);
    EXPECT_EQ(rowsShown(), "9");
}

TEST_F(Reports, ACampaignNeverSentShowsEmptyTabs)
{
    ASSERT_TRUE(window->selectCampaign(3));
    // Every level, charts included, must report zero rows and an empty record set.
    for (int level = 0; level < TQvDBFormReports::LevelCount; ++level) {
        tabs()->setCurrentIndex(level);
        EXPECT_EQ(rowsShown(), "0") << level;
        EXPECT_EQ(window->levelData(static_cast<TQvDBFormReports::Level>(level)).recordCount(), 0);
    }
    auto* pie = qobject_cast<QPieSeries*>(child<GridChart>("cxGridChartEnvios")->chart()->series().value(0));
    ASSERT_TRUE(pie);
    EXPECT_EQ(pie->count(), 0);
}

TEST_F(Reports, TheSuppressionLogIsNoCampaign)
{
    auto* lookup = child<QComboBox>("cxLookupComboBoxMailing");
    // There are four MAILINGS rows but only three entries, because campaign 0 is not offered.
    EXPECT_EQ(lookup->count(), 3);
    EXPECT_EQ(lookup->currentIndex(), -1) << "nothing chosen until a campaign is given";
    EXPECT_FALSE(window->selectCampaign(0));
    // Both refusals leave nothing selected, so the log tab has nothing to read.
    EXPECT_FALSE(window->selectCampaign(42));
    tabs()->setCurrentIndex(TQvDBFormReports::LevelLog);
    EXPECT_EQ(rowsShown(), "0");
    EXPECT_EQ(window->levelData(TQvDBFormReports::LevelLog).fieldCount(), 0);
}

// At its designed size and the default font, every tab caption, label and button shows whole.
TEST_F(Reports, EveryTextShowsWholeAtTheDesignedSize)
{
    ASSERT_TRUE(window->selectCampaign(1));
    window->show();
    // Waits until the window is on screen so sizes are laid out before clippedTexts measures them.
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window.get()));
    for (int tab = 0; tab < tabs()->count(); ++tab) {
        tabs()->setCurrentIndex(tab);
        const QStringList clipped = clippedTexts(window.get());
        EXPECT_TRUE(clipped.isEmpty()) << "tab " << tab << ":\n" << clipped.join(QLatin1Char('\n')).toStdString();
    }
}

TEST_F(Reports, TheActionOpensTheWindowPresetToTheCampaign)
{
    // The fixture's window is dropped, so the only window is the one Execute opens.
    window.reset();
    QString shown;
    // Runs while the modal is up: it records the campaign and row count, then Esc closes the modal
    // so Execute returns.
    whenModalShown([&shown](QWidget* modal) {
        shown = modal->findChild<QComboBox*>("cxLookupComboBoxMailing")->currentText() + " " +
                modal->findChild<QLabel*>("LabelRows")->text();
        QTest::keyClick(modal, Qt::Key_Escape);
    });
    // The campaign is given as a string variant. Campaign 2 has one good send, hence "Otra 1".
    TQvDBFormReports::Execute(nullptr, QVariant(QStringLiteral("2")));
    EXPECT_EQ(shown, "Otra 1");
}

namespace
{
QByteArray readAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

QByteArray unzipEntry(const QString& zipName, const char* entry)
{
    QByteArray data;
    // If the archive cannot be opened, empty data is returned.
    unzFile zip = unzOpen64(QFile::encodeName(zipName).constData());
    if (!zip) {
        return data;
    }
    // A missing entry, or one that cannot be opened, also yields empty data, and the caller's
    // contains checks then fail.
    if (unzLocateFile(zip, entry, 0) == UNZ_OK && unzOpenCurrentFile(zip) == UNZ_OK) {
        char buffer[4096];
        int read = 0;
        // Reads in 4096-byte chunks until the end of the entry (0) or an error (negative).
        while ((read = unzReadCurrentFile(zip, buffer, sizeof buffer)) > 0) {
            data.append(buffer, read);
        }
        unzCloseCurrentFile(zip);
    }
    unzClose(zip);
    return data;
}
} // namespace

struct ExportCase
{
    const char* name;
    // The 1-based position of the wanted kind in the dialog's name filters, from 1 for Excel to 4
    // for XML.
    int filterIndex;
    const char* extension;
    std::function<QByteArray(const QString& path)> content; // what holds the cell texts
};

class ReportsExport : public Reports, public ::testing::WithParamInterface<ExportCase>
{
};

TEST_P(ReportsExport, TheActiveTableIsWrittenAndReadsBack)
{
    const ExportCase& c = GetParam();
    ASSERT_TRUE(window->selectCampaign(1));
    tabs()->setCurrentIndex(TQvDBFormReports::LevelLog);
    // Queues the answer to the next file request: a path without extension and the chosen filter.
    // The written file is expected at that path with the kind's extension.
    files.push_back({file("log"), c.filterIndex});

    // Called directly with no sender. The active tab is the log, so its 16 rows are the ones
    // written.
    window->cxButtonExportClick(nullptr);

    ASSERT_EQ(fileRequests.size(), 1);
    EXPECT_EQ(fileRequests.first().title, "Exportar datos");
    EXPECT_TRUE(fileRequests.first().confirmOverwrite);
    // Each kind named once with the extension the file gets: Excel's is .xlsx.
    EXPECT_EQ(fileRequests.first().nameFilters,
              (QStringList{"MS Excel (*.xlsx)", "HTML (*.html)", "Texto (*.txt)", "XML (*.xml)"}));
    const QString written = file(QStringLiteral("log.") + QString::fromUtf8(c.extension));
    ASSERT_TRUE(QFileInfo::exists(written)) << written.toStdString();
    const QByteArray content = c.content(written);
    // The Mensaje caption and texts from every row kind of campaign 1 must appear, while rows of
    // campaign 2 and campaign 0 must not.
    for (const char* text : {"Mensaje", "mal1@ejemplo.es", "550 Mailbox unavailable", "smtp.ejemplo.es"}) {
        EXPECT_TRUE(content.contains(text)) << text;
    }
    EXPECT_FALSE(content.contains("otra@ejemplo.es"));
    EXPECT_FALSE(content.contains("global@ejemplo.es"));
}

INSTANTIATE_TEST_SUITE_P(
    Reports,
    ReportsExport,
    ::testing::Values(
        ExportCase{"Excel", 1, "xlsx", [](const QString& p) { return unzipEntry(p, "xl/sharedStrings.xml"); }},
        ExportCase{"Html", 2, "html", readAll},
        ExportCase{"Text",
                   3,
                   "txt",
                   [](const QString& p) {
                       const QByteArray text = readAll(p);
                       const QList<QByteArray> lines = text.split('\n');
                       // Lines end in CR LF, so splitting on LF leaves the CR. The caption line
                       // also starts with the three leading bytes shown.
                       EXPECT_EQ(lines.value(0), "\xEF\xBB\xBF\"Fecha\",\"Tipo\",\"Error\",\"Mensaje\"\r");
                       EXPECT_EQ(lines.size(), 18) << "a caption line, sixteen rows and the last line break";
                       // A true Error flag is written as Sí, in quoted fields separated by commas.
                       EXPECT_TRUE(text.contains("\"MailSend\",\"Sí\",\"mal2@ejemplo.es\"\r\n"));
                       return text;
                   }},
        ExportCase{"Xml", 4, "xml", readAll}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Reports, ExportCancelledOrUnwritable)
{
    ASSERT_TRUE(window->selectCampaign(1));
    window->cxButtonExportClick(nullptr); // cancelled
    // With no answer queued, no file of any export kind appears in the folder.
    EXPECT_TRUE(QDir(m_dir.path()).entryList({"*.txt", "*.html", "*.xml", "*.xlsx"}).isEmpty());

    // A folder that does not exist makes the write fail, and the error comes out of the click as
    // ExportError.
    files.push_back({file("no-existe/lista"), 3});
    EXPECT_THROW(window->cxButtonExportClick(nullptr), ExportError);
}
