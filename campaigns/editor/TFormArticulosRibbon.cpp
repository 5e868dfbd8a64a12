/*
 * Builds the campaign editor's actions, ribbon, attachment views, field bindings and helper
 * widgets, and routes most signals through runHandler to a handler of the form. The build steps
 * must run in order. buildTools creates the preview and the merge-field menu. buildActions then
 * copies the preview's navigation actions, and buildRibbon attaches the merge-field menu.
 * buildActions also creates every action that setIcons, buildRibbon and buildAttachmentViews
 * place. buildRibbon creates the combo, date and text items that the handlers and the updater
 * read. The same QAction is added to several groups, so a command keeps one state however many
 * buttons show it.
 */
#include "audience/lists/TQvDBFormListListasCorreo.h"
#include "campaigns/editor/AttachmentModel.h"
#include "campaigns/editor/CampaignPreview.h"
#include "campaigns/editor/DesignView.h"
#include "campaigns/editor/EditorIcons.h"
#include "campaigns/editor/EditorTask.h"
#include "campaigns/editor/EditorTaskBar.h"
#include "campaigns/editor/FormatIcons.h"
#include "campaigns/editor/MergeFieldMenu.h"
#include "campaigns/editor/TFormArticulos.h"
#include "framework/DataSource.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/ColorGallery.h"
#include "platform/ui/ColorGalleryColors.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/RibbonButton.h"
#include "platform/ui/RibbonGroup.h"
#include "platform/ui/RibbonTab.h"
#include "ui_TFormArticulos.h"

#include <QAction>
#include <QActionGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDir>
#include <QFontComboBox>
#include <QLineEdit>
#include <QListView>
#include <QMenu>
#include <QToolBar>
#include <QToolButton>

// The editor's actions, its ribbon and the controls bound to the campaign's fields.

void TFormArticulos::buildActions()
{
    // make parents each action to the form and adds it to the form's actions, so a shortcut such
    // as Ctrl+G for saving works while the form's window is active.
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
    // Both format actions are checkable and join m_formatGroup; each still gets its own handler
    // bound below.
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
    // DataSetOp also comes from the preview. All five are the preview's own pointers, so m_preview
    // must exist before buildActions runs.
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

    // Captions are matched to DesignView::Commands by position, so both lists must keep the same
    // order, and this one must be at least as long.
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
        // Each command action is named "Action" plus the command, which is the form
        // ActionBoldExecute strips. It is appended to ActionList1 in command order, the order
        // TimerActionsTimer uses to apply the page's command states.
        QAction* action = make(QStringLiteral("Action") + DesignView::Commands.at(i), captions.at(i));
        action->setCheckable(true);
        // Every command shares ActionBoldExecute; the captured action tells the handler which
        // command fired.
        connect(action, &QAction::triggered, this, [this, action] { runHandler([&] { ActionBoldExecute(action); }); });
        ActionList1 << action;
    }

    // bind connects an action's triggered signal to a member handler, run inside runHandler, using
    // the member pointer captured by the lambda.
    auto bind = [this](QAction* action, void (TFormArticulos::*handler)()) {
        connect(action, &QAction::triggered, this, [this, handler] { runHandler([&] { (this->*handler)(); }); });
    };
    bind(ActionGuardar, &TFormArticulos::ActionGuardarExecute);
    bind(ActionInsertAtt, &TFormArticulos::ActionInsertAttExecute);
    // The ribbon's attach action and the attachment menu's insert action run the same handler.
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

    // Table tool actions for the contextual tab. The handler each one is bound to fixes which row
    // or column is inserted or deleted.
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

    // Runs only after every action above exists, since setIcons dereferences each one without a
    // check.
    setIcons();

    // One task at a time: no test message while the preview's list opens, and no second one. The
    // address waits too: the opening's first recipient would take the place of one typed meanwhile.
    m_updater->add(ActionEnviarEmailPrueba, [this] {
        const bool idle = !runningTask();
        ActionEnviarEmailPrueba->setEnabled(idle);
        cxBarEditItemEmail->setEnabled(idle);
    });
    // The updater calls these to refresh the save action, the attachment panels' visibility, and
    // the priority and read-confirmation check marks.
    m_updater->add(ActionGuardar, [this] { ActionGuardarUpdate(); });
    m_updater->add(ActionInsertAtt, [this] { ActionInsertAttUpdate(); });
    m_updater->add(ActionPrioridad, [this] { ActionPrioridadUpdate(); });
    m_updater->add(ActionConfirmarLectura, [this] { ActionConfirmarLecturaUpdate(); });
}

