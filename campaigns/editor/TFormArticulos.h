#pragma once

#include "framework/TQvDBForm.h"

#include <QStringList>
#include <QVariantList>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>

class ActionUpdater;
class AttachmentModel;
class CampaignPreview;
class ClientDataSet;
class ColorGallery;
class DataSource;
class DesignView;
class EditorTask;
class EditorTaskBar;
class HtmlHighlighter;
class MergeFieldMenu;
class PhpTools;
class QAction;
class QActionGroup;
class QComboBox;
class QDateTime;
class QDateTimeEdit;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QListView;
class QMenu;
class QPlainTextEdit;
class QTimer;
class RecordSet;
class Ribbon;
class RibbonGroup;
class RibbonTab;
class TQvDBFormList;
class TQvDBFormListListasCorreo;

namespace Ui
{
class TFormArticulos;
}

// The campaign editor: one MAILINGS row (DataSourceMaster, bound at start-up to the campaign
// list's ClientDataSetMaster) with its subject, account, list, HTML or plain-text body,
// attachments, options and schedule; the save writes the row through the list window's provider.
// The HTML body is edited in the design view (DesignView) or as source in cxMemoHTML.
//
// Its tools: the colour galleries rgiFontColor and rgiParaColor in the "Fuente" group, the table
// button and the table tools of the contextual tab "Diseño" (HtmlTableTools), the merge-field
// menu on both "Insertar campo" buttons (MergeFieldMenu), the "Vista previa" tab
// (CampaignPreview, over the hidden lists window ListsForm), the PHP buttons of the
// "Compilador" group (PhpTools) and the test message (TestMessage). Opening the preview's list,
// its PHP and the test message run as tasks (EditorTask) shown in the task bar at the bottom.
//
// The save stores the document the editor shows: it waits for the design view, and stores
// nothing (saying so, the changes kept) when the page does not answer. Closing with any unsaved
// change, of the fields, the body or the attachments, asks whether to save. Switching an HTML
// body to plain text keeps the HTML until the plain text is edited; before the markup would be
// lost the editor asks.
//
// The implementation is split by job: TFormArticulos.cpp (showing and closing, lookups),
// TFormArticulosRibbon.cpp (actions and ribbon), TFormArticulosBody.cpp (body, views, save),
// TFormArticulosCommands.cpp (document commands, options, attachments, table tools),
// TFormArticulosTools.cpp (merge fields, preview, PHP, test message). Main thread only.
class TFormArticulos : public TQvDBForm
{
    Q_OBJECT

public:
    explicit TFormArticulos(QWidget* owner = nullptr);
    ~TFormArticulos() override;

    // State of the editor.
    QString InitialDocument;
    bool BodyModified = false;
    bool EditorActivated = false;
    bool SyncingControls = false;
    QString CurrentBody;
    // A statement the save runs after storing the record (set by the reset); "" for none.
    QString PendingSql;
    QVariantList PendingParams;

    // Components.
    DataSource* DataSourceMaster() const
    {
        return m_dataSourceMaster;
    }
    // The preview's record set (the recipients of the list last previewed).
    DataSource* DataSourcePreview() const;
    DesignView* CppWebBrowser1() const
    {
        return m_designView;
    }
    QPlainTextEdit* cxMemoHTML() const;
    AttachmentModel* dxMemDataATT() const
    {
        return m_attachments;
    }
    QListView* cxGridATTDBCardView1() const;
    QListView* cxGridDBCardView1() const;
    QWidget* PanelEdit() const;
    QWidget* PanelPreview() const;
    QWidget* PanelATT() const;
    QWidget* PanelATTP() const;
    CampaignPreview* Preview() const
    {
        return m_preview;
    }
    // The hidden, disabled mailing-lists window whose OpenListData feeds the preview.
    TQvDBFormListListasCorreo* ListsForm() const
    {
        return m_listsForm;
    }
    ColorGallery* rgiFontColor() const
    {
        return m_fontColor;
    }
    ColorGallery* rgiParaColor() const
    {
        return m_paraColor;
    }
    // The merge-field menu of both "Insertar campo" buttons.
    QMenu* dxBarSubItemFields() const;
    QLabel* cxLabelDe() const;
    QLabel* cxLabelPara() const;
    QLabel* cxLabelAsunto() const;
    QLineEdit* DBEditNombre() const;
    QLineEdit* DBEditAsunto() const;
    QComboBox* cxDBLUFrom() const;
    QComboBox* cxDBLUTo() const;
    Ribbon* dxRibbonMain() const
    {
        return m_ribbon;
    }
    QTimer* TimerActions() const
    {
        return m_timerActions;
    }
    // The line that shows a task at work, with its "Cancelar".
    EditorTaskBar* taskBar() const
    {
        return m_taskBar;
    }
    // The task at work (preview or test message); null when none.
    EditorTask* runningTask() const;

