#include "campaigns/editor/TFormArticulos.h"

#include "audience/lists/TQvDBFormListListasCorreo.h"
#include "campaigns/editor/AttachmentModel.h"
#include "campaigns/editor/CampaignPreview.h"
#include "campaigns/editor/DesignView.h"
#include "campaigns/editor/EditorText.h"
#include "campaigns/editor/EditorUrlDialog.h"
#include "campaigns/editor/FormatIcons.h"
#include "campaigns/editor/HtmlHighlighter.h"
#include "campaigns/editor/HtmlTableTools.h"
#include "campaigns/editor/MergeFieldInsertion.h"
#include "campaigns/editor/MergeFieldMenu.h"
#include "campaigns/editor/PhpTools.h"
#include "campaigns/editor/TestMessage.h"
#include "framework/DataSource.h"
#include "framework/RunShowingErrors.h"
#include "framework/TQvDBFormList.h"
#include "platform/text/TextTable.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSetProvider.h"
#include "platform/db/RecordSet.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/ColorGallery.h"
#include "platform/ui/ColorGalleryColors.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/RibbonButton.h"
#include "platform/ui/RibbonGroup.h"
#include "platform/ui/RibbonTab.h"
#include "ui_TFormArticulos.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDesktopServices>
#include <QDir>
#include <QFontComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextDocument>
#include <QTimer>
#include <QToolBar>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>
#include <QWebEnginePage>

namespace
{
const QString fieldName = QStringLiteral("CampaignName");

// The earliest date the schedule box offers; showing it means "no date".
QDateTime blankDate()
{
    return QDateTime(QDate(1900, 1, 1), QTime(0, 0));
}

// The platform's text for a value that is not a date.
const QString notADate = QStringLiteral("Could not convert variant of type (Null) into type (Date)");
} // namespace

TFormArticulos::TFormArticulos(QWidget* owner)
    : TQvDBForm(owner)
    , m_ui(std::make_unique<Ui::TFormArticulos>())
    , m_dataSourceMaster(new DataSource(this))
    , m_attachments(new AttachmentModel(this))
    , m_designView(nullptr)
    , m_highlighter(nullptr)
    , m_ribbon(new Ribbon(this))
    , m_timerActions(new QTimer(this))
    , m_updater(new ActionUpdater(this))
    , m_formatGroup(new QActionGroup(this))
{
    m_ui->setupUi(this);
    setObjectName(QStringLiteral("FormArticulos"));
    m_dataSourceMaster->setObjectName(QStringLiteral("DataSourceMaster"));
    m_ribbon->setObjectName(QStringLiteral("dxRibbonMain"));
    m_ui->rootLayout->insertWidget(0, m_ribbon);

    // The design view fills the editing panel; the memo lies over it when shown.
    m_designView = new DesignView(m_ui->EditorArea);
    m_ui->EditorAreaLayout->addWidget(m_designView, 0, 0);
    m_designView->lower();
    m_highlighter = new HtmlHighlighter(nullptr);
    m_ui->cxMemoHTML->installEventFilter(this);
    connect(m_designView, &DesignView::modified, this, [this] { BodyModified = true; });

    buildTools();
    buildActions();
    buildRibbon();
    buildAttachmentViews();
    bindControls();

    // The font colour starts grey without a command reaching any document.
    SyncingControls = true;
    m_fontColor->setColor(colorOfValue(0x808080));
    SyncingControls = false;

    // Mirrors the selection's formatting into the ribbon for the whole run.
    m_timerActions->setObjectName(QStringLiteral("TimerActions"));
    m_timerActions->setInterval(200);
    connect(m_timerActions, &QTimer::timeout, this, [this] { TimerActionsTimer(); });
    m_timerActions->start();

    InitialDocument = EditorText::BlankDocument;
    EditorActivated = false;
    translateTexts();
}

TFormArticulos::~TFormArticulos()
{
    m_timerActions->stop();
}

// ---- components -------------------------------------------------------------------------------

QPlainTextEdit* TFormArticulos::cxMemoHTML() const
{
    return m_ui->cxMemoHTML;
}
QListView* TFormArticulos::cxGridATTDBCardView1() const
{
    return m_ui->cxGridATTDBCardView1;
}
QListView* TFormArticulos::cxGridDBCardView1() const
{
    return m_ui->cxGridDBCardView1;
}
QWidget* TFormArticulos::PanelEdit() const
{
    return m_ui->PanelEdit;
}
QWidget* TFormArticulos::PanelPreview() const
{
    return m_ui->PanelPreview;
}
QWidget* TFormArticulos::PanelATT() const
{
    return m_ui->PanelATT;
}
QWidget* TFormArticulos::PanelATTP() const
{
    return m_ui->PanelATTP;
}
DataSource* TFormArticulos::DataSourcePreview() const
{
    return m_preview->DataSourcePreview();
}
QMenu* TFormArticulos::dxBarSubItemFields() const
{
    return m_mergeFields->menu();
}
QLabel* TFormArticulos::cxLabelDe() const
{
    return m_preview->cxLabelDe;
}
QLabel* TFormArticulos::cxLabelPara() const
{
    return m_preview->cxLabelPara;
}
QLabel* TFormArticulos::cxLabelAsunto() const
{
    return m_preview->cxLabelAsunto;
}
QLineEdit* TFormArticulos::DBEditNombre() const
{
    return m_ui->DBEditNombre;
}
QLineEdit* TFormArticulos::DBEditAsunto() const
{
    return m_ui->DBEditAsunto;
}
QComboBox* TFormArticulos::cxDBLUFrom() const
{
    return m_ui->cxDBLUFrom;
}
QComboBox* TFormArticulos::cxDBLUTo() const
{
    return m_ui->cxDBLUTo;
}

QAction* TFormArticulos::command(const QString& name) const
{
    for (QAction* action : ActionList1) {
        if (action->objectName() == QStringLiteral("Action") + name) {
            return action;
        }
    }
    return nullptr;
}

// ---- construction -----------------------------------------------------------------------------

void TFormArticulos::runHandler(const std::function<void()>& handler)
{
    RunShowingErrors(this, handler);
}

