/*
 * Tests the main window's campaign grid, its status icons and size texts, the ribbon, the status
 * bar, translation, text clipping and the record actions. Most tests fill the fixture's database
 * with addAccount, addList, addCampaign and exec before calling open(). Cells are then found by
 * campaign id through gridRowOf, because the grid's row order is not the order of insertion. Two
 * parameterised suites check CampaignStatus on its own: which flag chooses the status icon, and
 * how a size becomes KB or MB text in two locales.
 */
#include "app/CampaignGridDelegate.h"
#include "app/CampaignIcons.h"
#include "app/CampaignStatus.h"
#include "platform/text/TextTable.h"
#include "platform/ui/LazyTableModel.h"
#include "platform/ui/RecordSetModel.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/RibbonButton.h"
#include "platform/ui/RibbonGroup.h"
#include "platform/ui/RibbonTab.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/common/ClippedTexts.h"

#include <QAction>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QStatusBar>
#include <QTabBar>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace
{
class CampaignGrid : public MainWindowFixture
{
protected:
    QStringList visibleCaptions() const
    {
        // Collects the header texts of the columns that are not hidden, in model order, so hidden
        // columns drop out of the list.
        QStringList captions;
        const QTableView* grid = m_window->cxGrid1();
        for (int column = 0; column < grid->model()->columnCount(); ++column) {
            if (!grid->isColumnHidden(column)) {
                captions << grid->model()->headerData(column, Qt::Horizontal).toString();
            }
        }
        return captions;
    }

    QString cellText(int id, int column) const
    {
        // Maps a campaign id to its model row. The column is a model column, not a visible
        // position.
        const int row = gridRowOf(id);
        return m_window->gridModel()->index(row, column).data().toString();
    }
};
} // namespace

TEST_F(CampaignGrid, ShowsTheCampaignsWithLookupsAndHiddenColumns)
{
    addAccount(1, QStringLiteral("Cuenta principal"));
    addList(2, QStringLiteral("Clientes"));
    addCampaign(0, QStringLiteral("Plantilla interna"));
    addCampaign(5, QStringLiteral("Verano"), 1, 2);
    // Ids 7 and 8 have no account or list row, so the lookups for campaign 9 come out empty.
    addCampaign(9, QStringLiteral("Otoño"), 7, 8); // account and list gone
    addCampaign(7, QStringLiteral("Invierno"), 1, 2);
    exec(QStringLiteral("UPDATE MAILINGS SET CampaignSize = 1536, Completed = 40, Failed = 2 WHERE ID_MAILINGS = 5"));
    ASSERT_NE(open(), nullptr);

    EXPECT_EQ(visibleCaptions(),
              QStringList({"Código", "Campaña", "Estado", "Tamaño", "Fecha", "De", "Para", "Completados", "Errores"}));
    // The designed filter keeps row 0 out; the newest campaign comes first.
    ASSERT_EQ(m_window->gridModel()->rowCount(), 3);
    EXPECT_EQ(gridRowOf(0), -1);
    EXPECT_EQ(m_window->gridModel()->value(0, QStringLiteral("ID_MAILINGS")).toInt(), 9);
    EXPECT_EQ(m_window->gridModel()->value(2, QStringLiteral("ID_MAILINGS")).toInt(), 5);
    // Model columns 5 and 6 hold the account and list lookups, 3 the size and 7 the completed
    // count.
    EXPECT_EQ(cellText(5, 5), QStringLiteral("Cuenta principal"));
    EXPECT_EQ(cellText(5, 6), QStringLiteral("Clientes"));
    EXPECT_EQ(cellText(9, 5), QString());
    // 1536 KB / 1024 = 1.5, written with the current locale's decimal sign and an MB unit.
    EXPECT_EQ(cellText(5, 3), QLocale().toString(1.5) + QStringLiteral(" (MB)"));
    EXPECT_EQ(cellText(5, 7), QStringLiteral("40"));

    // Refreshing shows all rows again, still without row 0.
    m_window->ActionRefrescar->trigger();
    EXPECT_EQ(m_window->gridModel()->rowCount(), 3);
    EXPECT_EQ(gridRowOf(0), -1);

    // A click on the status header keeps the order the grid had.
    QHeaderView* header = m_window->cxGrid1()->horizontalHeader();
    // Clicks the middle of the header section for logical column 2, the status column.
    QTest::mouseClick(header->viewport(),
                      Qt::LeftButton,
                      {},
                      QPoint(header->sectionViewportPosition(2) + header->sectionSize(2) / 2, header->height() / 2));
    QApplication::processEvents();
    EXPECT_EQ(m_window->gridModel()->value(0, QStringLiteral("ID_MAILINGS")).toInt(), 9);
    EXPECT_EQ(m_window->gridModel()->value(2, QStringLiteral("ID_MAILINGS")).toInt(), 5);
}

