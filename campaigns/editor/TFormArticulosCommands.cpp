/*
 * Handlers behind the campaign editor's commands: adding, removing and opening attachments; the
 * priority, read-confirmation, schedule and send-via options on the current record; resetting a
 * campaign's progress; the design view's formatting and insert commands; and the table tools.
 * Option handlers read record() and return when it is missing or inactive. Formatting handlers
 * pass a command name and a value to ExecEditorCommand. TimerActionsTimer pulls the design view's
 * state back into the ribbon under SyncingControls, which the font, size and colour handlers check
 * so that the refresh is not sent back to the page as commands.
 */
#include "campaigns/editor/AttachmentModel.h"
#include "campaigns/editor/DesignView.h"
#include "campaigns/editor/EditorUrlDialog.h"
#include "campaigns/editor/HtmlTableTools.h"
#include "campaigns/editor/TFormArticulos.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DbError.h"
#include "platform/text/TextTable.h"
#include "platform/ui/ColorGallery.h"
#include "platform/ui/ColorGalleryColors.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Ribbon.h"
#include "ui_TFormArticulos.h"

#include <QAction>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QFontComboBox>
#include <QLineEdit>
#include <QListView>
#include <QPointer>
#include <QScopeGuard>
#include <QUrl>

// The document's commands and the ribbon state that follows the selection, the table tools, the
// attachments, the options and the reset.

namespace
{
// The platform's text for a value that is not a date.
const QString notADate = QStringLiteral("Could not convert variant of type (Null) into type (Date)");
} // namespace

// ---- attachments ------------------------------------------------------------------------------

void TFormArticulos::ActionInsertAttExecute()
{
    // Only the chosen file name is stored. A cancelled dialog returns before the model or
    // BodyModified is touched.
    const FileDialog::Result chosen = FileDialog::getOpenFileName(
        this, Translate(QStringLiteral("Adjuntar archivo")), QStringLiteral("Todos los archivos (*.*)|*.*"));
    if (!chosen.accepted()) {
        return;
    }
    m_attachments->append(chosen.fileName);
    BodyModified = true;
}

void TFormArticulos::ActionInsertAttUpdate()
{
    // Both attachment panels follow the model: hidden while it is empty, shown once it holds a
    // row.
    const bool rows = m_attachments->rowCount() > 0;
    m_ui->PanelATT->setVisible(rows);
    m_ui->PanelATTP->setVisible(rows);
}

void TFormArticulos::dxBarDBNavDelete1Click()
{
    // Deletes from whichever card view has focus, falling back to the attachment view. With no
    // valid current row, row 0 is removed. An empty model returns before remove is called.
    QListView* view = m_ui->cxGridDBCardView1->hasFocus() ? m_ui->cxGridDBCardView1 : m_ui->cxGridATTDBCardView1;
    const int row = view->currentIndex().isValid() ? view->currentIndex().row() : 0;
    if (m_attachments->rowCount() == 0) {
        return;
    }
    m_attachments->remove(row);
    BodyModified = true;
}

void TFormArticulos::cxGridATTDBCardView1KeyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // Only a bare Delete on a non-empty list marks the body as modified. Shift, Ctrl or Alt held
    // with it, or an empty list, leave the flag alone.
    if (key == Qt::Key_Delete && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
        m_attachments->rowCount() > 0) {
        BodyModified = true;
    }
}

void TFormArticulos::cxGridATTDBCardView1CellDblClick()
{
    // Reads only the attachment view's current index. The double-click connection in
    // buildAttachmentViews copies the clicked row there first, so a double-click in either view
    // opens the same file with the desktop's default handler.
    const QModelIndex index = m_ui->cxGridATTDBCardView1->currentIndex();
    if (!index.isValid()) {
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_attachments->rows().at(index.row()).fileName));
}

// ---- options ----------------------------------------------------------------------------------

void TFormArticulos::ActionPrioridadExecute()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    // Priority is stored as 0 or 1. Any non-zero value toggles to 0 and 0 toggles to 1. The update
    // call then resyncs the check mark at once.
    setField(*r, QStringLiteral("Priority"), r->value(QStringLiteral("Priority")).toInt() == 0 ? 1 : 0);
    ActionPrioridadUpdate();
}

void TFormArticulos::ActionPrioridadUpdate()
{
    const ClientDataSet* r = record();
    // Shows unchecked whenever there is no record or the record is inactive.
    ActionPrioridad->setChecked(r && r->active() && r->value(QStringLiteral("Priority")).toInt() != 0);
}