void TFormArticulos::buildActions()
{
    auto make = [this](const QString& name, const QString& text) {
        auto* action = new QAction(text, this);
        action->setObjectName(name);
        addAction(action);
        return action;
    };
    ActionGuardar = make(QStringLiteral("ActionGuardar"), QStringLiteral("Guardar cambios"));
    ActionGuardar->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_G));
    ActionInsertAtt = make(QStringLiteral("ActionInsertAtt"), QStringLiteral("Adjuntar archivo"));
    ActionPrioridad = make(QStringLiteral("ActionPrioridad"), QStringLiteral("Importancia alta"));
    ActionPrioridad->setCheckable(true);
    ActionConfirmarLectura = make(QStringLiteral("ActionConfirmarLectura"), QStringLiteral("Confirmar lectura"));
    ActionConfirmarLectura->setCheckable(true);
    ActionReset = make(QStringLiteral("ActionReset"), QStringLiteral("Comenzar desde el principio"));
    ActionTextoPlano = make(QStringLiteral("ActionTextoPlano"), QStringLiteral("Texto sin formato"));
    ActionTextoHTML = make(QStringLiteral("ActionTextoHTML"), QStringLiteral("Formato HTML"));
    for (QAction* a : {ActionTextoPlano, ActionTextoHTML}) {
        a->setCheckable(true);
        m_formatGroup->addAction(a);
    }
    // Its buttons open the merge-field menu; the action itself does nothing.
    ActionInsertField = make(QStringLiteral("ActionInsertField"), QStringLiteral("Insertar campo"));
    ActionEnviarEmailPrueba = make(QStringLiteral("ActionEnviarEmailPrueba"), QStringLiteral("Enviar email de prueba"));
    // The preview's own navigation, shown in the ribbon.
    DataSetFirst1 = m_preview->DataSetFirst1;
    DataSetPrior1 = m_preview->DataSetPrior1;
    DataSetNext1 = m_preview->DataSetNext1;
    DataSetLast1 = m_preview->DataSetLast1;
    DataSetOp = m_preview->DataSetOp;
    dxBarLargeButtonCompilar =
        make(QStringLiteral("dxBarLargeButtonCompilar"), QStringLiteral("Comprobar errores de sintaxis"));
    dxBarLargeButtonCompilarVer =
        make(QStringLiteral("dxBarLargeButtonCompilarVer"), QStringLiteral("Compilar y ejecutar"));
    dxBarDBNavInsert1 = make(QStringLiteral("dxBarDBNavInsert1"), QStringLiteral("Adjuntar archivo"));
    dxBarDBNavDelete1 = make(QStringLiteral("dxBarDBNavDelete1"), QStringLiteral("Quitar"));
    dxBarLargeButtonHTML = make(QStringLiteral("dxBarLargeButtonHTML"), QStringLiteral("Código HTML"));
    dxBarLargeButtonHTML->setCheckable(true);
    dxBarLargeButtonInsertTable = make(QStringLiteral("dxBarLargeButtonInsertTable"), QStringLiteral("Tabla"));
    dxBarLargeButtonInsertImage = make(QStringLiteral("dxBarLargeButtonInsertImage"), QStringLiteral("Imagen"));
    dxBarLargeButtonCreateLink = make(QStringLiteral("dxBarLargeButtonCreateLink"), QStringLiteral("Enlace"));
    dxBarLargeButtonInsertLine = make(QStringLiteral("dxBarLargeButtonInsertLine"), QStringLiteral("Línea"));

    const QStringList captions = {QStringLiteral("Negrita"),
                                  QStringLiteral("Subrayado"),
                                  QStringLiteral("Cursiva"),
                                  QStringLiteral("StrikeThrough"),
                                  QStringLiteral("InsertUnorderedList"),
                                  QStringLiteral("InsertOrderedList"),
                                  QStringLiteral("ActionJustifyLeft"),
                                  QStringLiteral("ActionJustifyCenter"),
                                  QStringLiteral("ActionJustifyRight"),
                                  QStringLiteral("Copiar"),
                                  QStringLiteral("Cortar"),
                                  QStringLiteral("Pegar"),
                                  QStringLiteral("ActionInsertHorizontalRule"),
                                  QStringLiteral("ActionIndent"),
                                  QStringLiteral("ActionOutdent"),
                                  QStringLiteral("Deshacer"),
                                  QStringLiteral("Rehacer"),
                                  QStringLiteral("Eliminar"),
                                  QStringLiteral("Seleccionar")};
    for (int i = 0; i < DesignView::Commands.size(); ++i) {
        QAction* action = make(QStringLiteral("Action") + DesignView::Commands.at(i), captions.at(i));
        action->setCheckable(true);
        connect(action, &QAction::triggered, this, [this, action] { runHandler([&] { ActionBoldExecute(action); }); });
        ActionList1 << action;
    }

    auto bind = [this](QAction* action, void (TFormArticulos::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { runHandler([&] { (this->*handler)(); }); });
    };
    bind(ActionGuardar, &TFormArticulos::ActionGuardarExecute);
    bind(ActionInsertAtt, &TFormArticulos::ActionInsertAttExecute);
    bind(dxBarDBNavInsert1, &TFormArticulos::ActionInsertAttExecute);
    bind(dxBarDBNavDelete1, &TFormArticulos::dxBarDBNavDelete1Click);
    bind(ActionPrioridad, &TFormArticulos::ActionPrioridadExecute);
    bind(ActionConfirmarLectura, &TFormArticulos::ActionConfirmarLecturaExecute);
    bind(ActionReset, &TFormArticulos::ActionResetExecute);
    bind(ActionTextoPlano, &TFormArticulos::ActionTextoPlanoExecute);
    bind(ActionTextoHTML, &TFormArticulos::ActionTextoHTMLExecute);
    bind(dxBarLargeButtonHTML, &TFormArticulos::dxBarLargeButtonHTMLClick);
    bind(dxBarLargeButtonInsertImage, &TFormArticulos::dxBarLargeButtonInsertImageClick);
    bind(dxBarLargeButtonCreateLink, &TFormArticulos::dxBarLargeButtonCreateLinkClick);
    bind(dxBarLargeButtonInsertLine, &TFormArticulos::dxBarLargeButtonInsertLineClick);
    bind(dxBarLargeButtonInsertTable, &TFormArticulos::dxBarLargeButtonInsertTableClick);
    bind(dxBarLargeButtonCompilar, &TFormArticulos::dxBarLargeButtonCompilarClick);
    bind(dxBarLargeButtonCompilarVer, &TFormArticulos::dxBarLargeButtonCompilarVerClick);
    bind(ActionEnviarEmailPrueba, &TFormArticulos::ActionEnviarEmailPruebaExecute);

    dxBarLargeButton1 = make(QStringLiteral("dxBarLargeButton1"), QStringLiteral("Propiedades"));
    dxBarLargeButton6 = make(QStringLiteral("dxBarLargeButton6"), QStringLiteral("Insertar arriba"));
    dxBarLargeButton7 = make(QStringLiteral("dxBarLargeButton7"), QStringLiteral("Insertar debajo"));
    dxBarLargeButton14 = make(QStringLiteral("dxBarLargeButton14"), QStringLiteral("Insertar a la izquierda"));
    dxBarLargeButton15 = make(QStringLiteral("dxBarLargeButton15"), QStringLiteral("Insertar a la derecha"));
    dxBarLargeButton16 = make(QStringLiteral("dxBarLargeButton16"), QStringLiteral("Eliminar fila actual"));
    dxBarLargeButton17 = make(QStringLiteral("dxBarLargeButton17"), QStringLiteral("Eliminar columna actual"));
    dxBarLargeButton18 = make(QStringLiteral("dxBarLargeButton18"), QStringLiteral("Eliminar tabla"));
    bind(dxBarLargeButton1, &TFormArticulos::dxBarLargeButton1Click);
    bind(dxBarLargeButton6, &TFormArticulos::dxBarLargeButton6Click);
    bind(dxBarLargeButton7, &TFormArticulos::dxBarLargeButton7Click);
    bind(dxBarLargeButton14, &TFormArticulos::dxBarLargeButton14Click);
    bind(dxBarLargeButton15, &TFormArticulos::dxBarLargeButton15Click);
    bind(dxBarLargeButton16, &TFormArticulos::dxBarLargeButton16Click);
    bind(dxBarLargeButton17, &TFormArticulos::dxBarLargeButton17Click);
    bind(dxBarLargeButton18, &TFormArticulos::dxBarLargeButton18Click);

    m_updater->add(ActionGuardar, [this] { ActionGuardarUpdate(); });
    m_updater->add(ActionInsertAtt, [this] { ActionInsertAttUpdate(); });
    m_updater->add(ActionPrioridad, [this] { ActionPrioridadUpdate(); });
    m_updater->add(ActionConfirmarLectura, [this] { ActionConfirmarLecturaUpdate(); });
}