void TFormArticulos::setIcons()
{
    using G = EditorIcons::Glyph;
    // Command actions are found through command() by command name. The format commands are left
    // out here and get their icons in buildRibbon.
    const QList<QPair<QAction*, G>> pictures = {
        {ActionGuardar, G::Save},
        {ActionInsertAtt, G::Attach},
        {dxBarDBNavInsert1, G::Attach},
        {dxBarDBNavDelete1, G::Delete},
        {ActionTextoPlano, G::PlainText},
        {ActionTextoHTML, G::HtmlFormat},
        {dxBarLargeButtonHTML, G::HtmlSource},
        {command(QStringLiteral("Paste")), G::Paste},
        {command(QStringLiteral("Cut")), G::Cut},
        {command(QStringLiteral("Copy")), G::Copy},
        {command(QStringLiteral("SelectAll")), G::SelectAll},
        {command(QStringLiteral("Delete")), G::Delete},
        {command(QStringLiteral("Undo")), G::Undo},
        {dxBarLargeButtonInsertTable, G::Table},
        {dxBarLargeButtonInsertImage, G::Image},
        {dxBarLargeButtonCreateLink, G::Link},
        {dxBarLargeButtonInsertLine, G::Line},
        {ActionInsertField, G::Field},
        {dxBarLargeButtonCompilar, G::CheckSyntax},
        {dxBarLargeButtonCompilarVer, G::Run},
        {ActionPrioridad, G::Priority},
        {ActionConfirmarLectura, G::ConfirmReading},
        {ActionReset, G::Reset},
        {DataSetFirst1, G::First},
        {DataSetPrior1, G::Prior},
        {DataSetNext1, G::Next},
        {DataSetLast1, G::Last},
        {ActionEnviarEmailPrueba, G::SendTest},
        {dxBarLargeButton1, G::TableProperties},
        {dxBarLargeButton6, G::RowAbove},
        {dxBarLargeButton7, G::RowBelow},
        {dxBarLargeButton14, G::ColumnLeft},
        {dxBarLargeButton15, G::ColumnRight},
        {dxBarLargeButton16, G::DeleteRow},
        {dxBarLargeButton17, G::DeleteColumn},
        {dxBarLargeButton18, G::DeleteTable},
    };
    for (const auto& [action, glyph] : pictures) {
        action->setIcon(EditorIcons::icon(glyph));
    }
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
    // Paste is the only large button in the editing group; the other editing commands are added as
    // small buttons.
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
    // The box lists sizes 1 to 7 and starts with no selection, so nothing is sent until a size is
    // picked or the state timer selects one.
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
    // Each gallery passes its colour to the handler as a number through colorValue, and the
    // handler turns it back with colorOfValue before sending it.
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
        // Format commands take their icons from formatCommandIcon, looked up by the same name as
        // the action.
        action->setIcon(formatCommandIcon(QString::fromLatin1(name)));
        dxBarManager1Bar6->addSmallButton(action, true);
    }
    // Both boxes also emit when TimerActionsTimer sets them; their handlers return early while
    // SyncingControls is set.
    connect(cmbFont, &QFontComboBox::currentFontChanged, this, [this] {
        runHandler([this] { cmbFontPropertiesEditValueChanged(); });
    });
    connect(cmbFontSize, &QComboBox::currentIndexChanged, this, [this] {
        runHandler([this] { cmbFontSizePropertiesEditValueChanged(); });
    });

    dxBarManager1Bar2 = dxRibbon1TabMensaje->addGroup(QStringLiteral("Insertar"), QStringLiteral("dxBarManager1Bar2"));
    // The same four insert actions appear again on the Insertar tab.
    for (QAction* a : {dxBarLargeButtonInsertTable,
                       dxBarLargeButtonInsertImage,
                       dxBarLargeButtonCreateLink,
                       dxBarLargeButtonInsertLine}) {
        dxBarManager1Bar2->addLargeButton(a);
    }
    dxBarManager1Bar11 = dxRibbon1TabMensaje->addGroup(QStringLiteral("Datos"), QStringLiteral("dxBarManager1Bar11"));
    // Both Insertar campo buttons, this one and the Insertar tab's, are collected so that they get
    // the merge-field menu together.
    QList<RibbonButton*> fieldButtons{dxBarManager1Bar11->addLargeButton(ActionInsertField)};
    dxBarManager1BarCompilar =
        dxRibbon1TabMensaje->addGroup(QStringLiteral("Compilador"), QStringLiteral("dxBarManager1BarCompilar"));
    dxBarManager1BarCompilar->addLargeButton(dxBarLargeButtonCompilar);
    dxBarManager1BarCompilar->addLargeButton(dxBarLargeButtonCompilarVer);
    // The compiler group is built with its two actions but starts hidden.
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
        // With InstantPopup, a click opens the merge-field menu instead of triggering
        // ActionInsertField.
        button->setMenu(m_mergeFields->menu());
        button->setPopupMode(QToolButton::InstantPopup);
    }

    dxRibbonMainTab2 = r->addTab(QStringLiteral("Opciones"), QStringLiteral("dxRibbonMainTab2"));
    RibbonGroup* options = dxRibbonMainTab2->addGroup(QStringLiteral("Opciones"), QStringLiteral("dxBarManager1Bar9"));
    options->addLargeButton(ActionPrioridad);
    options->addLargeButton(ActionConfirmarLectura);
    cxBarEditItemSendVia = options->addComboItem(QStringLiteral("Enviar vía"), QStringLiteral("cxBarEditItemSendVia"));
    // Editable, so a value other than TO, CC or BCC can be typed. Index -1 makes it start blank.
    cxBarEditItemSendVia->setEditable(true);
    cxBarEditItemSendVia->addItems({QStringLiteral("TO"), QStringLiteral("CC"), QStringLiteral("BCC")});
    cxBarEditItemSendVia->setCurrentIndex(-1);
    RibbonGroup* schedule = dxRibbonMainTab2->addGroup(QStringLiteral("Envío"), QStringLiteral("dxBarManager1Bar10"));
    cxBarEditItemDate = schedule->addDateItem(QStringLiteral("Programar envío"), QStringLiteral("cxBarEditItemDate"));
    // The minimum is the blank schedule date, and the special value text shows it as a space, so
    // the box looks empty at its minimum. cxBarEditItemDatePropertiesEditValueChanged treats that
    // value as no date.
    cxBarEditItemDate->setMinimumDateTime(blankScheduleDate());
    cxBarEditItemDate->setSpecialValueText(QStringLiteral(" "));
    cxBarEditItemDate->setDisplayFormat(QStringLiteral("dd/MM/yyyy HH:mm"));
    cxBarEditItemEnviados =
        schedule->addTextItem(QStringLiteral("Nº de mensajes enviados"), QStringLiteral("cxBarEditItemEnviados"));
    // Read only; ActionResetExecute writes "0" into it.
    cxBarEditItemEnviados->setReadOnly(true);
    cxBarEditItemEnviados->setAlignment(Qt::AlignRight);
    schedule->addLargeButton(ActionReset);
    // Changes made while m_showingValues is set, as during the reset, are not passed to the
    // handler or written to the record.
    connect(cxBarEditItemDate, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!m_showingValues) {
            runHandler([this] { cxBarEditItemDatePropertiesEditValueChanged(); });
        }
    });
    // activated covers picking from the list and editingFinished covers typed text. The handler
    // skips the write when the field already holds the text.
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
    // The preview's navigation actions, taken off its own bar in buildTools, live here instead.
    for (QAction* a : {DataSetFirst1, DataSetPrior1, DataSetNext1, DataSetLast1}) {
        previewListGroup->addLargeButton(a);
    }
    previewTestGroup =
        dxRibbonMainTabVistaPrevia->addGroup(QStringLiteral("Test"), QStringLiteral("dxBarManager1Bar13"));
    // Filled from the preview's testAddressChanged signal, wired in buildTools, and disabled by
    // the updater while a task runs.
    cxBarEditItemEmail =
        previewTestGroup->addTextItem(QStringLiteral("Email de prueba"), QStringLiteral("cxBarEditItemEmail"));
    previewTestGroup->addLargeButton(ActionEnviarEmailPrueba);

    // A contextual tab, which TimerActionsTimer and the insert-table callback show and hide.
    dxRibbonTabTabla = r->addContextualTab(QStringLiteral("Diseño"), QStringLiteral("dxRibbonTabTabla"));
    tableToolsGroups << dxRibbonTabTabla->addGroup(QStringLiteral("Tabla"), QStringLiteral("dxBarManager1Bar14"))
                     << dxRibbonTabTabla->addGroup(QStringLiteral("Filas y columnas"),
                                                   QStringLiteral("dxBarManager1Bar15"))
                     << dxRibbonTabTabla->addGroup(QStringLiteral("Eliminar"), QStringLiteral("dxBarManager1Bar16"));
    // tableToolsGroups is filled above in order, so index 0 is Tabla, 1 is Filas y columnas and 2
    // is Eliminar.
    tableToolsGroups.at(0)->addLargeButton(dxBarLargeButton1);
    for (QAction* a : {dxBarLargeButton6, dxBarLargeButton7, dxBarLargeButton14, dxBarLargeButton15}) {
        tableToolsGroups.at(1)->addLargeButton(a);
    }
    for (QAction* a : {dxBarLargeButton16, dxBarLargeButton17, dxBarLargeButton18}) {
        tableToolsGroups.at(2)->addLargeButton(a);
    }

    // A caption is never cut: a large button keeps the width its caption needs, and the window is
    // as wide as its ribbon then is.
    for (RibbonButton* button : r->findChildren<RibbonButton*>()) {
        if (button->toolButtonStyle() == Qt::ToolButtonTextUnderIcon) {
            button->setMinimumWidth(0); // the policy's minimum, the caption's width, holds
            button->setSizePolicy(QSizePolicy::Minimum, button->sizePolicy().verticalPolicy());
        }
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
    // One context menu, holding the insert and remove actions, serves both card views.
    dxBarPopupMenuATT = new QMenu(this);
    dxBarPopupMenuATT->setObjectName(QStringLiteral("dxBarPopupMenuATT"));
    dxBarPopupMenuATT->addAction(dxBarDBNavInsert1);
    dxBarPopupMenuATT->addAction(dxBarDBNavDelete1);
    for (QListView* view : {m_ui->cxGridATTDBCardView1, m_ui->cxGridDBCardView1}) {
        // Both views show the same attachment model, so a row added or removed appears in both.
        view->setModel(m_attachments);
        view->setIconSize(QSize(16, 16));
        view->installEventFilter(this);
        connect(view, &QListView::doubleClicked, this, [this, view](const QModelIndex& index) {
            // The clicked row is copied into the attachment view's current index because
            // cxGridATTDBCardView1CellDblClick reads only that view, whichever one was
            // double-clicked.
            m_ui->cxGridATTDBCardView1->setCurrentIndex(m_attachments->index(index.row()));
            Q_UNUSED(view);
            runHandler([this] { cxGridATTDBCardView1CellDblClick(); });
        });
        connect(view, &QWidget::customContextMenuRequested, this, [this, view](const QPoint& pos) {
            // The requested position is in viewport coordinates, so it is mapped from the viewport
            // to the screen.
            dxBarPopupMenuATT->popup(view->viewport()->mapToGlobal(pos));
        });
    }
    // Both panels start hidden; ActionInsertAttUpdate shows them once the model has rows.
    m_ui->PanelATT->hide();
    m_ui->PanelATTP->hide();
}

