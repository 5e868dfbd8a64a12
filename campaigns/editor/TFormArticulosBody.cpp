/*
 * Moves the campaign body between the design view, the HTML source in cxMemoHTML and plain text,
 * and stores it in the MAILINGS row. The design view answers html() and bodyText() with an
 * optional that is empty when it does not respond. Each caller that needs the document checks that
 * optional and calls reportNoAnswer instead of acting. The memo serves both the source view and
 * plain-text mode, so setMemoShown, setMemoText and updateHighlighter keep its visibility,
 * highlighting and m_settingMemo in step. m_keptHtml holds the HTML left for plain text until it
 * is dropped, stored over or brought back.
 */
#include "campaigns/editor/AttachmentModel.h"
#include "campaigns/editor/DesignView.h"
#include "campaigns/editor/EditorText.h"
#include "campaigns/editor/HtmlHighlighter.h"
#include "campaigns/editor/HtmlSourceMemo.h"
#include "campaigns/editor/TFormArticulos.h"
#include "framework/DataSource.h"
#include "framework/TQvDBFormList.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSetProvider.h"
#include "platform/text/TextTable.h"
#include "platform/ui/ColorGallery.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/RibbonGroup.h"
#include "ui_TFormArticulos.h"

#include <QAction>
#include <QComboBox>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QListView>
#include <QScopeGuard>
#include <QTextDocument>

// The body: its views (design, source, plain text), the switches between them and the save.

// ---- document operations ----------------------------------------------------------------------

void TFormArticulos::LoadEditorHtml(const QString& html)
{
    m_designView->loadHtml(html);
}

QString TFormArticulos::GetEditorHtml()
{
    // An unanswered design view gives an empty string here, not a failure; the save and the mode
    // switches call html() themselves so they can tell the two apart.
    return m_designView->html().value_or(QString());
}

QString TFormArticulos::GetBodyText()
{
    return m_designView->bodyText().value_or(QString());
}

void TFormArticulos::ExecEditorCommand(const QString& command, bool showUI, const QString& value)
{
    m_designView->execCommand(command, showUI, value);
    // Every command counts as a body change, so ActionGuardarUpdate enables the save even when the
    // command changed nothing.
    BodyModified = true;
}

bool TFormArticulos::PasteHtml(const QString& html)
{
    return m_designView->insertHtml(html);
}

void TFormArticulos::FocusDocument()
{
    m_designView->focusDocument();
}

void TFormArticulos::SetPlainTextMode(bool on)
{
    // Plain text has no markup, so the document commands, the HTML-only buttons, the font boxes
    // and the colour galleries are all disabled; passing false enables the same set again.
    for (QAction* action : ActionList1) {
        action->setEnabled(!on);
    }
    for (QAction* action : {dxBarLargeButtonHTML,
                            dxBarLargeButtonInsertTable,
                            dxBarLargeButtonInsertImage,
                            dxBarLargeButtonCreateLink,
                            dxBarLargeButtonInsertLine}) {
        action->setEnabled(!on);
    }
    cmbFont->setEnabled(!on);
    cmbFontSize->setEnabled(!on);
    m_fontColor->setEnabled(!on);
    m_paraColor->setEnabled(!on);
    // Called here because isPlainText decides whether the memo is coloured.
    updateHighlighter();
}

void TFormArticulos::updateHighlighter()
{
    // Markup is coloured only while it is shown as source: plain text is not markup, and a hidden
    // memo holding a large page should cost nothing.
    QTextDocument* wanted = !m_ui->cxMemoHTML->isHidden() && !isPlainText() ? m_ui->cxMemoHTML->document() : nullptr;
    // Comparing first leaves the highlighter untouched when its document is already the wanted
    // one.
    if (m_highlighter->document() != wanted) {
        m_highlighter->setDocument(wanted);
    }
}

std::optional<QString> TFormArticulos::bodyForPreview()
{
    // In plain text, or while the source is shown, the memo holds what the save would store;
    // otherwise the design view is asked, and its lack of an answer passes through as no value.
    if (isPlainText() || m_ui->cxMemoHTML->isVisible()) {
        return m_ui->cxMemoHTML->toPlainText();
    }
    return m_designView->html();
}

void TFormArticulos::setSourceBarsVisible(bool sourceView)
{
    // The formatting groups and the first tab act on the design view, so they hide in the source
    // view, while the compiler group shows only there.
    for (RibbonGroup* bar : {dxBarManager1Bar5, dxBarManager1Bar6, dxBarManager1Bar2, dxBarManager1Bar11}) {
        bar->setVisible(!sourceView);
    }
    m_ribbon->setTabVisible(dxRibbonMainTab1, !sourceView);
    dxBarManager1BarCompilar->setVisible(sourceView);
}

void TFormArticulos::setMemoShown(bool shown)
{
    m_ui->cxMemoHTML->setVisible(shown);
    // The design view is disabled under the memo so that keys and clicks reach the memo only.
    m_designView->setEnabled(!shown);
    if (shown) {
        m_designView->lower(); // the memo lies on top
        m_ui->cxMemoHTML->raise();
    }
    updateHighlighter();
}

