#include "audience/lists/TQvDBFormListListasCorreo.h"
#include "campaigns/editor/CampaignPreview.h"
#include "campaigns/editor/DesignView.h"
#include "campaigns/editor/EditorTask.h"
#include "campaigns/editor/HtmlSourceMemo.h"
#include "campaigns/editor/MergeFieldInsertion.h"
#include "campaigns/editor/MergeFieldMenu.h"
#include "campaigns/editor/PhpTools.h"
#include "campaigns/editor/TFormArticulos.h"
#include "campaigns/editor/TestMessage.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/RecordSet.h"
#include "platform/text/TextTable.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/Ribbon.h"
#include "ui_TFormArticulos.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>

// The editor's tools: merge fields, the preview tab, the PHP buttons and the test message.

void TFormArticulos::cxDBLUToPropertiesChange()
{
    m_mergeFields->rebuildFromList(chosenListRow());
}

void TFormArticulos::dxBarButtonOnClickClick(const QString& token)
{
    // Plain text and the HTML source view take the token in the memo; the design view in its page.
    if (isPlainText() || !m_ui->cxMemoHTML->isHidden()) {
        insertMergeToken(*m_ui->cxMemoHTML, token);
    } else if (!m_designView->runScript(QStringLiteral("!!(window.corvaneSelectedObject && corvaneSelectedObject())"))
                    .toBool()) {
        // An object selected as a whole (an image, a table) is not replaced by the token.
        insertMergeToken(*m_designView->documentPage(), token);
    }
    BodyModified = true;
}

void TFormArticulos::dxRibbonMainTabChanged()
{
    // A change still on its way when the editor closed: the next showing sets the panels itself.
    if (!isVisible() || !record() || !record()->active()) {
        return;
    }
    const bool preview = m_ribbon->currentTab() == dxRibbonMainTabVistaPrevia;
    if (!preview) {
        m_preview->cancel(); // nobody looks at it any more
    }
    const std::optional<QString> body = bodyForPreview();
    if (body) {
        CurrentBody = *body;
    }
    m_ui->PanelEdit->setVisible(!preview);
    m_ui->PanelPreview->setVisible(preview);
    const int listId = chosenListId();
    if (!preview || listId == 0) {
        return;
    }
    if (!body) {
        reportNoAnswer(Translate(QStringLiteral("La vista previa no puede mostrar el mensaje.")));
        return;
    }
    CampaignPreview::Campaign campaign;
    campaign.subject = subject();
    campaign.body = CurrentBody;
    campaign.isPlainText = isPlainText();
    campaign.accountName = m_ui->cxDBLUFrom->currentText();
    const RecordSet list = chosenListRow();
    campaign.emailField = list.recNo() >= 1 ? list.text(QStringLiteral("EmailField")) : QString();
    m_preview->setCampaign(campaign);
    m_preview->openPreview(*m_listsForm, listId, m_ui->cxDBLUTo->currentText());
}

// ---- PHP tools and test message ---------------------------------------------------------------

void TFormArticulos::dxBarLargeButtonCompilarClick()
{
    if (!m_php) {
        m_php = std::make_unique<PhpTools>();
    }
    m_php->dxBarLargeButtonCompilarClick(m_ui->cxMemoHTML->toPlainText(), this);
}

void TFormArticulos::dxBarLargeButtonCompilarVerClick()
{
    if (!m_php) {
        m_php = std::make_unique<PhpTools>();
    }
    m_php->dxBarLargeButtonCompilarVerClick(m_ui->cxMemoHTML->toPlainText(), this);
}

void TFormArticulos::ActionEnviarEmailPruebaExecute()
{
    if (runningTask()) {
        return;
    }
    // The save runs only when there is something to save; a save that did not happen sends nothing.
    ActionGuardarUpdate();
    if (ActionGuardar->isEnabled() && !save()) {
        return;
    }
    const ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    // The task owns copies of everything it reads: the window may change them meanwhile.
    struct Owned
    {
        TestMessage::Input input;
        RecordSet accounts;
        std::optional<RecordSet> preview;
    };
    auto owned = std::make_shared<Owned>();
    TestMessage::Input& input = owned->input;
    input.accountId = r->text(QStringLiteral("ID_ACCOUNTS"));
    input.campaign.subject = r->text(QStringLiteral("Subject"));
    input.campaign.message = r->text(QStringLiteral("Message"));
    input.campaign.messageTxt = r->text(QStringLiteral("MessageTxt"));
    input.campaign.isPlainText = r->value(QStringLiteral("IsPlainText")).toBool();
    input.campaign.priority = r->value(QStringLiteral("Priority")).toInt();
    input.campaign.confirmReading = r->value(QStringLiteral("ConfirmReading")).toBool();
    input.campaign.attachment = r->text(QStringLiteral("Attachment"));
    input.address = cxBarEditItemEmail->text();
    if (const RecordSet* accounts = lookupRecordSet(QStringLiteral("DataSourceAccounts"))) {
        owned->accounts = *accounts;
        input.accounts = &owned->accounts;
    }
    if (const RecordSet* preview = m_preview->previewRecords()) {
        owned->preview = *preview;
        input.preview = &*owned->preview;
    }
    startTask(Translate(QStringLiteral("Enviando el mensaje de prueba a %1...")).arg(input.address),
              [this, owned](const std::atomic_bool&) -> EditorTask::Then {
                  const TestMessage::Outcome outcome = TestMessage::send(owned->input);
                  return [this, outcome] { MessageDialog::showMessage(outcome.message, this); };
              });
}
