/*
 * Tests RecordSetModel over a RecordSet that it reads through a pointer, so changes to the set are
 * seen without setting it again, while the row count changes only on reload. It covers captions,
 * the date display text, rows past the end, a chosen column list with an unbound column and a
 * display handler, and sorting. Sorting keeps a map between view rows and 1-based recNo positions
 * in the set, which GridView uses to select and report records in a real view.
 */
#include "platform/ui/RecordSetModel.h"

#include "platform/text/DateText.h"
#include "platform/ui/GridView.h"

#include <QDateTime>
#include <QHeaderView>
#include <QSignalSpy>
#include <QTableView>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
// Holds four rows with a null date in the fourth, a null size in the third, mixed case and
// accents, and numbers inside names, to exercise every sort rule.
RecordSet campaigns()
{
    QList<FieldDef> fields{{"ID_MAILINGS", QMetaType::Int, 0},
                           {"CampaignName", QMetaType::QString, 100},
                           {"ModifiedDate", QMetaType::QDateTime, 0},
                           {"CampaignSize", QMetaType::Int, 0}};
    QList<QVariantList> rows{
        {9, "ñandú", QDateTime(QDate(2026, 1, 2), QTime(10, 0)), 10},
        {10, "Abril", QDateTime(QDate(2025, 12, 31), QTime(9, 0)), 1536},
        {2, "campaña 10", QDateTime(QDate(2026, 3, 1), QTime(8, 0)), QVariant()},
        {1, "campaña 9", QVariant(), 0},
    };
    return RecordSet(fields, rows);
}

// Collects one column's display texts in the model's current row order.
QStringList column(const RecordSetModel& model, int col)
{
    QStringList texts;
    for (int row = 0; row < model.rowCount(); ++row) {
        texts << model.data(model.index(row, col)).toString();
    }
    return texts;
}
} // namespace

TEST(RecordSetModelTest, ShowsDisplayTextAndCaptions)
{
    RecordSet set = campaigns();
    RecordSetModel model;
    model.setRecordSet(&set);
    EXPECT_EQ(model.rowCount(), 4);
    EXPECT_EQ(model.columnCount(), 4);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString("CampaignName"));
    model.setColumnCaption(1, "Campaña");
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString("Campaña"));
    // Dates as the user reads them, as in every grid.
    EXPECT_EQ(model.data(model.index(0, 2)).toString(), dateTimeText(set.row(1).value(2).toDateTime()));
    // A null date is shown as an empty string.
    EXPECT_EQ(model.data(model.index(3, 2)).toString(), QString());
    EXPECT_FALSE(model.flags(model.index(0, 0)) & Qt::ItemIsEditable);

    // Rows that left the set before reload() show nothing instead of reading past the end.
    RecordSet shorter(set.fields(), {set.row(1)});
    // The model still reports four rows until reload, so row 3 now lies past the one-row set.
    set = shorter;
    EXPECT_EQ(model.data(model.index(3, 1)).toString(), QString());
    EXPECT_FALSE(model.value(3, "CampaignName").isValid());

    // Captions survive a reload of an automatic column list.
    model.reload();
    EXPECT_EQ(model.rowCount(), 1);
    EXPECT_EQ(model.headerData(1, Qt::Horizontal).toString(), QString("Campaña"));
}

TEST(RecordSetModelTest, ChosenColumnsWithUnboundColumnAndDisplayHandler)
{
    RecordSet set = campaigns();
    RecordSetModel model;
    model.setRecordSet(&set);
    // The empty field name makes an unbound column, which has a caption but empty cells.
    model.setColumns({{"ID_MAILINGS", "Código"}, {"", "Estado"}, {"CampaignSize", "Tamaño"}});
    EXPECT_EQ(model.columnCount(), 3);
    // Field lookup ignores case.
    EXPECT_EQ(model.columnForField("campaignsize"), 2);
    // The handler receives the raw value: 1536 / 1024.0 = 1.5 gives "1.5 (MB)", and the null size
    // turns to an empty string, giving " (KB)".
    model.setDisplayTextHandler(2, [](const QVariant& value, int) {
        return value.toInt() > 1024 ? QString("%1 (MB)").arg(value.toInt() / 1024.0) : value.toString() + " (KB)";
    });
    EXPECT_EQ(column(model, 2), QStringList({"10 (KB)", "1.5 (MB)", " (KB)", "0 (KB)"}));
    EXPECT_EQ(model.data(model.index(0, 1)).toString(), QString());
    // value reads fields that are not among the shown columns.
    EXPECT_EQ(model.value(1, "CampaignName").toString(), QString("Abril"));
}