void TFormArticulos::setMemoText(const QString& text)
{
    // The flag brackets text put in by the editor, so the change it causes is not taken as typing.
    m_settingMemo = true;
    m_ui->cxMemoHTML->setPlainText(text);
    m_settingMemo = false;
}

void TFormArticulos::reportNoAnswer(const QString& what)
{
    MessageDialog::messageDlg(what + QStringLiteral("\r\n\r\n") +
                                  Translate(QStringLiteral("La vista de diseño no ha respondido a tiempo. Inténtelo de "
                                                           "nuevo en unos momentos.")),
                              DialogType::Error,
                              ButtonOk,
                              this);
}

bool TFormArticulos::mayDropKeptHtml(const QString& question)
{
    // With no HTML kept, nothing would be lost, so no question is asked.
    if (!m_keptHtml) {
        return true;
    }
    return MessageDialog::messageDlg(question, DialogType::Confirmation, ButtonYes | ButtonNo, this) == mrYes;
}

void TFormArticulos::leaveSourceView()
{
    // Unchecked here too because this also runs from other handlers, not only from the button
    // itself.
    dxBarLargeButtonHTML->setChecked(false);
    setMemoShown(false);
    // The memo's text, edited or not, becomes the design document.
    LoadEditorHtml(m_ui->cxMemoHTML->toPlainText());
    setSourceBarsVisible(false);
}

// ---- the save ---------------------------------------------------------------------------------

void TFormArticulos::ActionGuardarExecute()
{
    save();
}

bool TFormArticulos::save()
{
    ClientDataSet* r = record();
    // m_saving stops a save entered again while one is running, for example from a dialog's event
    // loop; the scope guard clears it on every return.
    if (!r || !r->active() || m_saving) {
        return false;
    }
    m_saving = true;
    const auto done = qScopeGuard([this] { m_saving = false; });

    // The body first: when the document cannot be had nothing is stored and the changes stay.
    QString message;
    QString messageTxt;
    if (r->value(QStringLiteral("IsPlainText")).toBool()) {
        if (!mayDropKeptHtml(Translate(QStringLiteral("El mensaje se guardará como texto sin formato: se perderán "
                                                      "sus imágenes y su formato HTML. ¿Desea continuar?")))) {
            // Declined: nothing is stored and the kept HTML stays.
            return false;
        }
        message = m_ui->cxMemoHTML->toPlainText();
    } else {
        // The memo is the source when it is shown, or when its text contains "<?php" even while
        // hidden; otherwise the design view is asked.
        const bool memoHoldsIt =
            m_ui->cxMemoHTML->isVisible() || m_ui->cxMemoHTML->toPlainText().contains(QLatin1String("<?php"));
        const std::optional<QString> html =
            memoHoldsIt ? std::optional<QString>(m_ui->cxMemoHTML->toPlainText()) : m_designView->html();
        // bodyText is asked only after the HTML is had, so one unanswered call stops the save
        // before any field is set.
        const std::optional<QString> text = html ? m_designView->bodyText() : std::nullopt;
        if (!html || !text) {
            reportNoAnswer(Translate(QStringLiteral("La campaña no se ha guardado.")));
            return false;
        }
        message = *html;
        messageTxt = *text;
    }

    // setField puts a row that is only shown into editing, so the plain setValue calls after it
    // find the row editable; Message must stay first.
    setField(*r, QStringLiteral("Message"), message);
    r->setValue(QStringLiteral("MessageTxt"), messageTxt);
    // An empty SendVia box leaves the stored value as it was.
    if (!cxBarEditItemSendVia->currentText().isEmpty()) {
        r->setValue(QStringLiteral("SendVia"), cxBarEditItemSendVia->currentText());
    }
    r->setValue(QStringLiteral("CampaignSize"), EditorText::campaignSize(message));
    // Stored as today at 00:00; the time of day is dropped.
    r->setValue(QStringLiteral("ModifiedDate"), QDateTime(QDate::currentDate(), QTime(0, 0)));
    r->setValue(QStringLiteral("Attachment"), m_attachments->joined());

    r->applyUpdates(0);
    // A save the database refused is not a save: the changes stay, and so does the mark.
    if (r->changeCount() > 0) {
        const QString reason =
            r->lastApplyNotFound() ? Translate(QStringLiteral("El registro ha sido eliminado.")) : r->lastApplyError();
        MessageDialog::messageDlg(reason, DialogType::Error, ButtonOk, this);
        return false;
    }
    // A plain text stored is the body now: the HTML it came from is gone for good.
    if (r->value(QStringLiteral("IsPlainText")).toBool()) {
        m_keptHtml.reset();
    }

    TQvDBFormList* list = listWindow();
    // Read before the close and reopen below, which reload the row.
    const QVariant id = r->value(QStringLiteral("ID_MAILINGS"));
    // A new row is reopened by its ID alone: the list's MasterSQL gets " WHERE ID_MAILINGS = ?"
    // with this ID, and mirrorRecord(true) tells the list window the row is new.
    if (FormMode == FormModeInsert) {
        FormMode = FormModeEdit;
        if (list) {
            list->provider().setSql(list->MasterSQL + QStringLiteral(" WHERE ID_MAILINGS = ?"), {id});
        }
        r->close();
        r->open();
        if (list) {
            list->mirrorRecord(true);
        }
    } else {
        r->close();
        r->open();
        if (list) {
            list->mirrorRecord(false);
        }
    }

    if (!PendingSql.isEmpty()) {
        // Runs only after the row is stored and reloaded, with PendingParams as its values.
        TQvDBForm::connection().execute(PendingSql, PendingParams);
    }
    BodyModified = false;
    // The reloaded row goes back into editing so the next change needs no step; an empty result is
    // left as it is.
    if (!r->isEmpty()) {
        r->edit();
    }
    return true;
}

