#pragma once

#include "platform/db/RecordSet.h"

#include <QAbstractTableModel>
#include <QList>
#include <QStringList>
#include <functional>

// Editable grid model over a record set, the companion of RecordSetModel for grids whose rows the
// user changes: cells are typed into the set's edit buffer, a new row is appended at the end, and
// the row is posted (through the set: written to its table at once for an Updatable set, kept in
// memory for a Local one) when the user accepts it or moves to another row. beforePost runs
// before every post and may fill in or check values; what it throws, like a post the database
// refuses, leaves the row in edit or insert state and is told through errorOccurred.
// Rows are shown in the set's order (no sorting). The set belongs to the caller and must outlive
// the model or be replaced through setRecordSet. Main thread only.
class EditableRecordSetModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Column
    {
        QString field;
        QString caption;
    };

    explicit EditableRecordSetModel(QObject* parent = nullptr);

    // Cancels a pending edit of the previous set.
    void setRecordSet(RecordSet* set);
    RecordSet* recordSet() const
    {
        return m_set;
    }
    // Re-reads the rows after the set changed behind the model's back.
    void reload();

    // Without a column list every field is a column, captioned with its name.
    void setColumns(const QList<Column>& columns);
    // Rows cannot be changed, added or removed (the set may still be writable).
    void setReadOnly(bool readOnly);
    // Fields the user does not type into (an autonumber key); any case.
    void setReadOnlyFields(const QStringList& fields);
    bool isReadOnly() const;

    std::function<void(RecordSet&)> beforePost;
    // Runs before a posted row is deleted, the set on that row; what it throws keeps the row.
    std::function<void(RecordSet&)> beforeDelete;

    // The row in edit or insert state, -1 when none.
    int editingRow() const;
    bool isEditing() const
    {
        return editingRow() >= 0;
    }
    int recordCount() const
    {
        return m_set ? m_set->recordCount() : 0;
    }
    // 1-based record of a view row (0 for the row being inserted or an invalid row).
    int recNoForRow(int row) const;

    // Each returns false, after telling errorOccurred, when the set refuses.
    bool append();               // posts a pending row, then a new empty row at the end
    bool editRow(int row);       // the row into edit state (posting another pending row first)
    bool post();                 // beforePost, then the set's post
    void cancel();               // drops the pending changes (a new row goes away)
    bool removeRow(int row);     // deletes the row (a new row is only dropped)
    bool setCurrentRow(int row); // moving to another row posts the pending one

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex& index, const QVariant& value, int role = Qt::EditRole) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    bool
    setHeaderData(int section, Qt::Orientation orientation, const QVariant& value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A change the set or beforePost refused; the pending row keeps what the user typed.
    void errorOccurred(const QString& message);
    // Edit or insert state began or ended, or the number of rows changed.
    void stateChanged();

private:
    struct BoundColumn
    {
        QString field;
        QString caption;
        int fieldIndex = -1;
    };

    RecordSet* m_set = nullptr;
    QList<BoundColumn> m_columns;
    bool m_autoColumns = true;
    bool m_readOnly = false;
    QStringList m_readOnlyFields;
    bool m_removingNewRow = false;

    void bindColumns();
    bool writable() const;
    bool guarded(const std::function<void()>& step);
    bool postPending();
    void rowChanged(int row);
};
