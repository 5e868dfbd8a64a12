#include "platform/ui/GridView.h"

#include "platform/ui/RecordSetModel.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QStyledItemDelegate>
#include <QTableView>

namespace
{
// Whole-row selection already marks the current row; a dotted cell rectangle would only add noise.
class NoFocusDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        QStyleOptionViewItem copy(option);
        copy.state &= ~QStyle::State_HasFocus;
        QStyledItemDelegate::paint(painter, copy, index);
    }
};

constexpr int headerHeight = 20;
} // namespace

void GridView::setup(QTableView* view)
{
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setItemDelegate(new NoFocusDelegate(view));
    view->setShowGrid(false);
    view->setStyleSheet(QStringLiteral("QTableView::item { border-bottom: 1px solid palette(midlight); }"));
    view->setFrameShape(QFrame::NoFrame);
    view->setWordWrap(false);
    view->verticalHeader()->hide();
    view->verticalHeader()->setDefaultSectionSize(view->fontMetrics().height() + 6);
    view->horizontalHeader()->setMinimumHeight(headerHeight);
    view->horizontalHeader()->setHighlightSections(false);
    view->horizontalHeader()->setStretchLastSection(true);
    // Rows stay in the set's order until a column is sorted.
    view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    view->setSortingEnabled(true);
    QObject::connect(view->horizontalHeader(), &QHeaderView::sortIndicatorChanged, view, [view](int, Qt::SortOrder) {
        if (view->model() && view->model()->rowCount() > 0) {
            view->setCurrentIndex(
                view->model()->index(0, view->currentIndex().isValid() ? view->currentIndex().column() : 0));
            view->scrollToTop();
        }
    });
}

void GridView::bestFit(QTableView* view)
{
    view->resizeColumnsToContents();
}

int GridView::currentRecNo(const QTableView* view)
{
    const auto* model = qobject_cast<const RecordSetModel*>(view->model());
    if (!model || !view->currentIndex().isValid()) {
        return 0;
    }
    return model->recNoForRow(view->currentIndex().row());
}

bool GridView::selectRecNo(QTableView* view, int recNo)
{
    const auto* model = qobject_cast<const RecordSetModel*>(view->model());
    if (!model) {
        return false;
    }
    const int row = model->rowForRecNo(recNo);
    if (row < 0) {
        return false;
    }
    const int column = view->currentIndex().isValid() ? view->currentIndex().column() : 0;
    view->setCurrentIndex(model->index(row, column));
    view->scrollTo(model->index(row, column));
    return true;
}