void TFormArticulos::ActionConfirmarLecturaExecute()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    // The field is flipped as a boolean, and the check mark is refreshed right after the write.
    setField(*r, QStringLiteral("ConfirmReading"), !r->value(QStringLiteral("ConfirmReading")).toBool());
    ActionConfirmarLecturaUpdate();
}

void TFormArticulos::ActionConfirmarLecturaUpdate()
{
    const ClientDataSet* r = record();
    ActionConfirmarLectura->setChecked(r && r->active() && r->value(QStringLiteral("ConfirmReading")).toBool());
}

void TFormArticulos::cxBarEditItemDatePropertiesEditValueChanged()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    // blankScheduleDate() is the box's minimum, which buildRibbon shows as a blank through the
    // special value text, so reaching it means the user cleared the field.
    if (cxBarEditItemDate->dateTime() == blankScheduleDate()) {
        // An emptied box holds no date; the schedule keeps its value.
        throw DbError(notADate);
    }
    setField(*r, QStringLiteral("ScheduleStart"), cxBarEditItemDate->dateTime());
}

void TFormArticulos::cxBarEditItemSendViaPropertiesEditValueChanged()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    const QString text = cxBarEditItemSendVia->currentText();
    // Skips the write when the text already matches, since activated and editingFinished can both
    // fire for one change.
    if (r->text(QStringLiteral("SendVia")) == text) {
        return;
    }
    setField(*r, QStringLiteral("SendVia"), text);
}

void TFormArticulos::ActionResetExecute()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    // Clears the run flags, the schedule and the counters of the current record. Only Start goes
    // through setField; the rest are written straight with setValue.
    setField(*r, QStringLiteral("Start"), false);
    r->setValue(QStringLiteral("Finished"), false);
    r->setValue(QStringLiteral("Pause"), false);
    r->setValue(QStringLiteral("ScheduleStart"), QVariant());
    {
        // m_showingValues keeps the date box's dateTimeChanged connection from running
        // cxBarEditItemDatePropertiesEditValueChanged, which would throw on the blank date just
        // set.
        m_showingValues = true;
        cxBarEditItemDate->setDateTime(blankScheduleDate());
        m_showingValues = false;
    }
    r->setValue(QStringLiteral("RecNo"), 0);
    r->setValue(QStringLiteral("Completed"), 0);
    r->setValue(QStringLiteral("Failed"), 0);
    cxBarEditItemEnviados->setText(QStringLiteral("0"));
    // The campaign's log goes right after the record is stored.
    PendingSql = QStringLiteral("DELETE FROM MAILINGS_LOG WHERE ID_MAILINGS = ?");
    // The campaign's ID is taken now, while this record is current, as the single parameter of the
    // pending delete.
    PendingParams = {r->value(QStringLiteral("ID_MAILINGS"))};
}

// ---- design view commands ---------------------------------------------------------------------

void TFormArticulos::ActionBoldExecute(QAction* action)
{
    // Command actions are named "Action" plus the design view's command, so removing "Action"
    // gives the command back, for example ActionBold becomes Bold. Every toggle sends the value
    // "0".
    QString name = action->objectName();
    name.remove(QStringLiteral("Action"));
    ExecEditorCommand(name, false, QStringLiteral("0"));
    BodyModified = true;
}

void TFormArticulos::cmbFontPropertiesEditValueChanged()
{
    if (SyncingControls) {
        return;
    }
    ExecEditorCommand(QStringLiteral("FontName"), false, cmbFont->currentFont().family());
}

void TFormArticulos::cmbFontSizePropertiesEditValueChanged()
{
    // Index -1 means the box shows no size, as right after buildRibbon or when the state timer
    // finds no matching item, so nothing is sent.
    if (SyncingControls || cmbFontSize->currentIndex() < 0) {
        return;
    }
    ExecEditorCommand(QStringLiteral("FontSize"), false, cmbFontSize->currentText());
}

void TFormArticulos::FontColorChanged(quint32 color)
{
    if (SyncingControls) {
        return;
    }
    // The gallery's numeric value is turned back into a colour, then into the command's text form.
    // ParaColorChanged does the same for the background colour.
    ExecEditorCommand(QStringLiteral("ForeColor"), false, ColorToCommandText(colorOfValue(color)));
}

void TFormArticulos::ParaColorChanged(quint32 color)
{
    if (SyncingControls) {
        return;
    }
    ExecEditorCommand(QStringLiteral("BackColor"), false, ColorToCommandText(colorOfValue(color)));
}