void TFormArticulos::buildRibbon()
{
    Ribbon* r = m_ribbon;
    r->applicationButton()->hide();
    r->addQuickAccessAction(ActionGuardar);

    dxRibbon1TabMensaje = r->addTab(QStringLiteral("Mensaje"), QStringLiteral("dxRibbon1TabMensaje"));
    RibbonGroup* file = dxRibbon1TabMensaje->addGroup(QStringLiteral("Mensaje"), QStringLiteral("dxBarManager1Bar1"));
    file->addLargeButton(ActionGuardar);
    file->addLargeButton(ActionInsertAtt);
    RibbonGroup* format = dxRibbon1TabMensaje->addGroup(QStringLiteral("Formato"), QStringLiteral("dxBarManager1Bar3"));
    format->addSmallButton(ActionTextoPlano);
    format->addSmallButton(ActionTextoHTML);
    format->addLargeButton(dxBarLargeButtonHTML);

    dxBarManager1Bar5 = dxRibbon1TabMensaje->addGroup(QStringLiteral("Edición"), QStringLiteral("dxBarManager1Bar5"));
    dxBarManager1Bar5->addLargeButton(command(QStringLiteral("Paste")));
    for (const char* name : {"Cut", "Copy", "SelectAll", "Delete", "Undo"}) {
        dxBarManager1Bar5->addSmallButton(command(QString::fromLatin1(name)));
    }

    dxBarManager1Bar6 = dxRibbon1TabMensaje->addGroup(QStringLiteral("Fuente"), QStringLiteral("dxBarManager1Bar6"));
    cmbFont = new QFontComboBox;
    cmbFont->setObjectName(QStringLiteral("cmbFont"));
    cmbFont->setFontFilters(QFontComboBox::ScalableFonts);
    dxBarManager1Bar6->addItem(QString(), cmbFont);
    cmbFontSize = new QComboBox;
    cmbFontSize->setObjectName(QStringLiteral("cmbFontSize"));
    for (int i = 1; i <= 7; ++i) {
        cmbFontSize->addItem(QString::number(i));
    }
    cmbFontSize->setCurrentIndex(-1);
    dxBarManager1Bar6->addItem(QString(), cmbFontSize);
    m_fontColor = new ColorGallery;
    m_fontColor->setObjectName(QStringLiteral("rgiFontColor"));
    dxBarManager1Bar6->addItem(QString(), m_fontColor);
    m_paraColor = new ColorGallery;
    m_paraColor->setObjectName(QStringLiteral("rgiParaColor"));
    dxBarManager1Bar6->addItem(QString(), m_paraColor);
    connect(m_fontColor, &ColorGallery::colorChosen, this, [this](const QColor& color) {
        runHandler([&] { FontColorChanged(colorValue(color)); });
    });
    connect(m_paraColor, &ColorGallery::colorChosen, this, [this](const QColor& color) {
        runHandler([&] { ParaColorChanged(colorValue(color)); });
    });
    for (const char* name : {"Bold",
                             "Italic",
                             "Underline",
                             "StrikeThrough",
                             "JustifyLeft",
                             "JustifyCenter",
                             "JustifyRight",
                             "Outdent",
                             "Indent",
                             "InsertUnorderedList",
                             "InsertOrderedList"}) {
        QAction* action = command(QString::fromLatin1(name));
        action->setIcon(formatCommandIcon(QString::fromLatin1(name)));
        dxBarManager1Bar6->addSmallButton(action, true);
    }
    connect(cmbFont, &QFontComboBox::currentFontChanged, this, [this] {
        runHandler([this] { cmbFontPropertiesEditValueChanged(); });
    });
    connect(cmbFontSize, &QComboBox::currentIndexChanged, this, [this] {
        runHandler([this] { cmbFontSizePropertiesEditValueChanged(); });
    });

    dxBarManager1Bar2 = dxRibbon1TabMensaje->addGroup(QStringLiteral("Insertar"), QStringLiteral("dxBarManager1Bar2"));
    for (QAction* a : {dxBarLargeButtonInsertTable,
                       dxBarLargeButtonInsertImage,
                       dxBarLargeButtonCreateLink,
                       dxBarLargeButtonInsertLine}) {
        dxBarManager1Bar2->addLargeButton(a);
    }
    dxBarManager1Bar11 = dxRibbon1TabMensaje->addGroup(QStringLiteral("Datos"), QStringLiteral("dxBarManager1Bar11"));
    QList<RibbonButton*> fieldButtons{dxBarManager1Bar11->addLargeButton(ActionInsertField)};
    dxBarManager1BarCompilar =
        dxRibbon1TabMensaje->addGroup(QStringLiteral("Compilador"), QStringLiteral("dxBarManager1BarCompilar"));
    dxBarManager1BarCompilar->addLargeButton(dxBarLargeButtonCompilar);
    dxBarManager1BarCompilar->addLargeButton(dxBarLargeButtonCompilarVer);
    dxBarManager1BarCompilar->hide();

    dxRibbonMainTab1 = r->addTab(QStringLiteral("Insertar"), QStringLiteral("dxRibbonMainTab1"));
    insertTabGroup = dxRibbonMainTab1->addGroup(QStringLiteral("Insertar"), QStringLiteral("dxBarManager1Bar7"));
    for (QAction* a : {dxBarLargeButtonInsertTable,
                       dxBarLargeButtonInsertImage,
                       dxBarLargeButtonCreateLink,
                       dxBarLargeButtonInsertLine,
                       ActionInsertAtt}) {
        insertTabGroup->addLargeButton(a);
    }
    insertTabDataGroup =
        dxRibbonMainTab1->addGroup(QStringLiteral("Base de datos "), QStringLiteral("dxBarManager1Bar8"));
    fieldButtons << insertTabDataGroup->addLargeButton(ActionInsertField);
    for (RibbonButton* button : fieldButtons) {
        button->setMenu(m_mergeFields->menu());
        button->setPopupMode(QToolButton::InstantPopup);
    }

    dxRibbonMainTab2 = r->addTab(QStringLiteral("Opciones"), QStringLiteral("dxRibbonMainTab2"));
    RibbonGroup* options = dxRibbonMainTab2->addGroup(QStringLiteral("Opciones"), QStringLiteral("dxBarManager1Bar9"));
    options->addLargeButton(ActionPrioridad);
    options->addLargeButton(ActionConfirmarLectura);
    cxBarEditItemSendVia = options->addComboItem(QStringLiteral("Enviar vía"), QStringLiteral("cxBarEditItemSendVia"));
    cxBarEditItemSendVia->setEditable(true);
    cxBarEditItemSendVia->addItems({QStringLiteral("TO"), QStringLiteral("CC"), QStringLiteral("BCC")});
    cxBarEditItemSendVia->setCurrentIndex(-1);
    RibbonGroup* schedule = dxRibbonMainTab2->addGroup(QStringLiteral("Envío"), QStringLiteral("dxBarManager1Bar10"));
    cxBarEditItemDate = schedule->addDateItem(QStringLiteral("Programar envío"), QStringLiteral("cxBarEditItemDate"));
    cxBarEditItemDate->setMinimumDateTime(blankDate());
    cxBarEditItemDate->setSpecialValueText(QStringLiteral(" "));
    cxBarEditItemDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
    cxBarEditItemEnviados =
        schedule->addTextItem(QStringLiteral("Nº de mensajes enviados"), QStringLiteral("cxBarEditItemEnviados"));
    cxBarEditItemEnviados->setReadOnly(true);
    cxBarEditItemEnviados->setAlignment(Qt::AlignRight);
    schedule->addLargeButton(ActionReset);
    connect(cxBarEditItemDate, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_showingValues) {
            runHandler([this] { cxBarEditItemDatePropertiesEditValueChanged(); });
        }
    });
    connect(cxBarEditItemSendVia, &QComboBox::activated, this, [this] {
        runHandler([this] { cxBarEditItemSendViaPropertiesEditValueChanged(); });
    });
    connect(cxBarEditItemSendVia->lineEdit(), &QLineEdit::editingFinished, this, [this] {
        if (!m_showingValues) {
            runHandler([this] { cxBarEditItemSendViaPropertiesEditValueChanged(); });
        }
    });

    dxRibbonMainTabVistaPrevia =
        r->addTab(QStringLiteral("Vista previa"), QStringLiteral("dxRibbonMainTabVistaPrevia"));
    previewListGroup = dxRibbonMainTabVistaPrevia->addGroup(QStringLiteral("Lista de candidatos"),
                                                            QStringLiteral("dxBarManager1Bar12"));
    for (QAction* a : {DataSetFirst1, DataSetPrior1, DataSetNext1, DataSetLast1}) {
        previewListGroup->addLargeButton(a);
    }
    previewTestGroup =
        dxRibbonMainTabVistaPrevia->addGroup(QStringLiteral("Test"), QStringLiteral("dxBarManager1Bar13"));
    cxBarEditItemEmail =
        previewTestGroup->addTextItem(QStringLiteral("Email de prueba"), QStringLiteral("cxBarEditItemEmail"));
    previewTestGroup->addLargeButton(ActionEnviarEmailPrueba);

    dxRibbonTabTabla = r->addContextualTab(QStringLiteral("Diseño"), QStringLiteral("dxRibbonTabTabla"));
    tableToolsGroups << dxRibbonTabTabla->addGroup(QStringLiteral("Tabla"), QStringLiteral("dxBarManager1Bar14"))
                     << dxRibbonTabTabla->addGroup(QStringLiteral("Filas y columnas"),
                                                   QStringLiteral("dxBarManager1Bar15"))
                     << dxRibbonTabTabla->addGroup(QStringLiteral("Eliminar"), QStringLiteral("dxBarManager1Bar16"));
    tableToolsGroups.at(0)->addLargeButton(dxBarLargeButton1);
    for (QAction* a : {dxBarLargeButton6, dxBarLargeButton7, dxBarLargeButton14, dxBarLargeButton15}) {
        tableToolsGroups.at(1)->addLargeButton(a);
    }
    for (QAction* a : {dxBarLargeButton16, dxBarLargeButton17, dxBarLargeButton18}) {
        tableToolsGroups.at(2)->addLargeButton(a);
    }

    // Queued: a tab may change inside a page script's answer (the state timer hides the table
    // tools, the table button shows them), where the page cannot answer the body's capture.
    connect(
        r,
        &Ribbon::currentTabChanged,
        this,
        [this] { runHandler([this] { dxRibbonMainTabChanged(); }); },
        Qt::QueuedConnection);
}

