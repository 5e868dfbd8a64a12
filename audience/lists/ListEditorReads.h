#pragma once

#include "platform/db/RecordSet.h"
#include "platform/sources/MailListRow.h"
#include "platform/sources/SourceContext.h"
#include "platform/sources/SourceRowWriter.h"

#include <QString>
#include <QStringList>
#include <optional>

class QWidget;

// The rows of the recipients page and where they can be written back; readOnly says why not.
struct EditableRows
{
    RecordSet rows;
    std::optional<RowTarget> target;
    QString readOnly;
};

// What the list editor reads from a list's source, each read off the main thread through
// ListWork (the window goes on, the user may cancel: AbortError). Main thread only.
namespace ListEditorReads
{
// The tables of a non-MySQL source (its string chooses the road).
QStringList tableNames(QWidget* parent, const MailListRow& list, const SourceContext& context);
// The rows of a non-MySQL list, positioned on the first.
RecordSet rows(QWidget* parent, const MailListRow& list, const SourceContext& context);
// The rows and, for the roads that can be written to, the table they come from.
EditableRows editableRows(QWidget* parent, const MailListRow& list, const SourceContext& context);

// The same for MySQL, with the parameter lines the editor uses.
QStringList catalogs(QWidget* parent, const QStringList& lines, int connectTimeoutSeconds);
QStringList mysqlTables(QWidget* parent, const QStringList& lines, int connectTimeoutSeconds);
RecordSet mysqlRows(QWidget* parent, const QStringList& lines, const QString& select, int connectTimeoutSeconds);
EditableRows
mysqlEditableRows(QWidget* parent, const QStringList& lines, const QString& select, int connectTimeoutSeconds);

// The contacts of an "MS Outlook" list; a missing file leaves its message in *notice.
RecordSet contacts(QWidget* parent, const QString& outlookFields, const QString& vcfPath, QString* notice);
} // namespace ListEditorReads