void TFormArticulos::dxBarLargeButtonInsertImageClick()
{
    // An empty URL inserts nothing.
    const QString url = EditorUrlDialog::ask(EditorUrlDialog::Kind::Image, this);
    if (!url.isEmpty()) {
        ExecEditorCommand(QStringLiteral("InsertImage"), false, url);
    }
}

void TFormArticulos::dxBarLargeButtonCreateLinkClick()
{
    const QString url = EditorUrlDialog::ask(EditorUrlDialog::Kind::Link, this);
    if (!url.isEmpty()) {
        ExecEditorCommand(QStringLiteral("CreateLink"), false, url);
    }
}

void TFormArticulos::dxBarLargeButtonInsertLineClick()
{
    ExecEditorCommand(QStringLiteral("InsertHorizontalRule"), false, QString());
}

void TFormArticulos::TimerActionsTimer()
{
    // queryState answers through the callback. A state marked invalid leaves every control as it
    // is.
    m_designView->queryState([this](const DesignView::State& state) {
        if (!state.valid) {
            return;
        }
        // While SyncingControls is set, the font, size and colour handlers return early, so
        // setting the controls here sends nothing back to the page. The scope guard clears the
        // flag on every exit from the lambda.
        SyncingControls = true;
        const auto done = qScopeGuard([this] { SyncingControls = false; });
        if (!state.fontName.isEmpty() && cmbFont->currentFont().family() != state.fontName) {
            cmbFont->setCurrentFont(QFont(state.fontName));
        }
        bool ok = false;
        if (const uint color = state.foreColor.toUInt(&ok); ok) {
            m_fontColor->setColor(colorOfValue(color));
        }
        if (const uint color = state.backColor.toUInt(&ok); ok) {
            m_paraColor->setColor(colorOfValue(color));
        }
        // A size that is not one of the box's items gives findText -1, which clears the box. For
        // example, size 3 selects index 2, while size 9 selects nothing.
        if (const int size = state.fontSize.toInt(&ok); ok) {
            cmbFontSize->setCurrentIndex(cmbFontSize->findText(QString::number(size)));
        }
        // Command states are matched to ActionList1 by position, up to the shorter of the two
        // lists.
        for (int i = 0; i < ActionList1.size() && i < state.commandStates.size(); ++i) {
            ActionList1.at(i)->setChecked(state.commandStates.at(i));
        }
        // The table tools tab is visible only while the reported selection is inside a table.
        m_ribbon->setTabVisible(dxRibbonTabTabla, state.inTable);
    });
}

// ---- table tools ------------------------------------------------------------------------------

void TFormArticulos::dxBarLargeButtonInsertTableClick()
{
    // The guarded pointer makes the callback do nothing if the form is gone by the time the table
    // dialog finishes.
    const QPointer<TFormArticulos> self(this);
    HtmlTableTools::insertTable(this, m_designView->documentPage(), [self](bool) {
        if (!self) {
            return;
        }
        self->FocusDocument();
        // The context appears with its tab; an already visible context keeps the current tab.
        if (!self->m_ribbon->isTabVisible(self->dxRibbonTabTabla)) {
            self->m_ribbon->setTabVisible(self->dxRibbonTabTabla, true);
            self->m_ribbon->setCurrentTab(self->dxRibbonTabTabla);
        }
    });
}

void TFormArticulos::dxBarLargeButton1Click()
{
    HtmlTableTools::EditTableProperties(this, m_designView->documentPage());
}

void TFormArticulos::dxBarLargeButton6Click()
{
    // The second argument picks the side: 0 for the buttons captioned above, 1 for the one
    // captioned below, as set in buildActions.
    HtmlTableTools::InsertTableRow(m_designView->documentPage(), 0);
}

void TFormArticulos::dxBarLargeButton7Click()
{
    HtmlTableTools::InsertTableRow(m_designView->documentPage(), 1);
}

void TFormArticulos::dxBarLargeButton14Click()
{
    // Columns use the same convention: 0 inserts on the left, 1 on the right.
    HtmlTableTools::InsertTableColumn(m_designView->documentPage(), 0);
}

void TFormArticulos::dxBarLargeButton15Click()
{
    HtmlTableTools::InsertTableColumn(m_designView->documentPage(), 1);
}

void TFormArticulos::dxBarLargeButton16Click()
{
    HtmlTableTools::DeleteTableRow(m_designView->documentPage());
}

void TFormArticulos::dxBarLargeButton17Click()
{
    HtmlTableTools::DeleteTableColumn(m_designView->documentPage());
}

void TFormArticulos::dxBarLargeButton18Click()
{
    HtmlTableTools::DeleteTable(m_designView->documentPage());
}