    RibbonTab* dxRibbon1TabMensaje = nullptr;
    RibbonTab* dxRibbonMainTab1 = nullptr;
    RibbonTab* dxRibbonMainTab2 = nullptr;
    RibbonTab* dxRibbonMainTabVistaPrevia = nullptr;
    RibbonTab* dxRibbonTabTabla = nullptr;
    RibbonGroup* dxBarManager1Bar5 = nullptr;
    RibbonGroup* dxBarManager1Bar6 = nullptr;
    RibbonGroup* dxBarManager1Bar2 = nullptr;
    RibbonGroup* dxBarManager1Bar11 = nullptr;
    RibbonGroup* dxBarManager1BarCompilar = nullptr;
    RibbonGroup* insertTabGroup = nullptr;
    RibbonGroup* insertTabDataGroup = nullptr;
    RibbonGroup* previewListGroup = nullptr;
    RibbonGroup* previewTestGroup = nullptr;
    QList<RibbonGroup*> tableToolsGroups; // "Tabla", "Filas y columnas", "Eliminar"

    QAction* ActionGuardar;
    QAction* ActionInsertAtt;
    QAction* ActionPrioridad;
    QAction* ActionConfirmarLectura;
    QAction* ActionReset;
    QAction* ActionTextoPlano;
    QAction* ActionTextoHTML;
    QAction* ActionInsertField;
    QAction* ActionEnviarEmailPrueba;
    QAction* DataSetFirst1;
    QAction* DataSetPrior1;
    QAction* DataSetNext1;
    QAction* DataSetLast1;
    QAction* DataSetOp;
    QAction* dxBarLargeButtonCompilar;
    QAction* dxBarLargeButtonCompilarVer;
    QAction* dxBarDBNavInsert1;
    QAction* dxBarDBNavDelete1;
    QAction* dxBarLargeButtonHTML;
    QAction* dxBarLargeButtonInsertTable;
    QAction* dxBarLargeButtonInsertImage;
    QAction* dxBarLargeButtonCreateLink;
    QAction* dxBarLargeButtonInsertLine;
    // The table tools: "Propiedades", "Insertar arriba", "Insertar debajo", "Insertar a la
    // izquierda", "Insertar a la derecha", "Eliminar fila actual", "Eliminar columna actual",
    // "Eliminar tabla".
    QAction* dxBarLargeButton1;
    QAction* dxBarLargeButton6;
    QAction* dxBarLargeButton7;
    QAction* dxBarLargeButton14;
    QAction* dxBarLargeButton15;
    QAction* dxBarLargeButton16;
    QAction* dxBarLargeButton17;
    QAction* dxBarLargeButton18;
    // The 19 document commands, in the order of DesignView::Commands; each is named
    // "Action" + its command.
    QList<QAction*> ActionList1;
    QAction* command(const QString& name) const;
    QDateTimeEdit* cxBarEditItemDate = nullptr;
    QComboBox* cxBarEditItemSendVia = nullptr;
    QLineEdit* cxBarEditItemEnviados = nullptr;
    QLineEdit* cxBarEditItemEmail = nullptr;
    QFontComboBox* cmbFont = nullptr;
    QComboBox* cmbFontSize = nullptr;
    QMenu* dxBarPopupMenuATT = nullptr;

    // Shown, its document loaded and the first activation done: ready for the user.
    bool isSettled() const;

    // The values the tools need.
    int chosenAccountId() const;
    int chosenListId() const;
    QString subject() const;
    bool isPlainText() const;
    // The body as the save would store it; no value when the design view does not answer.
    std::optional<QString> bodyForPreview();
    void setBodyModified()
    {
        BodyModified = true;
    }
    // The data folder: the preview writes temp/preview.htm there.
    void setAppDirectory(const QString& folder);

    // Document operations of the design view.
    void LoadEditorHtml(const QString& html);
    QString GetEditorHtml();
    QString GetBodyText();
    void ExecEditorCommand(const QString& command, bool showUI, const QString& value);
    bool PasteHtml(const QString& html);
    void FocusDocument();

    void SetPlainTextMode(bool on);
    // Whether the window holds a change not stored: a field, the body or the attachments.
    bool hasUnsavedEdits() const;
    // Whether an HTML body left for plain text is kept, to come back with "Formato HTML".
    bool keepsHtml() const
    {
        return m_keptHtml.has_value();
    }
    // Starts the web engine and loads an empty document, once the program's window is up, so
    // that the editor opens at once the first time.
    void warmUp();

    // The save; false when nothing was stored (told to the user, or declined).
    bool save();