TEST(RecordSetModelTest, SortsNumbersDatesAndTextsAndMapsRecNo)
{
    RecordSet set = campaigns();
    RecordSetModel model;
    model.setRecordSet(&set);

    // Sorted IDs descending are 10, 9, 2, 1; ID 10 is the set's second row, so recNo 2; recNo 1
    // (ID 9) sits at view row 1; out-of-range rows give 0 and unknown recNos give -1.
    model.sort(0, Qt::DescendingOrder);
    EXPECT_EQ(column(model, 0), QStringList({"10", "9", "2", "1"}));
    EXPECT_EQ(model.recNoForRow(0), 2);
    EXPECT_EQ(model.rowForRecNo(1), 1);
    EXPECT_EQ(model.recNoForRow(4), 0);
    EXPECT_EQ(model.rowForRecNo(7), -1);

    // Texts: case and accents aside, numbers inside texts in numeric order.
    model.sort(1, Qt::AscendingOrder);
    EXPECT_EQ(column(model, 1), QStringList({"Abril", "campaña 9", "campaña 10", "ñandú"}));

    // Dates by value (the display text starts with the day), empty first.
    model.sort(2, Qt::AscendingOrder);
    // The null date comes first, then recNo 2, which holds the earliest date; recNo 3 holds the
    // latest.
    EXPECT_EQ(model.recNoForRow(0), 4);
    EXPECT_EQ(model.recNoForRow(1), 2);
    EXPECT_EQ(model.recNoForRow(3), 3);

    // The order holds over a reload.
    model.reload();
    EXPECT_EQ(model.recNoForRow(1), 2);
}

TEST(RecordSetModelTest, ViewSelectsWholeRowsAndFollowsRecNo)
{
    RecordSet set = campaigns();
    RecordSetModel model;
    model.setRecordSet(&set);
    QTableView view;
    view.setModel(&model);
    GridView::setup(&view);
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    // Set order until a column is sorted.
    EXPECT_EQ(model.recNoForRow(0), 1);
    EXPECT_EQ(model.recNoForRow(3), 4);

    // A header click sorts and makes the top row current.
    view.sortByColumn(0, Qt::AscendingOrder);
    EXPECT_EQ(GridView::currentRecNo(&view), 4);
    // recNo 2 (ID 10) is at view row 3, and all four of its cells get selected; recNo 9 does not
    // exist.
    EXPECT_TRUE(GridView::selectRecNo(&view, 2));
    EXPECT_EQ(view.currentIndex().row(), 3);
    EXPECT_EQ(view.selectionModel()->selectedIndexes().size(), 4);
    EXPECT_FALSE(GridView::selectRecNo(&view, 9));
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    // The change is reported at the record's sorted view row, row 3.
    model.recordChanged(2);
    ASSERT_EQ(changed.count(), 1);
    EXPECT_EQ(changed[0][0].toModelIndex().row(), 3);
    EXPECT_EQ(GridView::currentRecNo(&view), 2);

    // In ID order, row 1 holds ID 2, which is recNo 3.
    const QRect cell = view.visualRect(model.index(1, 2));
    QTest::mouseClick(view.viewport(), Qt::LeftButton, {}, cell.center());
    EXPECT_EQ(GridView::currentRecNo(&view), 3);
    EXPECT_EQ(view.editTriggers(), QAbstractItemView::NoEditTriggers);

    // A 5-pixel column must grow past its widest text.
    view.setColumnWidth(1, 5);
    GridView::bestFit(&view);
    EXPECT_GT(view.columnWidth(1), view.fontMetrics().horizontalAdvance("campaña 10"));
}
