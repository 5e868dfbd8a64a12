#pragma once

#include "platform/ui/MessageDialog.h"

#include <QString>
#include <QStringList>

class ClientDataSet;
class TQvDBForm;

// The small tools of the record flows of the list windows.

// Appends to `target` a copy of every record of `source` from its current one to its last. The
// field named exactly `keyField` gets `newKey`; other fields are copied into the target's field
// of the same name (any case) when that is a writable data field, nested detail records
// recursively under the same rule; the rest keeps the target's defaults. A target without the
// key field throws DbError and stays in insert state.
void CopyRecords(ClientDataSet& source, ClientDataSet& target, const QString& keyField, const QString& newKey);

// Points every data source of the window's record editor at the dataset of the window's data
// source of the same name (any case); editor data sources without a namesake keep theirs.
void BindDataSources(TQvDBForm* listWindow);

// In insert state: each autonumber field of the new record gets the next temporary number
// (-1, -2, ... counted down in the dataset's Tag, never reset).
void SetTempAutoIncKeys(ClientDataSet& dataSet);

// restore false: disables the editor's editing controls and every button but ButtonAceptar and
// ButtonCancelar, saving each control's state in `saved`; containers (panels, group boxes, tab
// pages) stay enabled so pages can be switched. restore true: puts the saved states back and
// enables the buttons.
void SetEditFormLocked(TQvDBForm* form, QStringList& saved, bool restore);

// The message hook of the record flows: shows the text in a message dialog.
void ShowErrorText(const QString& text, DialogType type, int buttons, int helpContext = 0);