TEST_F(CampaignGrid, StatusCellsFollowTheRowFlags)
{
    addCampaign(1, QStringLiteral("Nueva"));
    addCampaign(2, QStringLiteral("Terminada"));
    addCampaign(3, QStringLiteral("Programada"));
    exec(QStringLiteral("UPDATE MAILINGS SET Finished = 1, Pause = 1 WHERE ID_MAILINGS = 2"));
    exec(QStringLiteral("UPDATE MAILINGS SET ScheduleStart = '2030-01-01 10:00:00' WHERE ID_MAILINGS = 3"));
    ASSERT_NE(open(), nullptr);
    const RecordSetModel* model = m_window->gridModel();
    // Campaign 1 has no flag and gives -1. Campaign 2 is finished and paused and gives 3, because
    // finished wins. Campaign 3 has a schedule and gives 1.
    EXPECT_EQ(CampaignGridDelegate::statusOf(model->index(gridRowOf(1), 2)), -1);
    EXPECT_EQ(CampaignGridDelegate::statusOf(model->index(gridRowOf(2), 2)), 3);
    EXPECT_EQ(CampaignGridDelegate::statusOf(model->index(gridRowOf(3), 2)), 1);
    // The four icons are distinct pictures of 16 pixels.
    for (int i = 0; i < CampaignIcons::statusCount; ++i) {
        EXPECT_EQ(CampaignIcons::status(i).size(), QSize(16, 16));
        for (int j = 0; j < i; ++j) {
            EXPECT_NE(CampaignIcons::status(i).toImage(), CampaignIcons::status(j).toImage());
        }
    }
    // Index -1 gives a null picture, which is the no-icon case.
    EXPECT_TRUE(CampaignIcons::status(-1).isNull());
    // The icon is drawn in the middle of the cell.
    const QRect cell = m_window->cxGrid1()->visualRect(model->index(gridRowOf(2), 2));
    const QImage shot = m_window->cxGrid1()->viewport()->grab(cell).toImage();
    const QImage icon = CampaignIcons::status(3).toImage();
    // Left edge of a centred 16-pixel icon: a 100-pixel cell gives 100 / 2 - 8 = 42. The icon's
    // top is taken as 1 pixel down.
    const int x = cell.width() / 2 - 8;
    int matching = 0;
    for (int dy = 0; dy < 16; ++dy) {
        for (int dx = 0; dx < 16; ++dx) {
            const QColor want = icon.pixelColor(dx, dy);
            // Only fully opaque icon pixels are compared, since blended ones also depend on what
            // lies beneath them.
            if (want.alpha() == 255 && shot.pixelColor(x + dx, 1 + dy).rgb() == want.rgb()) {
                ++matching;
            }
        }
    }
    // More than 10 of the 256 positions must match. This is a loose threshold, so an exact pixel
    // alignment is not needed.
    EXPECT_GT(matching, 10);
}