void TFormArticulos::buildAttachmentViews()
{
    dxBarPopupMenuATT = new QMenu(this);
    dxBarPopupMenuATT->setObjectName(QStringLiteral("dxBarPopupMenuATT"));
    dxBarPopupMenuATT->addAction(dxBarDBNavInsert1);
    dxBarPopupMenuATT->addAction(dxBarDBNavDelete1);
    for (QListView* view : {m_ui->cxGridATTDBCardView1, m_ui->cxGridDBCardView1}) {
        view->setModel(m_attachments);
        view->setIconSize(QSize(16, 16));
        view->installEventFilter(this);
        connect(view, &QListView::doubleClicked, this, [this, view](const QModelIndex& index) {
            m_ui->cxGridATTDBCardView1->setCurrentIndex(m_attachments->index(index.row()));
            Q_UNUSED(view);
            runHandler([this] { cxGridATTDBCardView1CellDblClick(); });
        });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            dxBarPopupMenuATT->popup(view->viewport()->mapToGlobal(pos));
        });
    }
    m_ui->PanelATT->hide();
    m_ui->PanelATTP->hide();
}

void TFormArticulos::bindControls()
{
    m_dataSourceMaster->bind(m_ui->DBEditNombre, fieldName);
    m_dataSourceMaster->bind(m_ui->DBEditAsunto, QStringLiteral("Subject"));
    m_dataSourceMaster->bind(m_ui->cxDBLUFrom, QStringLiteral("ID_ACCOUNTS"));
    m_dataSourceMaster->bind(m_ui->cxDBLUTo, QStringLiteral("ID_MAILLISTS"));
    connect(m_ui->cxDBLUFrom, &QComboBox::currentIndexChanged, this, [this] {
        followLookup(m_ui->cxDBLUFrom, QStringLiteral("DataSourceAccounts"), QStringLiteral("ID_ACCOUNTS"));
    });
    connect(m_ui->cxDBLUTo, &QComboBox::currentIndexChanged, this, [this] {
        followLookup(m_ui->cxDBLUTo, QStringLiteral("DataSourceLists"), QStringLiteral("ID_MAILLISTS"));
        runHandler([this] { cxDBLUToPropertiesChange(); });
    });
}

