#pragma once

#include "audience/lists/ListEditorReads.h"
#include "platform/db/RecordSet.h"
#include "platform/sources/SourceRowWriter.h"

#include <QObject>
#include <optional>

class EditableRecordSetModel;
class QLabel;
class QTableView;
class QWidget;

// The list editor's recipients grid: shows a list's rows and writes the user's changes to the
// table they come from (through SourceRowWriter, off the main thread), or says why they stay
// read-only. Contacts are edited in memory. The row count follows every change.
// Main thread only.
class RecipientsGrid : public QObject
{
    Q_OBJECT

public:
    struct Widgets
    {
        QWidget* window;
        QTableView* view;
        EditableRecordSetModel* model;
        QLabel* readOnlyLabel;
        QLabel* rowsTitle;
        QLabel* rows;
    };
    explicit RecipientsGrid(const Widgets& widgets, QObject* parent = nullptr);

    // Rows read from a source: editable when a target came with them.
    void showRows(EditableRows rows);
    // Rows held elsewhere and changed only there (the contacts of an "MS Outlook" list).
    void showInMemory(RecordSet* rows);
    void clear();
    // The rows shown, or none.
    RecordSet* rows() const;
    void updateRowCount();

signals:
    // A row the database completed (an autonumber the driver does not tell) cannot be shown
    // as stored: the rows are to be read again.
    void reloadWanted();

private:
    Widgets m_widgets;
    RecordSet m_rows;
    std::optional<RowTarget> m_target;

    void show(RecordSet* rows, bool editable, const QString& readOnly);
    void writeRow(RecordSet& set);
    void deleteRow(RecordSet& set);
};