struct IconCase
{
    // Used both as the generated test name and as the PrintTo output.
    const char* name;
    bool finished;
    bool start;
    const char* schedule; // null: no schedule
    bool pause;
    // The expected icon index, or -1 for none.
    int icon;
};

// Prints only the name, so failure messages name the case instead of dumping the struct.
void PrintTo(const IconCase& c, std::ostream* os)
{
    *os << c.name;
}

class StatusIconPrecedence : public ::testing::TestWithParam<IconCase>
{
};

TEST_P(StatusIconPrecedence, FirstFlagThatAppliesWins)
{
    const IconCase& c = GetParam();
    // A null pointer becomes a null QVariant and an empty string an empty text. The
    // EmptyScheduleIsNone case expects that empty text to count as no schedule.
    const QVariant schedule = c.schedule ? QVariant(QString::fromLatin1(c.schedule)) : QVariant();
    EXPECT_EQ(CampaignStatus::iconIndex(c.finished, c.start, schedule, c.pause), c.icon);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         StatusIconPrecedence,
                         ::testing::Values(IconCase{"Nothing", false, false, nullptr, false, -1},
                                           IconCase{"EmptyScheduleIsNone", false, false, "", false, -1},
                                           IconCase{"FinishedOverEverything", true, true, "2030-01-01", true, 3},
                                           IconCase{"RunningWithSchedule", false, true, "2030-01-01", true, 0},
                                           IconCase{"ScheduledAndPaused", false, false, "2030-01-01", true, 1},
                                           IconCase{"Paused", false, false, nullptr, true, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

struct SizeCase
{
    const char* name;
    // A QVariant, so numbers, text and null inputs can all be tried.
    QVariant size;
    const char* spanish;
    const char* english;
};

void PrintTo(const SizeCase& c, std::ostream* os)
{
    *os << c.name;
}

class SizeText : public ::testing::TestWithParam<SizeCase>
{
};

TEST_P(SizeText, KilobytesUpTo1024ThenMegabytes)
{
    const SizeCase& c = GetParam();
    EXPECT_EQ(CampaignStatus::sizeText(c.size, QLocale(QLocale::Spanish, QLocale::Spain)),
              QString::fromUtf8(c.spanish));
    EXPECT_EQ(CampaignStatus::sizeText(c.size, QLocale(QLocale::English, QLocale::UnitedStates)),
              QString::fromUtf8(c.english));
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         SizeText,
                         ::testing::Values(SizeCase{"Zero", 0, "0 (KB)", "0 (KB)"},
                                           SizeCase{"Null", QVariant(), "0 (KB)", "0 (KB)"},
                                           SizeCase{"EmptyText", QString(), "0 (KB)", "0 (KB)"},
                                           SizeCase{"Exactly1024", 1024, "1024 (KB)", "1024 (KB)"},
                                           SizeCase{"Just above", 1025, "1 (MB)", "1 (MB)"},
                                           SizeCase{"OneAndAHalf", 1536, "1,5 (MB)", "1.5 (MB)"},
                                           SizeCase{"TwoDecimals", 1100, "1,07 (MB)", "1.07 (MB)"},
                                           SizeCase{"NoGrouping", 5000000, "4882,81 (MB)", "4882.81 (MB)"},
                                           SizeCase{"AsText", QStringLiteral("2048"), "2 (MB)", "2 (MB)"}),
                         [](const auto& info) {
                             std::string name = info.param.name;
                             // Removes the space in names such as "Just above", since gtest test
                             // names may hold only letters, digits and underscores.
                             std::erase(name, ' ');
                             return name;
                         });

TEST_F(CampaignGrid, RibbonHasItsTabsGroupsMenuAndQuickAccessBar)
{
    ASSERT_NE(open(), nullptr);
    Ribbon* ribbon = m_window->dxRibbonMain();
    ASSERT_NE(ribbon, nullptr);
    // The bar dock control must not be visible inside the window.
    EXPECT_FALSE(m_window->dxBarDockControl1()->isVisibleTo(m_window.get()));

    // tab -> group caption -> actions of its buttons, in order
    using Groups = QList<QPair<QString, QStringList>>;
    // Tabs, groups and buttons are compared position by position, so their order matters as much
    // as their names.
    const QList<QPair<QString, Groups>> expected = {
        {"Inicio",
         {{"Campañas", {"DataSetInsert1", "DataSetEdit1", "DataSetDelete1", "DataSetCopy", "ActionRefrescar"}},
          {"Cuentas", {"ActionFormListCuentas", "ActionFormListCorreo"}},
          {"Envíos", {"ActionStart", "ActionPause", "ActionStop"}},
          {"Informes", {"ActionReports", "ActionBounced"}}}},
        {"Sistema",
         {{"Configuración", {"ActionConfiguracion"}},
          {"Administrar la base de datos", {"ActionOptimizarDB", "ActionCrearCopia", "ActionRestaurarCopia"}}}},
        {"Ayuda", {{"Ayuda", {"ActionAyuda"}}, {"Información", {"ActionAcercaDe"}}}},
    };
    ASSERT_EQ(ribbon->tabs().size(), expected.size());
    for (int t = 0; t < expected.size(); ++t) {
        RibbonTab* tab = ribbon->tabs().at(t);
        EXPECT_EQ(tab->caption(), expected[t].first);
        // The tab bar's text at each index must equal that tab's own caption.
        EXPECT_EQ(ribbon->tabBar()->tabText(t), expected[t].first);
        const QList<RibbonGroup*> groups = tab->groups();
        ASSERT_EQ(groups.size(), expected[t].second.size()) << tab->caption().toStdString();
        for (int g = 0; g < groups.size(); ++g) {
            EXPECT_EQ(groups[g]->caption(), expected[t].second[g].first);
            QStringList actions;
            for (RibbonButton* button : groups[g]->findChildren<RibbonButton*>()) {
                // Each button is identified by the object name of its default action.
                actions << button->defaultAction()->objectName();
            }
            EXPECT_EQ(actions, expected[t].second[g].second) << groups[g]->caption().toStdString();
        }
    }
    QStringList menu;
    for (QAction* action : ribbon->applicationMenu()->actions()) {
        menu << action->objectName();
    }
    // The application menu holds the same four actions as the second tab, in the same order.
    EXPECT_EQ(menu,
              QStringList({"ActionConfiguracion", "ActionOptimizarDB", "ActionCrearCopia", "ActionRestaurarCopia"}));
    // Quick-access buttons are found by the action's object name followed by "QuickButton".
    EXPECT_NE(ribbon->findChild<QToolButton*>(QStringLiteral("ActionAyudaQuickButton")), nullptr);
    EXPECT_NE(ribbon->findChild<QToolButton*>(QStringLiteral("ActionAcercaDeQuickButton")), nullptr);
}

TEST_F(CampaignGrid, EnglishBuildTranslatesTabsActionsAndColumns)
{
    exec(QStringLiteral("UPDATE SETTINGS SET Culture = 'English'"));
    ASSERT_NE(open(), nullptr);
    EXPECT_EQ(m_window->dxRibbonMain()->tabBar()->tabText(0), QStringLiteral("Home"));
    // Compared with Translate's output and also required to differ from the source text, so the
    // check holds whatever the translation says.
    EXPECT_EQ(m_window->ActionStop->text(), Translate(QStringLiteral("Detener todos los envíos")));
    EXPECT_NE(m_window->ActionStop->text(), QStringLiteral("Detener todos los envíos"));
    EXPECT_EQ(m_window->gridModel()->headerData(0, Qt::Horizontal).toString(), Translate(QStringLiteral("Código")));
    EXPECT_NE(m_window->gridModel()->headerData(0, Qt::Horizontal).toString(), QStringLiteral("Código"));
    // The editor's caption names the record in the language of the start.
    m_window->DataSetInsert1->trigger();
    EXPECT_TRUE(waitFor([this] { return !m_window->EditForm->isVisible(); }));
    EXPECT_EQ(m_window->EditForm->windowTitle(), QStringLiteral("Create: Campaign"));
}

TEST_F(CampaignGrid, StatusBarPanelsAndTheirResizeRule)
{
    ASSERT_NE(open(), nullptr);
    // Panels 1 and 2 have fixed widths of 103 and 250 pixels.
    EXPECT_EQ(m_window->statusPanel(1)->width(), 103);
    EXPECT_EQ(m_window->statusPanel(2)->width(), 250);
    // The version sits in the last panel, whole: at least the designed 100 pixels, more if its text needs them.
    auto* version = static_cast<QLabel*>(m_window->statusPanel(3));
    EXPECT_EQ(version->text(), QStringLiteral("Corvane 2016 vol 1"));
    EXPECT_TRUE(static_cast<QLabel*>(m_window->statusPanel(2))->text().isEmpty());
    EXPECT_GE(version->width(), 100);
    EXPECT_GE(version->contentsRect().width(), version->fontMetrics().horizontalAdvance(version->text()));
    // Panel 0 takes whatever width is left after the other three panels and a further 200 pixels.
    // At a width of 1200, with a 100-pixel version panel, that is 1200 - 453 - 200 = 547.
    const int others = 103 + 250 + version->width();
    m_window->resize(1200, 600);
    QApplication::processEvents();
    EXPECT_EQ(m_window->statusPanel(0)->width(), 1200 - others - 200);
    m_window->resize(900, 600);
    QApplication::processEvents();
    EXPECT_EQ(m_window->statusPanel(0)->width(), 900 - others - 200);
}

// At the default font every caption of the window shows whole, the grid's headings included,
// at the designed size and on a wide screen.
TEST_F(CampaignGrid, EveryTextShowsWholeOnANarrowAndAWideWindow)
{
    addAccount(1, QStringLiteral("Cuenta"));
    addList(1, QStringLiteral("Lista"));
    addCampaign(1, QStringLiteral("Ofertas de primavera"));
    exec(QStringLiteral("UPDATE MAILINGS SET ModifiedDate = '2026-12-12 23:10:08'"));
    ASSERT_NE(open(), nullptr);
    for (const QSize size : {QSize(1162, 655), QSize(1600, 900)}) {
        m_window->resize(size);
        QApplication::processEvents();
        const QStringList clipped = clippedTexts(m_window.get());
        // On failure, the returned texts are listed one per line after the window width.
        EXPECT_TRUE(clipped.isEmpty()) << size.width() << " px:\n" << clipped.join(QLatin1Char('\n')).toStdString();
    }
}

// A moment reads the same in the campaign grid and in the log grid: the user's short date with
// the year in full, then the time.
TEST_F(CampaignGrid, TheCampaignAndTheLogGridsShowDatesInTheUsersFormat)
{
    // A fixed locale makes the expected text predictable. The system locale is set back at the
    // end.
    QLocale::setDefault(QLocale(QLocale::Spanish, QLocale::Spain));
    addAccount(1, QStringLiteral("Cuenta"));
    addList(1, QStringLiteral("Lista"));
    addCampaign(1, QStringLiteral("Ofertas"));
    exec(QStringLiteral("UPDATE MAILINGS SET ModifiedDate = '2026-12-12 23:10:08'"));
    exec(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, LogText, Error) "
                        "VALUES (1, '2026-12-12 23:10:08', 'MailSend', 'ana@ejemplo.es', 0)"));
    ASSERT_NE(open(), nullptr);
    m_window->logModel()->refresh(); // the grid shows while campaigns are sent
    EXPECT_TRUE(waitFor([this] { return m_window->logModel()->rowCount() == 1; }));
    // Column 4 of the campaign grid and column 1 of the log grid must give the same text for the
    // same stored moment.
    EXPECT_EQ(m_window->gridModel()->index(gridRowOf(1), 4).data().toString(), QStringLiteral("12/12/2026 23:10:08"));
    EXPECT_EQ(m_window->logModel()->index(0, 1).data().toString(), QStringLiteral("12/12/2026 23:10:08"));
    QLocale::setDefault(QLocale::system());
}

TEST_F(CampaignGrid, EscKeepsTheWindowAndEnterOrDoubleClickOpensTheCampaign)
{
    addCampaign(3, QStringLiteral("Primavera"));
    ASSERT_NE(open(), nullptr);
    m_window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(m_window.get()));
    // Escape on the grid must leave the main window open.
    QTest::keyClick(m_window->cxGrid1(), Qt::Key_Escape);
    QApplication::processEvents();
    EXPECT_TRUE(m_window->isVisible());

    auto* editor = static_cast<StubEditor*>(m_window->EditForm.data());
    ASSERT_NE(editor, nullptr);
    focusCampaign(3);
    m_window->cxGrid1()->setFocus();
    QTest::keyClick(m_window->cxGrid1(), Qt::Key_Return);
    // showings tells that Return opened the editor once, and waitFor lets it close again.
    EXPECT_TRUE(waitFor([&] { return editor->showings == 1 && !editor->isVisible(); }));
    EXPECT_EQ(editor->windowTitle(), QStringLiteral("Modificar: Campaña")) << "the caption names the record";

    const QRect cell = m_window->cxGrid1()->visualRect(m_window->gridModel()->index(gridRowOf(3), 1));
    // A first click selects the cell, then a double click opens the editor a second time.
    QTest::mouseClick(m_window->cxGrid1()->viewport(), Qt::LeftButton, {}, cell.center());
    QTest::mouseDClick(m_window->cxGrid1()->viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_TRUE(waitFor([&] { return editor->showings == 2 && !editor->isVisible(); }));
}

TEST_F(CampaignGrid, RecordActionsWaitForTheEditor)
{
    addCampaign(3, QStringLiteral("Primavera"));
    ASSERT_NE(open(), nullptr);
    focusCampaign(3);
    EXPECT_TRUE(m_window->DataSetEdit1->isEnabled());
    // An empty factory leaves no way to build the editor, so after updateActions all four record
    // actions must be disabled.
    m_window->setEditFormFactory({});
    updateActions();
    for (QAction* action :
         {m_window->DataSetInsert1, m_window->DataSetEdit1, m_window->DataSetDelete1, m_window->DataSetCopy}) {
        EXPECT_FALSE(action->isEnabled()) << action->objectName().toStdString();
    }
    // The windows of other parts, likewise, until their factories are set.
    EXPECT_FALSE(m_window->ActionFormListCorreo->isEnabled());
    EXPECT_FALSE(m_window->ActionFormListCuentas->isEnabled());
    EXPECT_FALSE(m_window->ActionBounced->isEnabled());
    int created = 0;
    int destroyed = 0;
    const int showingsBefore = StubEditor::totalShowings;
    // Counts creations and destructions, so the test can see that the window lives only for its
    // one showing.
    m_window->setListsWindowFactory([&](QWidget* owner) {
        ++created;
        auto* window = new StubEditor(owner);
        QObject::connect(window, &QObject::destroyed, [&destroyed] { ++destroyed; });
        return window;
    });
    updateActions();
    ASSERT_TRUE(m_window->ActionFormListCorreo->isEnabled());
    m_window->ActionFormListCorreo->trigger();
    // Shown modally, owned by the main window, and deleted when it closed.
    EXPECT_EQ(created, 1);
    EXPECT_EQ(StubEditor::totalShowings, showingsBefore + 1);
    EXPECT_EQ(destroyed, 1);
}