void TFormArticulos::buildTools()
{
    // The lists window serves the preview only: hidden, disabled, none of its actions live.
    m_listsForm = new TQvDBFormListListasCorreo(this);
    m_listsForm->setObjectName(QStringLiteral("ListsForm"));
    m_listsForm->hide();
    m_listsForm->setEnabled(false);
    for (QAction* action : m_listsForm->findChildren<QAction*>()) {
        m_listsForm->actionUpdater()->remove(action);
        action->setEnabled(false);
    }

    m_preview = new CampaignPreview(m_ui->PreviewArea);
    m_preview->setObjectName(QStringLiteral("CampaignPreview"));
    m_ui->PreviewAreaLayout->addWidget(m_preview);
    m_preview->setAttachmentView(m_ui->PanelATTP);
    m_preview->setAppDirectory(QDir::currentPath());
    // The navigation buttons are the ribbon's; the bar keeps the list, record box and count.
    for (QAction* action :
         {m_preview->DataSetFirst1, m_preview->DataSetPrior1, m_preview->DataSetNext1, m_preview->DataSetLast1}) {
        m_preview->navigationBar()->removeAction(action);
    }
    connect(m_preview, &CampaignPreview::testAddressChanged, this, [this](const QString& address) {
        cxBarEditItemEmail->setText(address);
    });

    m_mergeFields = new MergeFieldMenu(this);
    connect(m_mergeFields, &MergeFieldMenu::tokenChosen, this, [this](const QString& token) {
        runHandler([&] { dxBarButtonOnClickClick(token); });
    });
}

void TFormArticulos::setAppDirectory(const QString& folder)
{
    m_preview->setAppDirectory(folder);
}

// ---- lookups ----------------------------------------------------------------------------------

TQvDBFormList* TFormArticulos::listWindow() const
{
    for (QObject* o = parent(); o; o = o->parent()) {
        if (auto* list = qobject_cast<TQvDBFormList*>(o); list && list->EditForm == this) {
            return list;
        }
    }
    auto* list = qobject_cast<TQvDBFormList*>(TQvDBForm::mainWindow());
    return list && list->EditForm == this ? list : nullptr;
}

RecordSet* TFormArticulos::lookupRecordSet(const QString& dataSourceName) const
{
    QObject* window = listWindow();
    if (!window) {
        window = TQvDBForm::mainWindow();
    }
    if (!window) {
        return nullptr;
    }
    auto* source = window->findChild<DataSource*>(dataSourceName, Qt::FindDirectChildrenOnly);
    return source ? source->recordSet() : nullptr;
}

void TFormArticulos::fillLookup(QComboBox* combo,
                                const QString& dataSourceName,
                                const QString& key,
                                const QString& name)
{
    const QSignalBlocker blocker(combo);
    combo->clear();
    RecordSet* rows = lookupRecordSet(dataSourceName);
    if (!rows || !rows->hasField(key) || !rows->hasField(name)) {
        return;
    }
    const int k = rows->fieldIndex(key);
    const int n = rows->fieldIndex(name);
    for (int i = 1; i <= rows->recordCount(); ++i) {
        const QVariantList& row = rows->row(i);
        combo->addItem(row.at(n).toString(), row.at(k).toLongLong());
    }
}

void TFormArticulos::followLookup(QComboBox* combo, const QString& dataSourceName, const QString& key)
{
    RecordSet* rows = lookupRecordSet(dataSourceName);
    if (rows && rows->hasField(key) && combo->currentIndex() >= 0) {
        rows->locate(key, combo->currentData());
    }
}