void TFormArticulos::bindControls()
{
    // Each control is bound to one field of the master data source by field name.
    m_dataSourceMaster->bind(m_ui->DBEditNombre, QStringLiteral("CampaignName"));
    m_dataSourceMaster->bind(m_ui->DBEditAsunto, QStringLiteral("Subject"));
    m_dataSourceMaster->bind(m_ui->cxDBLUFrom, QStringLiteral("ID_ACCOUNTS"));
    m_dataSourceMaster->bind(m_ui->cxDBLUTo, QStringLiteral("ID_MAILLISTS"));
    // Changing either lookup moves its lookup source to the chosen ID through followLookup. Only
    // the list lookup also runs cxDBLUToPropertiesChange.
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
    // Each action is taken out of the lists form's own updater and then disabled, so that updater
    // no longer sets its state.
    for (QAction* action : m_listsForm->findChildren<QAction*>()) {
        m_listsForm->actionUpdater()->remove(action);
        action->setEnabled(false);
    }

    m_preview = new CampaignPreview(m_ui->PreviewArea);
    m_preview->setObjectName(QStringLiteral("CampaignPreview"));
    m_ui->PreviewAreaLayout->addWidget(m_preview);
    // The preview shows its attachments in PanelATTP and uses the current directory as its
    // application directory.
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
    // Each task the preview starts is followed in the task bar. The updater refreshes at once when
    // the task starts and again when it ends, so the test-send action and the address box switch
    // state without waiting.
    connect(m_preview, &CampaignPreview::taskStarted, this, [this](EditorTask* task) {
        m_taskBar->follow(task);
        connect(task, &EditorTask::ended, this, [this] { m_updater->updateNow(); });
        m_updater->updateNow();
    });

    m_mergeFields = new MergeFieldMenu(this);
    // A chosen merge-field token is passed to dxBarButtonOnClickClick inside runHandler.
    connect(m_mergeFields, &MergeFieldMenu::tokenChosen, this, [this](const QString& token) {
        runHandler([&] { dxBarButtonOnClickClick(token); });
    });
}
