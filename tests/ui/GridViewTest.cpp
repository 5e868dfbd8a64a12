#include "platform/ui/GridView.h"

#include <QApplication>
#include <QHeaderView>
#include <QLineEdit>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTableView>
#include <gtest/gtest.h>
#include <memory>

namespace
{
// What a grid looked like when its cells' foot line came from a style sheet.
const char* const footLineSheet = "QTableView::item { border-bottom: 1px solid palette(midlight); }";

std::unique_ptr<QStandardItemModel> sampleRows()
{
    auto model = std::make_unique<QStandardItemModel>(6, 3);
    for (int r = 0; r < 6; ++r) {
        for (int c = 0; c < 3; ++c) {
            model->setItem(r, c, new QStandardItem(QStringLiteral("Fila %1, columna %2").arg(r).arg(c)));
        }
    }
    model->item(2, 1)->setCheckable(true);
    model->item(2, 1)->setCheckState(Qt::Checked);
    return model;
}

struct Grid
{
    std::unique_ptr<QStandardItemModel> model = sampleRows();
    QTableView view;

    explicit Grid(bool styleSheet)
    {
        view.setModel(model.get());
        GridView::setup(&view);
        if (styleSheet) {
            view.setStyleSheet(QString::fromLatin1(footLineSheet));
        }
        view.resize(420, 260);
        view.show();
        view.selectRow(3);
        QApplication::processEvents();
    }
    QStyleOptionViewItem cell(int row, int column)
    {
        QStyleOptionViewItem option;
        option.initFrom(&view);
        option.rect = view.visualRect(model->index(row, column));
        option.widget = &view;
        option.features |= QStyleOptionViewItem::HasDisplay;
        return option;
    }
};
} // namespace

// The grid draws, sizes and edits its cells as the style sheet it replaces did: the same pixels
// (plain, selected and checked cells, the headers), the same cell width, the same editor place.
TEST(GridView, CellsLookAndMeasureAsWithTheFootLineStyleSheet)
{
    Grid sheet(true);
    Grid grid(false);
    EXPECT_EQ(grid.view.grab().toImage(), sheet.view.grab().toImage());

    const QModelIndex index = grid.model->index(1, 1);
    QStyleOptionViewItem option = grid.cell(1, 1);
    QStyleOptionViewItem sheetOption = sheet.cell(1, 1);
    // Rows take the grid's fixed height; what a cell's width asks decides a column's best fit.
    EXPECT_EQ(grid.view.itemDelegate()->sizeHint(option, index).width(),
              sheet.view.itemDelegate()->sizeHint(sheetOption, index).width());
    QLineEdit editor;
    QLineEdit sheetEditor;
    grid.view.itemDelegate()->updateEditorGeometry(&editor, option, index);
    sheet.view.itemDelegate()->updateEditorGeometry(&sheetEditor, sheetOption, index);
    EXPECT_EQ(editor.geometry(), sheetEditor.geometry());
    // The headers and scroll bars keep the application's own style.
    EXPECT_EQ(grid.view.horizontalHeader()->style(), QApplication::style());
}