int TFormArticulos::chosenAccountId() const
{
    const ClientDataSet* r = record();
    return r && r->active() ? r->value(QStringLiteral("ID_ACCOUNTS")).toInt() : 0;
}

int TFormArticulos::chosenListId() const
{
    const ClientDataSet* r = record();
    return r && r->active() ? r->value(QStringLiteral("ID_MAILLISTS")).toInt() : 0;
}

QString TFormArticulos::subject() const
{
    const ClientDataSet* r = record();
    return r && r->active() ? r->text(QStringLiteral("Subject")) : QString();
}

bool TFormArticulos::isPlainText() const
{
    const ClientDataSet* r = record();
    return r && r->active() && r->value(QStringLiteral("IsPlainText")).toBool();
}

QString TFormArticulos::bodyForPreview()
{
    if (isPlainText() || m_ui->cxMemoHTML->isVisible()) {
        return m_ui->cxMemoHTML->toPlainText();
    }
    return GetEditorHtml();
}

ClientDataSet* TFormArticulos::record() const
{
    return m_dataSourceMaster->dataSet();
}

RecordSet TFormArticulos::chosenListRow() const
{
    const RecordSet* lists = lookupRecordSet(QStringLiteral("DataSourceLists"));
    QComboBox* combo = m_ui->cxDBLUTo;
    if (!lists || combo->currentIndex() < 0 || !lists->hasField(QStringLiteral("ID_MAILLISTS"))) {
        return {};
    }
    RecordSet row = *lists;
    row.clearFilter();
    if (!row.locate(QStringLiteral("ID_MAILLISTS"), combo->currentData())) {
        return {};
    }
    return row;
}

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
        insertMergeToken(*m_designView->page(), token);
    }
    BodyModified = true;
}

// ---- document operations ----------------------------------------------------------------------

void TFormArticulos::LoadEditorHtml(const QString& html)
{
    m_designView->loadHtml(html);
}

QString TFormArticulos::GetEditorHtml()
{
    return m_designView->html();
}

QString TFormArticulos::GetBodyText()
{
    return m_designView->bodyText();
}

void TFormArticulos::ExecEditorCommand(const QString& command, bool showUI, const QString& value)
{
    m_designView->execCommand(command, showUI, value);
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
    updateHighlighter();
}

void TFormArticulos::updateHighlighter()
{
    // Markup is coloured only while it is shown as source: plain text is not markup, and a hidden
    // memo holding a large page should cost nothing.
    QTextDocument* wanted = !m_ui->cxMemoHTML->isHidden() && !isPlainText() ? m_ui->cxMemoHTML->document() : nullptr;
    if (m_highlighter->document() != wanted) {
        m_highlighter->setDocument(wanted);
    }
}

// ---- showing and closing ----------------------------------------------------------------------

void TFormArticulos::showScheduleBox()
{
    ClientDataSet* r = record();
    const QVariant schedule = r->value(QStringLiteral("ScheduleStart"));
    cxBarEditItemDate->setDateTime(schedule.isNull() ? blankDate() : schedule.toDateTime());
}

void TFormArticulos::setSourceBarsVisible(bool sourceView)
{
    for (RibbonGroup* bar : {dxBarManager1Bar5, dxBarManager1Bar6, dxBarManager1Bar2, dxBarManager1Bar11}) {
        bar->setVisible(!sourceView);
    }
    m_ribbon->setTabVisible(dxRibbonMainTab1, !sourceView);
    dxBarManager1BarCompilar->setVisible(sourceView);
}

void TFormArticulos::setMemoShown(bool shown)
{
    m_ui->cxMemoHTML->setVisible(shown);
    m_designView->setEnabled(!shown);
    if (shown) {
        m_designView->lower(); // the memo lies on top
        m_ui->cxMemoHTML->raise();
    }
    updateHighlighter();
}

void TFormArticulos::FormShow()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    m_showingValues = true;
    m_inFormShow = true;
    struct Done
    {
        TFormArticulos& form;
        ~Done()
        {
            form.m_showingValues = false;
            form.m_inFormShow = false;
        }
    } done{*this};

    fillLookup(m_ui->cxDBLUFrom,
               QStringLiteral("DataSourceAccounts"),
               QStringLiteral("ID_ACCOUNTS"),
               QStringLiteral("AccountName"));
    fillLookup(
        m_ui->cxDBLUTo, QStringLiteral("DataSourceLists"), QStringLiteral("ID_MAILLISTS"), QStringLiteral("ListName"));

    PendingSql.clear();
    PendingParams.clear();

    if (FormMode == FormModeInsert) {
        if (r->state() == ClientDataSet::State::Browse) {
            r->edit();
        }
        const QString name = r->text(fieldName);
        if (!name.isEmpty()) {
            r->setValue(fieldName, name + QStringLiteral(" copia"));
        }
        r->setValue(QStringLiteral("RecNo"), 0);
        r->setValue(QStringLiteral("ScheduleStart"), QVariant());
        r->setValue(QStringLiteral("ModifiedDate"), QVariant());
        r->setValue(QStringLiteral("Completed"), 0);
        r->setValue(QStringLiteral("Failed"), 0);
        r->setValue(QStringLiteral("Pause"), false);
        r->setValue(QStringLiteral("Finished"), false);
        r->setValue(QStringLiteral("Start"), false);
    }
    m_dataSourceMaster->refreshControls();
    // The lookups show this campaign's account and list whether or not their index moved.
    followLookup(m_ui->cxDBLUFrom, QStringLiteral("DataSourceAccounts"), QStringLiteral("ID_ACCOUNTS"));
    followLookup(m_ui->cxDBLUTo, QStringLiteral("DataSourceLists"), QStringLiteral("ID_MAILLISTS"));
    cxDBLUToPropertiesChange();

    showScheduleBox();
    cxBarEditItemSendVia->setEditText(r->text(QStringLiteral("SendVia")));
    cxBarEditItemEnviados->setText(r->text(QStringLiteral("RecNo")));

    const bool plain = r->value(QStringLiteral("IsPlainText")).toBool();
    ActionTextoPlano->setChecked(plain);
    ActionTextoHTML->setChecked(!plain);

    m_ribbon->setCurrentTab(dxRibbon1TabMensaje);
    dxBarLargeButtonHTML->setChecked(false);
    setSourceBarsVisible(false);
    m_ribbon->setTabVisible(dxRibbonTabTabla, false);

    m_attachments->load(r->text(QStringLiteral("Attachment")));

    setMemoShown(plain);
    SetPlainTextMode(plain);

    const QString message = r->text(QStringLiteral("Message"));
    InitialDocument = message;
    LoadEditorHtml(message);
    m_ui->cxMemoHTML->setPlainText(message);

    if (message.contains(QLatin1String("<?php"))) {
        dxBarLargeButtonHTML->setChecked(true);
        dxBarLargeButtonHTMLClick();
        m_ui->cxMemoHTML->setPlainText(message);
    }
    BodyModified = false;
    m_updater->updateNow();
    if (FormMode == FormModeDelete) {
        // Answered once the modal loop runs (FormClose).
        QTimer::singleShot(0, this, [this] { close(); });
    }
}