    // Handlers.
    void FormShow() override;
    void FormCloseQuery(bool& canClose) override;
    void FormClose() override;
    virtual void FormActivate();
    virtual void ActionGuardarExecute();
    virtual void ActionGuardarUpdate();
    virtual void ActionInsertAttExecute();
    virtual void ActionInsertAttUpdate();
    virtual void dxBarDBNavDelete1Click();
    virtual void cxGridATTDBCardView1KeyDown(int key, Qt::KeyboardModifiers modifiers);
    virtual void cxGridATTDBCardView1CellDblClick();
    virtual void ActionPrioridadExecute();
    virtual void ActionPrioridadUpdate();
    virtual void ActionConfirmarLecturaExecute();
    virtual void ActionConfirmarLecturaUpdate();
    virtual void cxBarEditItemDatePropertiesEditValueChanged();
    virtual void cxBarEditItemSendViaPropertiesEditValueChanged();
    virtual void ActionResetExecute();
    virtual void ActionTextoPlanoExecute();
    virtual void ActionTextoHTMLExecute();
    virtual void cxMemoHTMLKeyDown();
    virtual void ActionBoldExecute(QAction* action);
    virtual void cmbFontPropertiesEditValueChanged();
    virtual void cmbFontSizePropertiesEditValueChanged();
    virtual void dxBarLargeButtonInsertImageClick();
    virtual void dxBarLargeButtonCreateLinkClick();
    virtual void dxBarLargeButtonInsertLineClick();
    virtual void dxBarLargeButtonHTMLClick();
    virtual void TimerActionsTimer();
    virtual void dxRibbonMainTabChanged();
    virtual void cxDBLUToPropertiesChange();
    virtual void dxBarButtonOnClickClick(const QString& token);
    virtual void dxBarLargeButtonInsertTableClick();
    virtual void dxBarLargeButton1Click();
    virtual void dxBarLargeButton6Click();
    virtual void dxBarLargeButton7Click();
    virtual void dxBarLargeButton14Click();
    virtual void dxBarLargeButton15Click();
    virtual void dxBarLargeButton16Click();
    virtual void dxBarLargeButton17Click();
    virtual void dxBarLargeButton18Click();
    virtual void dxBarLargeButtonCompilarClick();
    virtual void dxBarLargeButtonCompilarVerClick();
    virtual void ActionEnviarEmailPruebaExecute();

public slots:
    // The colour galleries' choice: the colour value with red in the low byte.
    void FontColorChanged(quint32 color);
    void ParaColorChanged(quint32 color);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    const std::unique_ptr<Ui::TFormArticulos> m_ui;
    DataSource* m_dataSourceMaster;
    AttachmentModel* m_attachments;
    DesignView* m_designView;
    HtmlHighlighter* m_highlighter;
    Ribbon* m_ribbon;
    QTimer* m_timerActions;
    ActionUpdater* m_updater;
    QActionGroup* m_formatGroup;
    ColorGallery* m_fontColor = nullptr;
    ColorGallery* m_paraColor = nullptr;
    MergeFieldMenu* m_mergeFields = nullptr;
    CampaignPreview* m_preview = nullptr;
    TQvDBFormListListasCorreo* m_listsForm = nullptr;
    std::unique_ptr<PhpTools> m_php;
    EditorTaskBar* m_taskBar = nullptr;
    bool m_showingValues = false;
    bool m_inFormShow = false;
    bool m_saving = false;
    // The HTML body as it was when plain text was chosen, until the plain text is edited or the
    // plain text saved; m_settingMemo marks the memo's text set by the editor, not typed.
    std::optional<QString> m_keptHtml;
    bool m_plainEdited = false;
    bool m_settingMemo = false;

    void buildActions();
    void buildRibbon();
    void buildAttachmentViews();
    void bindControls();
    void buildTools();
    // The chosen list's MAILLISTS row, in a copy of the main window's list record set; empty
    // when no list is chosen or it is not there.
    RecordSet chosenListRow() const;

    ClientDataSet* record() const;
    // Sets a field of the campaign's row, putting a row that is only shown into editing first.
    static void setField(ClientDataSet& row, const QString& field, const QVariant& value);
    // The list window that shows this editor (its provider, grid and transaction).
    TQvDBFormList* listWindow() const;
    RecordSet* lookupRecordSet(const QString& dataSourceName) const;
    void fillLookup(QComboBox* combo, const QString& dataSourceName, const QString& key, const QString& name);
    void followLookup(QComboBox* combo, const QString& dataSourceName, const QString& key);
    void showScheduleBox();
    static QDateTime blankScheduleDate();
    void setSourceBarsVisible(bool sourceView);
    void setMemoShown(bool shown);
    void setMemoText(const QString& text);
    // Leaves the HTML source view for the design view, the memo's text loaded as the document.
    void leaveSourceView();
    // Tells the user that the design view did not answer; the action it was for did nothing.
    void reportNoAnswer(const QString& what);
    // Whether the plain text may be stored or loaded in place of the kept HTML, asking first.
    bool mayDropKeptHtml(const QString& question);
    void updateHighlighter();
    void runHandler(const std::function<void()>& handler);
    void startTask(const QString& text, std::function<std::function<void()>(const std::atomic_bool&)> work);
    void setIcons();
};