void TFormArticulos::ActionGuardarUpdate()
{
    const ClientDataSet* r = record();
    // Enabled only for an open row with a field change or a body change.
    ActionGuardar->setEnabled(r && r->active() && (r->modified() || BodyModified));
}

// ---- body mode --------------------------------------------------------------------------------

void TFormArticulos::ActionTextoPlanoExecute()
{
    ClientDataSet* r = record();
    if (!r || !r->active() || r->value(QStringLiteral("IsPlainText")).toBool()) {
        return;
    }
    if (dxBarLargeButtonHTML->isChecked()) {
        leaveSourceView(); // the source as edited is the document the text comes from
    }
    const std::optional<QString> html = m_designView->html();
    const std::optional<QString> text = html ? m_designView->bodyText() : std::nullopt;
    if (!html || !text) {
        // The action group has already moved the check to plain text, so it is put back on HTML to
        // show the mode the row still has.
        ActionTextoHTML->setChecked(true);
        reportNoAnswer(Translate(QStringLiteral("El mensaje sigue en formato HTML.")));
        return;
    }
    setField(*r, QStringLiteral("IsPlainText"), true);
    // Kept until the plain text is edited or stored: "Formato HTML" brings it back whole.
    m_keptHtml = *html;
    m_plainEdited = false;
    setMemoShown(true);
    // The memo gets the body's text, not its markup.
    setMemoText(*text);
    SetPlainTextMode(true);
}

void TFormArticulos::ActionTextoHTMLExecute()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    if (!r->value(QStringLiteral("IsPlainText")).toBool()) {
        // Already HTML: from the source view this is the way back to the design view, which
        // otherwise keeps its document.
        if (dxBarLargeButtonHTML->isChecked()) {
            leaveSourceView();
        }
        return;
    }
    QString document = m_ui->cxMemoHTML->toPlainText();
    // Plain text not edited since the switch is thrown away and the kept HTML returns whole. Once
    // m_plainEdited is set, the edited text becomes the HTML document, after asking if HTML was
    // kept.
    if (m_keptHtml && !m_plainEdited) {
        document = *m_keptHtml;
    } else if (!mayDropKeptHtml(Translate(QStringLiteral("El texto sin formato ha cambiado. Si vuelve a formato HTML, "
                                                         "el mensaje será ese texto y perderá las imágenes y el "
                                                         "formato que tenía. ¿Desea continuar?")))) {
        // Declined: the check returns to plain text and the row is unchanged.
        ActionTextoPlano->setChecked(true);
        return;
    }
    setField(*r, QStringLiteral("IsPlainText"), false);
    m_keptHtml.reset();
    m_plainEdited = false;
    setMemoShown(false);
    LoadEditorHtml(document);
    SetPlainTextMode(false);
}

void TFormArticulos::cxMemoHTMLKeyDown()
{
    BodyModified = true;
}

bool TFormArticulos::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::KeyPress) {
        auto* key = static_cast<QKeyEvent*>(event);
        if (watched == m_ui->cxMemoHTML) {
            // Any key in the memo marks the body changed, even one that only moves the cursor.
            cxMemoHTMLKeyDown();
        } else if (watched == m_ui->cxGridATTDBCardView1 || watched == m_ui->cxGridDBCardView1) {
            cxGridATTDBCardView1KeyDown(key->key(), key->modifiers());
            // The card view deletes the row itself.
            if (key->key() == Qt::Key_Delete && key->modifiers() == Qt::NoModifier) {
                auto* view = static_cast<QListView*>(watched);
                if (view->currentIndex().isValid()) {
                    m_attachments->remove(view->currentIndex().row());
                }
                return true;
            }
        }
    }
    return TQvDBForm::eventFilter(watched, event);
}

void TFormArticulos::dxBarLargeButtonHTMLClick()
{
    // Unchecking returns to the design view with the memo's text as the document.
    if (!dxBarLargeButtonHTML->isChecked()) {
        leaveSourceView();
        return;
    }
    const std::optional<QString> html = m_designView->html();
    if (!html) {
        // The check is undone so the button never shows a source view that is not open.
        dxBarLargeButtonHTML->setChecked(false);
        reportNoAnswer(Translate(QStringLiteral("No se puede mostrar el código HTML.")));
        return;
    }
    setMemoShown(true);
    setMemoText(*html);
    setSourceBarsVisible(true);
}