bool TFormArticulos::isSettled() const
{
    return isVisible() && EditorActivated && !m_inFormShow && !m_designView->isLoading();
}

void TFormArticulos::FormActivate()
{
    if (EditorActivated) {
        return;
    }
    if (m_inFormShow || m_designView->isLoading()) {
        // A load is under way (this ran inside its wait): activate once it is over.
        QTimer::singleShot(20, this, [this] { runHandler([this] { FormActivate(); }); });
        return;
    }
    if (!m_designView->hasDocument()) {
        LoadEditorHtml(InitialDocument);
    }
    EditorActivated = true;
    FocusDocument();
}

bool TFormArticulos::event(QEvent* event)
{
    const bool result = TQvDBForm::event(event);
    if (event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) {
        QTimer::singleShot(0, this, [this] {
            if (isVisible()) {
                runHandler([this] { FormActivate(); });
            }
        });
    }
    return result;
}

void TFormArticulos::FormClose()
{
    if (FormMode != FormModeDelete) {
        return;
    }
    const int answer = MessageDialog::messageDlg(Translate(QStringLiteral("¿Desea eliminar esta campaña?")),
                                                 DialogType::Confirmation,
                                                 ButtonYes | ButtonNo | ButtonCancel,
                                                 this);
    setModalResult(answer == mrYes ? mrOk : mrCancel);
}

// ---- the save ---------------------------------------------------------------------------------

void TFormArticulos::ActionGuardarExecute()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    if (r->state() == ClientDataSet::State::Browse) {
        r->edit();
    }
    r->setValue(QStringLiteral("MessageTxt"), QString());
    if (r->value(QStringLiteral("IsPlainText")).toBool()) {
        r->setValue(QStringLiteral("Message"), m_ui->cxMemoHTML->toPlainText());
    } else {
        QString message = GetEditorHtml();
        if (m_ui->cxMemoHTML->isVisible() || m_ui->cxMemoHTML->toPlainText().contains(QLatin1String("<?php"))) {
            message = m_ui->cxMemoHTML->toPlainText();
        }
        r->setValue(QStringLiteral("Message"), message);
        r->setValue(QStringLiteral("MessageTxt"), GetBodyText());
    }
    if (!cxBarEditItemSendVia->currentText().isEmpty()) {
        r->setValue(QStringLiteral("SendVia"), cxBarEditItemSendVia->currentText());
    }
    r->setValue(QStringLiteral("CampaignSize"), EditorText::campaignSize(r->text(QStringLiteral("Message"))));
    r->setValue(QStringLiteral("ModifiedDate"), QDateTime(QDate::currentDate(), QTime(0, 0)));
    r->setValue(QStringLiteral("Attachment"), m_attachments->joined());

    r->applyUpdates(0);
    // A save the database refused is not a save: the changes stay, and so does the mark.
    if (r->changeCount() > 0) {
        const QString reason =
            r->lastApplyNotFound() ? Translate(QStringLiteral("El registro ha sido eliminado.")) : r->lastApplyError();
        MessageDialog::messageDlg(reason, DialogType::Error, ButtonOk, this);
        return;
    }

    TQvDBFormList* list = listWindow();
    const QVariant id = r->value(QStringLiteral("ID_MAILINGS"));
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
        TQvDBForm::connection().execute(PendingSql, PendingParams);
    }
    BodyModified = false;
    if (!r->isEmpty()) {
        r->edit();
    }
}

void TFormArticulos::ActionGuardarUpdate()
{
    const ClientDataSet* r = record();
    ActionGuardar->setEnabled(r && r->active() && (r->modified() || BodyModified));
}

// ---- attachments ------------------------------------------------------------------------------

void TFormArticulos::ActionInsertAttExecute()
{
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
    const bool rows = m_attachments->rowCount() > 0;
    m_ui->PanelATT->setVisible(rows);
    m_ui->PanelATTP->setVisible(rows);
}

void TFormArticulos::dxBarDBNavDelete1Click()
{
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
    if (key == Qt::Key_Delete && !(modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) &&
        m_attachments->rowCount() > 0) {
        BodyModified = true;
    }
}

void TFormArticulos::cxGridATTDBCardView1CellDblClick()
{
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
    if (r->state() == ClientDataSet::State::Browse) {
        r->edit();
    }
    r->setValue(QStringLiteral("Priority"), r->value(QStringLiteral("Priority")).toInt() == 0 ? 1 : 0);
    ActionPrioridadUpdate();
}

void TFormArticulos::ActionPrioridadUpdate()
{
    const ClientDataSet* r = record();
    ActionPrioridad->setChecked(r && r->active() && r->value(QStringLiteral("Priority")).toInt() != 0);
}

void TFormArticulos::ActionConfirmarLecturaExecute()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    if (r->state() == ClientDataSet::State::Browse) {
        r->edit();
    }
    r->setValue(QStringLiteral("ConfirmReading"), !r->value(QStringLiteral("ConfirmReading")).toBool());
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
    if (cxBarEditItemDate->dateTime() == blankDate()) {
        // An emptied box holds no date; the schedule keeps its value.
        throw DbError(notADate);
    }
    if (r->state() == ClientDataSet::State::Browse) {
        r->edit();
    }
    r->setValue(QStringLiteral("ScheduleStart"), cxBarEditItemDate->dateTime());
}

