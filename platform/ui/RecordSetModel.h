#pragma once

#include "platform/db/RecordSet.h"

#include <QAbstractTableModel>
#include <QHash>
#include <functional>
#include <vector>

// Read-only grid model over a record set. The set belongs to the caller and must outlive the model
// (or be replaced through setRecordSet); after changing its rows call reload().
// Sorting is built in: rows are ordered by display text (numbers, dates and times by value), so the
// view's row and the set's RecNo differ once sorted: use recNoForRow / rowForRecNo.
// Main thread only.
class RecordSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // A column shows a field of the set, or nothing (an unbound column, drawn by a delegate).
    struct Column
    {
        QString field;
        QString caption;
    };
    using DisplayTextHandler = std::function<QString(const QVariant& value, int recNo)>;

    explicit RecordSetModel(QObject* parent = nullptr);

    void setRecordSet(const RecordSet* set);
    const RecordSet* recordSet() const
    {
        return m_set;
    }
    // Re-reads the rows after rows were added or removed; the sort order is kept.
    void reload();
    // Repaints one record after its values changed in place (the view keeps its current row).
    void recordChanged(int recNo);

    // Without a column list every field is a column, captioned with its name.
    void setColumns(const QList<Column>& columns);
    QList<Column> columns() const;
    void setColumnCaption(int column, const QString& caption);
    int columnForField(const QString& field) const;
    // Replaces the display text of one column (sizes, lookups).
    void setDisplayTextHandler(int column, DisplayTextHandler handler);

    // 1-based RecNo of the view row, 0 for an invalid row.
    int recNoForRow(int row) const;
    // View row of a RecNo, -1 when none.
    int rowForRecNo(int recNo) const;
    QVariant value(int row, const QString& field) const;

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    void sort(int column, Qt::SortOrder order = Qt::AscendingOrder) override;

private:
    struct BoundColumn
    {
        QString field;
        QString caption;
        int fieldIndex = -1;
    };

    const RecordSet* m_set = nullptr;
    QList<BoundColumn> m_columns;
    bool m_autoColumns = true;
    QHash<int, DisplayTextHandler> m_handlers;
    std::vector<int> m_order; // view row -> set row (0-based)
    int m_sortColumn = -1;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;

    void bindColumns();
    void resetOrder();
    void applySort();
    QString cellText(int setRow, int column) const;
};