void TFormArticulos::cxBarEditItemSendViaPropertiesEditValueChanged()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    const QString text = cxBarEditItemSendVia->currentText();
    if (r->text(QStringLiteral("SendVia")) == text) {
        return;
    }
    if (r->state() == ClientDataSet::State::Browse) {
        r->edit();
    }
    r->setValue(QStringLiteral("SendVia"), text);
}

void TFormArticulos::ActionResetExecute()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    if (r->state() == ClientDataSet::State::Browse) {
        r->edit();
    }
    r->setValue(QStringLiteral("Start"), false);
    r->setValue(QStringLiteral("Finished"), false);
    r->setValue(QStringLiteral("Pause"), false);
    r->setValue(QStringLiteral("ScheduleStart"), QVariant());
    {
        m_showingValues = true;
        cxBarEditItemDate->setDateTime(blankDate());
        m_showingValues = false;
    }
    r->setValue(QStringLiteral("RecNo"), 0);
    r->setValue(QStringLiteral("Completed"), 0);
    r->setValue(QStringLiteral("Failed"), 0);
    cxBarEditItemEnviados->setText(QStringLiteral("0"));
    // The campaign's log goes right after the record is stored.
    PendingSql = QStringLiteral("DELETE FROM MAILINGS_LOG WHERE ID_MAILINGS = ?");
    PendingParams = {r->value(QStringLiteral("ID_MAILINGS"))};
}

// ---- body mode --------------------------------------------------------------------------------

void TFormArticulos::ActionTextoPlanoExecute()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    if (r->state() == ClientDataSet::State::Browse) {
        r->edit();
    }
    r->setValue(QStringLiteral("IsPlainText"), true);
    setMemoShown(true);
    m_ui->cxMemoHTML->setPlainText(GetBodyText());
    SetPlainTextMode(true);
}

void TFormArticulos::ActionTextoHTMLExecute()
{
    ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    if (r->state() == ClientDataSet::State::Browse) {
        r->edit();
    }
    r->setValue(QStringLiteral("IsPlainText"), false);
    setMemoShown(false);
    LoadEditorHtml(m_ui->cxMemoHTML->toPlainText());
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

// ---- design view commands ---------------------------------------------------------------------

void TFormArticulos::ActionBoldExecute(QAction* action)
{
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

void TFormArticulos::dxBarLargeButtonHTMLClick()
{
    if (dxBarLargeButtonHTML->isChecked()) {
        const QString text = GetEditorHtml();
        setMemoShown(true);
        m_ui->cxMemoHTML->setPlainText(text);
        setSourceBarsVisible(true);
    } else {
        setMemoShown(false);
        LoadEditorHtml(m_ui->cxMemoHTML->toPlainText());
        setSourceBarsVisible(false);
    }
}

void TFormArticulos::TimerActionsTimer()
{
    m_designView->queryState([this](const DesignView::State& state) {
        if (!state.valid) {
            return;
        }
        SyncingControls = true;
        struct Done
        {
            bool& flag;
            ~Done()
            {
                flag = false;
            }
        } done{SyncingControls};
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
        if (const int size = state.fontSize.toInt(&ok); ok) {
            cmbFontSize->setCurrentIndex(cmbFontSize->findText(QString::number(size)));
        }
        for (int i = 0; i < ActionList1.size() && i < state.commandStates.size(); ++i) {
            ActionList1.at(i)->setChecked(state.commandStates.at(i));
        }
        m_ribbon->setTabVisible(dxRibbonTabTabla, state.inTable);
    });
}

void TFormArticulos::dxRibbonMainTabChanged()
{
    if (!record() || !record()->active()) {
        return;
    }
    CurrentBody = bodyForPreview();
    const bool preview = m_ribbon->currentTab() == dxRibbonMainTabVistaPrevia;
    m_ui->PanelEdit->setVisible(!preview);
    m_ui->PanelPreview->setVisible(preview);
    const int listId = chosenListId();
    if (!preview || listId == 0) {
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

// ---- table tools ------------------------------------------------------------------------------

void TFormArticulos::dxBarLargeButtonInsertTableClick()
{
    const QPointer<TFormArticulos> self(this);
    HtmlTableTools::insertTable(this, m_designView->page(), [self](bool) {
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
    HtmlTableTools::EditTableProperties(this, m_designView->page());
}

void TFormArticulos::dxBarLargeButton6Click()
{
    HtmlTableTools::InsertTableRow(m_designView->page(), 0);
}

void TFormArticulos::dxBarLargeButton7Click()
{
    HtmlTableTools::InsertTableRow(m_designView->page(), 1);
}

void TFormArticulos::dxBarLargeButton14Click()
{
    HtmlTableTools::InsertTableColumn(m_designView->page(), 0);
}

void TFormArticulos::dxBarLargeButton15Click()
{
    HtmlTableTools::InsertTableColumn(m_designView->page(), 1);
}

void TFormArticulos::dxBarLargeButton16Click()
{
    HtmlTableTools::DeleteTableRow(m_designView->page());
}

void TFormArticulos::dxBarLargeButton17Click()
{
    HtmlTableTools::DeleteTableColumn(m_designView->page());
}

void TFormArticulos::dxBarLargeButton18Click()
{
    HtmlTableTools::DeleteTable(m_designView->page());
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
    // The save runs only when there is something to save.
    ActionGuardarUpdate();
    if (ActionGuardar->isEnabled()) {
        ActionGuardarExecute();
    }
    const ClientDataSet* r = record();
    if (!r || !r->active()) {
        return;
    }
    TestMessage::Input input;
    input.accountId = r->text(QStringLiteral("ID_ACCOUNTS"));
    input.campaign.subject = r->text(QStringLiteral("Subject"));
    input.campaign.message = r->text(QStringLiteral("Message"));
    input.campaign.messageTxt = r->text(QStringLiteral("MessageTxt"));
    input.campaign.isPlainText = r->value(QStringLiteral("IsPlainText")).toBool();
    input.campaign.priority = r->value(QStringLiteral("Priority")).toInt();
    input.campaign.confirmReading = r->value(QStringLiteral("ConfirmReading")).toBool();
    input.campaign.attachment = r->text(QStringLiteral("Attachment"));
    input.address = cxBarEditItemEmail->text();
    input.accounts = lookupRecordSet(QStringLiteral("DataSourceAccounts"));
    input.preview = m_preview->previewRecords();
    TestMessage::ActionEnviarEmailPruebaExecute(input, this);
}
