/*
 * The application's main window: the campaign list with a ribbon of actions, a campaign grid
 * reading a narrow copy of MAILINGS, a log grid under it in a splitter, and a status bar. Other
 * windows, the sender, the bounce check and the reports come in through factory setters after
 * construction. A timer tick that arrives before its factory is marked, and it runs once when the
 * factory is set. RunningSenders is checked by most update handlers, which disables editing and
 * maintenance while campaigns send. FormShow reads the settings, clears every Start flag and
 * reopens the lookups; disconnectDatabase and reconnectDatabase release and rebuild everything
 * that holds the database.
 */
#include "app/TQvDBFormListMailings.h"

#include "app/CampaignGridDelegate.h"
#include "app/CampaignIcons.h"
#include "app/CampaignStatus.h"
#include "app/HelpFile.h"
#include "app/LogDeduplication.h"
#include "app/TDataModuleMain.h"
#include "app/TFormAcercaDe.h"
#include "app/TFormConfiguracion.h"
#include "campaigns/SendLedger.h"
#include "framework/ApplicationKeys.h"
#include "framework/Culture.h"
#include "framework/DataSource.h"
#include "framework/RecordTools.h"
#include "framework/ToolTips.h"
#include "framework/TranslateComponents.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/text/DateText.h"
#include "platform/text/TextTable.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/GridView.h"
#include "platform/ui/LazyTableModel.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/RecordSetModel.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/RibbonGroup.h"
#include "platform/ui/RibbonTab.h"

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMenu>
#include <QSplitter>
#include <QStatusBar>
#include <QTableView>
#include <QThread>
#include <QTimer>
#include <QVBoxLayout>
#include <algorithm>
#include <climits>
#include <utility>

// Cleared by the destructor, and only while it still points to this window.
TQvDBFormListMailings* QvDBFormListMailings = nullptr;

namespace
{
// The grid's copy of MAILINGS: the columns the grid and the run state need. The message bodies,
// attachments and the columns stored after them stay out: only the editor reads them (through its
// one-record query), and reading past a body means reading the whole of it.
const char* const listSql =
    "SELECT ID_MAILINGS, CampaignName, Subject, ModifiedDate, Charset, Priority, ID_ACCOUNTS, ID_MAILLISTS, "
    "Completed, Failed, CampaignSize, RecNo, IsPlainText, Start, ScheduleStart, Finished, Pause, ConfirmReading "
    "FROM MAILINGS";
// Passed to setDesignedSql beside listSql; unlike listSql it selects every column.
const char* const masterSql = "SELECT * FROM MAILINGS";

// Columns of the campaign grid.
enum CampaignColumn
{
    // Each enumerator is a grid column index and follows the order of the column list in
    // buildCampaignGrid, so the two must change together.
    ColumnCode,
    ColumnName,
    ColumnStatus,
    ColumnSize,
    ColumnDate,
    ColumnAccount,
    ColumnList,
    ColumnCompleted,
    ColumnFailed,
    // Equals the number of visible columns, 9; the hiddenFields columns are appended from this
    // index on and hidden.
    ColumnFirstHidden
};

// Fields of listSql that get a model column but are never shown, so each column's caption is just
// its field name.
const char* const hiddenFields[] = {
    "Subject", "Charset", "Priority", "RecNo", "IsPlainText", "Start", "ScheduleStart", "Pause", "Finished"};

// Status bar: text, a container, text, text.
constexpr int statusWidths[] = {300, 103, 250, 100};
// Width, beyond the three fixed panels, that FormResize keeps free when it limits the first status
// panel.
constexpr int statusMargin = 200;
constexpr int splitterWidth = 8;
// Milliseconds: the start timer fires every 10 s. It is also the bounce timer's first interval,
// which FormShow replaces with the CheckBounceTime setting.
constexpr int timerInterval = 10000;
// Stored log rows arrive with every recipient; the grid reads the table again at most this often.
constexpr int logRefreshMs = 300;
// How often the grid rows of running campaigns take their senders' progress.
constexpr int progressPollMs = 250;

// Maps the key column to the name column for every row. Either field missing gives an empty hash.
// A repeated key keeps the later row's name, since insert replaces. Example: rows (3, "A") and (5,
// "B") give {3: "A", 5: "B"}.
QHash<qlonglong, QString> namesOf(const RecordSet& rows, const QString& key, const QString& name)
{
    QHash<qlonglong, QString> names;
    names.reserve(rows.recordCount());
    const int k = rows.fieldIndex(key);
    const int n = rows.fieldIndex(name);
    if (k < 0 || n < 0) {
        return names;
    }
    // Records are numbered from 1 to recordCount.
    for (int recNo = 1; recNo <= rows.recordCount(); ++recNo) {
        const QVariantList& row = rows.row(recNo);
        names.insert(row.at(k).toLongLong(), row.at(n).toString());
    }
    return names;
}

} // namespace

// Order matters: the actions exist before the ribbon that shows them, the campaign grid is set up
// before buildLogGrid moves it into the splitter, and m_progressPoll is created before
// SetRunningSenders uses it.
TQvDBFormListMailings::TQvDBFormListMailings(AppStartup::Result startup, QWidget* owner)
    : TQvDBFormList(owner)
    , m_appDirectory(startup.appDirectory)
    , m_versionPath(AppStartup::versionPath(startup.workingFolder))
    , m_configFile(std::move(startup.configFile))
    , m_queryConfiguracion(std::move(startup.queryConfiguracion))
    , m_dataSourceAccounts(new DataSource(this))
    , m_dataSourceLists(new DataSource(this))
    , m_timerStart(new QTimer(this))
    , m_timerBounce(new QTimer(this))
    , m_deduplication(new LogDeduplication(this))
{
    setObjectName(QStringLiteral("QvDBFormListMailings"));
    // A top-level window of its own, not a dialog over another.
    setWindowFlags(Qt::Window | Qt::WindowMinMaxButtonsHint | Qt::WindowCloseButtonHint);
    setWindowTitle(QStringLiteral("Corvane"));
    resize(1162, 655);
    ProductName = QStringLiteral("Corvane");
    VersionText = QStringLiteral("2016 vol 1");
    switchToolTipsOff();

    MasterTable = QStringLiteral("MAILINGS");
    KeyField = QStringLiteral("ID_MAILINGS");
    FirstKey = QStringLiteral("1");
    // Names the record in the campaign editor's caption, as the other list windows do.
    EntityCaption = Translate(QStringLiteral("Campaña"));
    setDesignedSql(QString::fromLatin1(listSql), QString::fromLatin1(masterSql));
    // Rows with ID_MAILINGS 0 are left out of the list.
    setDesignedFilter(QStringLiteral("ID_MAILINGS <> 0"));
    // Kept so the bounce check and the deduplication get their own copy, and so reconnectDatabase
    // can reopen after the connection was closed.
    m_connectionString = TQvDBForm::connection().connectionString();
    m_dataSourceAccounts->setObjectName(QStringLiteral("DataSourceAccounts"));
    m_dataSourceAccounts->setAutoEdit(false);
    // The data sources point at the m_accounts and m_lists members themselves; reopenAccounts and
    // reopenLists assign new results into those same members, so the pointers stay valid.
    m_dataSourceAccounts->setRecordSet(&m_accounts);
    m_dataSourceLists->setObjectName(QStringLiteral("DataSourceLists"));
    m_dataSourceLists->setAutoEdit(false);
    m_dataSourceLists->setRecordSet(&m_lists);

    buildActions();
    buildRibbon();
    buildCampaignGrid();
    buildLogGrid();
    buildStatusBar();

    m_timerStart->setObjectName(QStringLiteral("TimerStart"));
    m_timerStart->setInterval(timerInterval);
    // Each tick goes through runAction, as the actions' handlers do.
    connect(m_timerStart, &QTimer::timeout, this, [this] { runAction([this] { TimerStartTimer(); }); });
    m_timerStart->start();
    // Runs only while senders run: SetRunningSenders starts and stops it.
    m_progressPoll = new QTimer(this);
    m_progressPoll->setInterval(progressPollMs);
    connect(m_progressPoll, &QTimer::timeout, this, [this] { pollSenders(); });
    // Not started here; FormShow starts it once the settings give a positive CheckBounceTime.
    m_timerBounce->setObjectName(QStringLiteral("TimerBounce"));
    m_timerBounce->setInterval(timerInterval);
    connect(m_timerBounce, &QTimer::timeout, this, [this] { runAction([this] { TimerBounceTimer(); }); });

    // F1 from any window runs the help, as the help action does.
    ApplicationKeys::install()->setHelpHandler([window = QPointer<TQvDBFormListMailings>(this)] {
        if (window) {
            window->ActionAyuda->trigger();
        }
    });
    // Long operations show the hourglass; whenever the application is idle again it goes.
    actionUpdater()->addIdleHandler([] { ApplicationEvents1Idle(); });

    // Stops the progress poll and asks for a first pass of the update handlers.
    SetRunningSenders(0);
    setStopAll(true);
    // Built in the language start-up chose.
    translateTexts();
}

// Senders are stopped first and the bounce pass waited for, because both call back into this
// window.
TQvDBFormListMailings::~TQvDBFormListMailings()
{
    // No sending or bounce thread may call into a window that is gone.
    if (RunningSenders > 0) {
        ActionStopExecute();
    }
    waitForBounceCheck();
    if (QvDBFormListMailings == this) {
        QvDBFormListMailings = nullptr;
    }
}

// ---- construction -----------------------------------------------------------------------------

void TQvDBFormListMailings::buildActions()
{
    using G = CampaignIcons::Glyph;
    using W = TQvDBFormListMailings;
    // Captions of the list actions, changed for campaigns.
    DataSetInsert1->setText(QStringLiteral("Crear campaña"));
    ActionBuscar->setText(QStringLiteral("Buscar campaña"));
    // Enter belongs to the change flow here, never to picking a row.
    ActionSeleccionar->setShortcuts({});

    // Actions without an update handler are always enabled.
    const struct
    {
        // Pointer to the QAction* member that receives the new action, so one loop can create and
        // store every action.
        QAction* W::*slot;
        const char* name;
        const char* caption;
        G glyph;
        void (W::*execute)();
        // Null when the action has no rule and stays enabled.
        void (W::*update)();
    } actions[] = {
        {&W::ActionStart, "ActionStart", "Enviar campaña", G::Start, &W::ActionStartExecute, &W::ActionStartUpdate},
        {&W::ActionPause, "ActionPause", "Pausar envío", G::Pause, &W::ActionPauseExecute, &W::ActionPauseUpdate},
        {&W::ActionStop,
         "ActionStop",
         "Detener todos los envíos",
         G::Stop,
         &W::ActionStopExecute,
         &W::ActionStopUpdate},
        {&W::ActionFormListCorreo,
         "ActionFormListCorreo",
         "Listas de correo",
         G::Lists,
         &W::ActionFormListCorreoExecute,
         &W::ActionFormListCorreoUpdate},
        {&W::ActionFormListCuentas,
         "ActionFormListCuentas",
         "Cuentas de correo",
         G::Accounts,
         &W::ActionFormListCuentasExecute,
         &W::ActionFormListCuentasUpdate},
        {&W::ActionBounced,
         "ActionBounced",
         "Suscripciones y correos devueltos",
         G::Bounced,
         &W::ActionBouncedExecute,
         &W::ActionBouncedUpdate},
        {&W::ActionReports,
         "ActionReports",
         "Gráficos y estadísticas",
         G::Reports,
         &W::ActionReportsExecute,
         &W::ActionReportsUpdate},
        {&W::ActionConfiguracion,
         "ActionConfiguracion",
         "Configuración",
         G::Settings,
         &W::ActionConfiguracionExecute,
         &W::ActionConfiguracionUpdate},
        {&W::ActionOptimizarDB,
         "ActionOptimizarDB",
         "Compactar y reparar la base de datos",
         G::Compact,
         &W::ActionOptimizarDBExecute,
         &W::ActionOptimizarDBUpdate},
        {&W::ActionCrearCopia,
         "ActionCrearCopia",
         "Crear copia de seguridad",
         G::Backup,
         &W::ActionCrearCopiaExecute,
         &W::ActionCrearCopiaUpdate},
        // Restore shares the compaction's update handler.
        {&W::ActionRestaurarCopia,
         "ActionRestaurarCopia",
         "Restaurar copia de seguridad",
         G::Restore,
         &W::ActionRestaurarCopiaExecute,
         &W::ActionOptimizarDBUpdate},
        {&W::ActionAyuda, "ActionAyuda", "Ayuda (F1)", G::Help, &W::ActionAyudaExecute, nullptr},
        {&W::ActionAcercaDe, "ActionAcercaDe", "Acerca de...", G::About, &W::ActionAcercaDeExecute, nullptr},
    };
    // Each action is added to the window, which with the window shortcut context makes its
    // shortcut work anywhere in this window.
    for (const auto& a : actions) {
        auto* action = new QAction(QString::fromUtf8(a.caption), this);
        action->setObjectName(QString::fromLatin1(a.name));
        action->setIcon(CampaignIcons::action(a.glyph));
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        // Stores the new action in its named member, which buildRibbon and the update handlers
        // then use.
        this->*a.slot = action;
        // Copied out so the lambda captures the member pointer by value rather than the loop
        // variable.
        const auto execute = a.execute;
        // ActionList1Execute runs first on every trigger, then the action's own handler through
        // runAction.
        connect(action, &QAction::triggered, this, [this, execute] {
            ActionList1Execute();
            runAction([this, execute] { (this->*execute)(); });
        });
        // Starts disabled; the action updater enables it on its next pass through the update
        // handler.
        if (a.update) {
            action->setEnabled(false);
            const auto update = a.update;
            actionUpdater()->add(action, [this, update] { (this->*update)(); });
        }
    }
}

void TQvDBFormListMailings::buildRibbon()
{
    // The list window's own toolbar gives way to the main window's ribbon.
    dxBarDockControl1()->hide();
    // Inserted at the top of the root layout, above the grids.
    m_ribbon = new Ribbon(this);
    m_ribbon->setObjectName(QStringLiteral("dxRibbonMain"));
    rootLayout()->insertWidget(0, m_ribbon);

    // Each action of a group becomes one large button, in the order given.
    const auto group = [](RibbonTab* tab, const QString& caption, const QString& name, QList<QAction*> actions) {
        RibbonGroup* g = tab->addGroup(caption, name);
        for (QAction* action : actions) {
            g->addLargeButton(action);
        }
    };
    RibbonTab* home = m_ribbon->addTab(QStringLiteral("Inicio"), QStringLiteral("dxRibbonMainTabInicio"));
    group(home,
          QStringLiteral("Campañas"),
          QStringLiteral("dxBarManagerBarCampanas"),
          {DataSetInsert1, DataSetEdit1, DataSetDelete1, DataSetCopy, ActionRefrescar});
    group(home,
          QStringLiteral("Cuentas"),
          QStringLiteral("dxBarManagerBarCuentas"),
          {ActionFormListCuentas, ActionFormListCorreo});
    // Pause is offered beside start and stop.
    group(home,
          QStringLiteral("Envíos"),
          QStringLiteral("dxBarManagerBarEnvios"),
          {ActionStart, ActionPause, ActionStop});
    group(home, QStringLiteral("Informes"), QStringLiteral("dxBarManagerBarInformes"), {ActionReports, ActionBounced});

    RibbonTab* system = m_ribbon->addTab(QStringLiteral("Sistema"), QStringLiteral("dxRibbonMainTabSistema"));
    group(
        system, QStringLiteral("Configuración"), QStringLiteral("dxBarManagerBarConfiguracion"), {ActionConfiguracion});
    group(system,
          QStringLiteral("Administrar la base de datos"),
          QStringLiteral("dxBarManagerBarBaseDatos"),
          {ActionOptimizarDB, ActionCrearCopia, ActionRestaurarCopia});

    RibbonTab* help = m_ribbon->addTab(QStringLiteral("Ayuda"), QStringLiteral("dxRibbonMainTabAyuda"));
    group(help, QStringLiteral("Ayuda"), QStringLiteral("dxBarManagerBarAyuda"), {ActionAyuda});
    group(help, QStringLiteral("Información"), QStringLiteral("dxBarManagerBarInformacion"), {ActionAcercaDe});

    // The application menu repeats the system actions shown on the Sistema tab.
    m_ribbon->applicationMenu()->addActions(
        {ActionConfiguracion, ActionOptimizarDB, ActionCrearCopia, ActionRestaurarCopia});
    m_ribbon->addQuickAccessAction(ActionAyuda);
    m_ribbon->addQuickAccessAction(ActionAcercaDe);
}

void TQvDBFormListMailings::buildCampaignGrid()
{
    // The status column has no field: its name is empty and the delegate draws it.
    QList<RecordSetModel::Column> columns = {
        {QStringLiteral("ID_MAILINGS"), Translate(QStringLiteral("Código"))},
        {QStringLiteral("CampaignName"), Translate(QStringLiteral("Campaña"))},
        {QString(), Translate(QStringLiteral("Estado"))},
        {QStringLiteral("CampaignSize"), Translate(QStringLiteral("Tamaño"))},
        {QStringLiteral("ModifiedDate"), Translate(QStringLiteral("Fecha"))},
        {QStringLiteral("ID_ACCOUNTS"), Translate(QStringLiteral("De"))},
        {QStringLiteral("ID_MAILLISTS"), Translate(QStringLiteral("Para"))},
        {QStringLiteral("Completed"), Translate(QStringLiteral("Completados"))},
        {QStringLiteral("Failed"), Translate(QStringLiteral("Errores"))},
    };
    // Nine hidden columns, from ColumnFirstHidden to the end of the list.
    for (const char* field : hiddenFields) {
        columns.append({QString::fromLatin1(field), QString::fromLatin1(field)});
    }
    RecordSetModel* model = gridModel();
    model->setColumns(columns);
    // The size is shown as CampaignStatus::sizeText formats it.
    model->setDisplayTextHandler(ColumnSize,
                                 [](const QVariant& value, int) { return CampaignStatus::sizeText(value); });
    // The account id is shown as its name from m_accountNames; an id missing from the hash shows
    // empty text, and a null id shows empty text too.
    model->setDisplayTextHandler(ColumnAccount, [this](const QVariant& value, int) {
        return value.isNull() ? QString() : m_accountNames.value(value.toLongLong());
    });
    model->setDisplayTextHandler(ColumnList, [this](const QVariant& value, int) {
        return value.isNull() ? QString() : m_listNames.value(value.toLongLong());
    });

    QTableView* grid = cxGrid1();
    // The delegate is told which columns hold the status and the campaign code.
    grid->setItemDelegate(new CampaignGridDelegate(ColumnStatus, ColumnCode, grid));
    // Hides every column appended from hiddenFields.
    for (int column = ColumnFirstHidden; column < static_cast<int>(columns.size()); ++column) {
        grid->setColumnHidden(column, true);
    }
    grid->horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    grid->setColumnWidth(ColumnCode, 70);
    grid->setColumnWidth(ColumnName, 300);
    grid->setColumnWidth(ColumnStatus, 60);
    // A date and time in the user's format shows whole, however wide the window.
    const QString latestDate = dateTimeText(QDateTime(QDate(2026, 12, 28), QTime(23, 59, 59)));
    grid->setColumnWidth(
        ColumnDate, std::max(grid->columnWidth(ColumnDate), grid->fontMetrics().horizontalAdvance(latestDate) + 16));
    // The status column is not sorted: a click on its header keeps the order there was.
    connect(grid->horizontalHeader(),
            &QHeaderView::sortIndicatorChanged,
            this,
            [this, grid](int column, Qt::SortOrder order) {
                // A sort by any other column is remembered; a click on the status header sorts
                // again by the remembered column, on the next turn of the event loop so that the
                // header's own change finishes first.
                if (column != ColumnStatus) {
                    m_sortColumn = column;
                    m_sortOrder = order;
                    return;
                }
                QTimer::singleShot(0, grid, [this, grid] { grid->sortByColumn(m_sortColumn, m_sortOrder); });
            });
    // Newest campaign code first.
    grid->sortByColumn(ColumnCode, Qt::DescendingOrder);
}

void TQvDBFormListMailings::buildLogGrid()
{
    QTableView* grid = cxGrid1();
    // The splitter takes the grid's place in the root layout at this index.
    const int at = rootLayout()->indexOf(grid);
    rootLayout()->removeWidget(grid);
    m_splitter = new QSplitter(Qt::Vertical, this);
    m_splitter->setObjectName(QStringLiteral("cxSplitterLog"));
    m_splitter->setHandleWidth(splitterWidth);
    // Neither the campaign grid nor the log can be dragged to nothing.
    m_splitter->setChildrenCollapsible(false);
    m_splitter->addWidget(grid);

    m_logGrid = new QTableView(m_splitter);
    m_logGrid->setObjectName(QStringLiteral("cxGridLog"));
    // Reads MAILINGS_LOG through the named connection, keyed on ID_MAILINGS_LOG.
    m_logModel = new LazyTableModel(TQvDBForm::connection().connectionName(),
                                    QStringLiteral("MAILINGS_LOG"),
                                    QStringLiteral("ID_MAILINGS_LOG"),
                                    m_logGrid);
    m_logModel->setColumns({
        {QStringLiteral("ID_MAILINGS"), Translate(QStringLiteral("Campaña"))},
        {QStringLiteral("LogDate"), Translate(QStringLiteral("Fecha"))},
        {QStringLiteral("LogType"), Translate(QStringLiteral("Tipo"))},
        {QStringLiteral("Error"), Translate(QStringLiteral("Error"))},
        {QStringLiteral("LogText"), Translate(QStringLiteral("Mensaje"))},
    });
    m_logModel->setSort(QStringLiteral("LogDate"), Qt::DescendingOrder);
    // Column 3 is the Error field in the list above.
    m_logModel->setCheckColumn(3);
    // Column 0 holds the campaign id, shown as its name from m_campaignNames.
    m_logModel->setDisplayTextHandler(0, [this](const QVariant& value) {
        return value.isNull() ? QString() : m_campaignNames.value(value.toLongLong());
    });
    // SQLite keeps the date as text: shown as every other grid shows dates.
    m_logModel->setDisplayTextHandler(1, [](const QVariant& value) { return storedDateText(value); });
    m_logGrid->setModel(m_logModel);
    GridView::setup(m_logGrid);
    m_logGrid->setSortingEnabled(false);
    m_logGrid->horizontalHeader()->setSectionsMovable(false);
    m_logGrid->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    // Column 2, LogType, is hidden.
    m_logGrid->setColumnHidden(2, true);
    m_logGrid->hide();
    m_splitter->addWidget(m_logGrid);
    // Extra height goes to the campaign grid; the log keeps its size.
    m_splitter->setStretchFactor(0, 1);
    m_splitter->setStretchFactor(1, 0);
    rootLayout()->insertWidget(at, m_splitter, 1);

    // Single-shot: each start schedules one refreshLog after logRefreshMs, so several requests
    // close together lead to one read of the table.
    m_logRefresh = new QTimer(this);
    m_logRefresh->setSingleShot(true);
    m_logRefresh->setInterval(logRefreshMs);
    connect(m_logRefresh, &QTimer::timeout, this, [this] { refreshLog(); });
}

void TQvDBFormListMailings::buildStatusBar()
{
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("dxRibbonStatusBarMain"));
    bar->setSizeGripEnabled(false);
    // Panel 1 is a bare container; panels 0, 2 and 3 are labels.
    for (int i = 0; i < 4; ++i) {
        QWidget* panel = i == 1 ? new QWidget(bar) : new QLabel(bar);
        panel->setObjectName(QStringLiteral("dxRibbonStatusBarMainPanel%1").arg(i));
        if (i == 0) {
            // Its width follows the window (FormResize) and never keeps the window from shrinking.
            panel->setMinimumWidth(0);
            panel->setMaximumWidth(statusWidths[i]);
            panel->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        } else {
            // Panels 1 to 3 keep the widths of statusWidths.
            panel->setFixedWidth(statusWidths[i]);
        }
        // Only the first panel stretches.
        bar->addWidget(panel, i == 0 ? 1 : 0);
        m_statusPanels << panel;
    }
    // Index 3 is a QLabel, as only index 1 was created as a plain QWidget.
    auto* version = static_cast<QLabel*>(m_statusPanels.at(3));
    version->setText(ProductName + QLatin1Char(' ') + VersionText);
    // The last panel shows the version whole, wider than designed when the font asks for it.
    version->setFixedWidth(std::max(statusWidths[3], version->sizeHint().width()));
    rootLayout()->addWidget(bar);
    // Sets the first panel's limit once now; later it follows every resize.
    FormResize();
}

// ---- factories --------------------------------------------------------------------------------

void TQvDBFormListMailings::setListsWindowFactory(WindowFactory factory)
{
    // Each setter asks for an update pass, since the update handlers test whether the factory is
    // set.
    m_listsWindowFactory = std::move(factory);
    actionUpdater()->requestUpdate();
}

void TQvDBFormListMailings::setAccountsWindowFactory(WindowFactory factory)
{
    m_accountsWindowFactory = std::move(factory);
    actionUpdater()->requestUpdate();
}

void TQvDBFormListMailings::setBouncedWindowFactory(WindowFactory factory)
{
    m_bouncedWindowFactory = std::move(factory);
    actionUpdater()->requestUpdate();
}

// Replaces the editor: the old one is deleted, a new one is made from the factory and the data
// sources are bound to it.
void TQvDBFormListMailings::setEditFormFactory(WindowFactory factory)
{
    m_editFormFactory = std::move(factory);
    if (EditForm) {
        delete EditForm.data();
    }
    // A null factory leaves no editor, and the insert, edit, delete and copy actions stay
    // disabled.
    EditForm = m_editFormFactory ? m_editFormFactory(this) : nullptr;
    if (EditForm) {
        BindDataSources(this);
    }
    actionUpdater()->requestUpdate();
}

void TQvDBFormListMailings::setSenderFactory(SenderFactory factory)
{
    m_senderFactory = std::move(factory);
    actionUpdater()->requestUpdate();
    // m_startTickMissed is read and cleared in one step; when it was set and a factory is now
    // present, one start tick runs on the next turn of the event loop.
    if (m_senderFactory && std::exchange(m_startTickMissed, false)) {
        QTimer::singleShot(0, this, [this] { runAction([this] { TimerStartTimer(); }); });
    }
}

void TQvDBFormListMailings::setBounceCheckFactory(BounceCheckFactory factory)
{
    m_bounceCheckFactory = std::move(factory);
    // TimerBounceTimer sets m_bounceTickMissed when it found no factory; the missed pass runs once
    // here.
    if (m_bounceCheckFactory && std::exchange(m_bounceTickMissed, false)) {
        QTimer::singleShot(0, this, [this] { runAction([this] { TimerBounceTimer(); }); });
    }
}

void TQvDBFormListMailings::setReportsFactory(ReportsFactory factory)
{
    m_reportsFactory = std::move(factory);
    actionUpdater()->requestUpdate();
}

// ---- fields and operations --------------------------------------------------------------------

QString TQvDBFormListMailings::CultureName() const
{
    return TextTable::instance().cultureName();
}

QString TQvDBFormListMailings::AppDirectory() const
{
    return m_appDirectory;
}

void TQvDBFormListMailings::UpgradeDatabase()
{
    AppStartup::upgradeDatabase(TQvDBForm::connection(), m_queryConfiguracion, m_versionPath);
}

void TQvDBFormListMailings::ApplyCulture(const QString& name)
{
    Culture::apply(name, this);
}

void TQvDBFormListMailings::TranslateComponents(QObject* control, bool flag)
{
    ::TranslateComponents(control, flag);
}

// Negative values become 0. The poll starts at the first running sender and stops at zero.
void TQvDBFormListMailings::SetRunningSenders(int value)
{
    RunningSenders = std::max(0, value);
    if (RunningSenders > 0 && !m_progressPoll->isActive()) {
        m_progressPoll->start();
    } else if (RunningSenders == 0) {
        m_progressPoll->stop();
    }
    actionUpdater()->requestUpdate();
    // Pending events run before this returns, so other handlers may run inside this call.
    QCoreApplication::processEvents();
}

void TQvDBFormListMailings::ApplicationEvents1Idle()
{
    BusyCursor::setBusy(false);
}

// False when the settings row has no such field.
bool TQvDBFormListMailings::settingFlag(const QString& field) const
{
    return m_queryConfiguracion.hasField(field) && m_queryConfiguracion.value(field).toBool();
}

// Empty when the settings row has no such field.
QString TQvDBFormListMailings::settingText(const QString& field) const
{
    return m_queryConfiguracion.hasField(field) ? m_queryConfiguracion.text(field) : QString();
}

// False when the list is closed or empty; otherwise the cursor is moved to the grid's focused row,
// and true when that row is a record.
bool TQvDBFormListMailings::focusedRow()
{
    if (!QueryMasterActive() || QueryMaster().isEmpty()) {
        return false;
    }
    syncFocusedRow();
    return QueryMaster().recNo() > 0;
}

bool TQvDBFormListMailings::focusedFlag(const QString& field)
{
    return QueryMaster().hasField(field) && QueryMaster().value(field).toBool();
}

// Locates the campaign by id, runs fn on it and puts the cursor back on the row that was focused.
// On an exception, an edit left open is cancelled and the cursor restored before rethrowing.
// Returns false, without running fn, when the list is closed or the id is not found.
bool TQvDBFormListMailings::withCampaignRow(int campaignId, const std::function<void(RecordSet&)>& fn)
{
    if (!QueryMasterActive()) {
        return false;
    }
    RecordSet& list = QueryMaster();
    const int focused = list.recNo();
    const bool found = list.locate(QStringLiteral("ID_MAILINGS"), campaignId);
    if (found) {
        try {
            fn(list);
        } catch (...) {
            if (list.state() != RecordSet::State::Browse) {
                list.cancel();
            }
            if (focused > 0) {
                list.setRecNo(focused);
            }
            throw;
        }
    }
    if (focused > 0) {
        list.setRecNo(focused);
    }
    return found;
}

// Writes and posts both flags, then tells the grid model that row changed so it repaints. Does
// nothing when the campaign is not in the list.
void TQvDBFormListMailings::setRowFlags(int campaignId, bool start, bool pause)
{
    withCampaignRow(campaignId, [this, start, pause](RecordSet& row) {
        row.edit();
        row.setValue(QStringLiteral("Start"), start);
        row.setValue(QStringLiteral("Pause"), pause);
        row.post();
        gridModel()->recordChanged(row.recNo());
    });
}

// ---- bounce check -----------------------------------------------------------------------------

void TQvDBFormListMailings::TimerBounceTimer()
{
    // No pass while the database is closed or while a pass still runs (tag not 0).
    if (!TQvDBForm::connection().isOpen() || m_timerBounceTag != 0) {
        return;
    }
    if (!m_bounceCheckFactory) {
        // Marked so that setBounceCheckFactory runs the missed pass.
        m_bounceTickMissed = true;
        return;
    }
    // Set before the factory call; the end callback passed in puts it back to 0.
    m_timerBounceTag = 1;
    try {
        m_bounceThread = m_bounceCheckFactory(m_connectionString, this, [this] { m_timerBounceTag = 0; });
    } catch (...) {
        m_timerBounceTag = 0; // nothing runs, so the next tick may try again
        throw;
    }
    // Started only once the pass was created.
    m_deduplication->start(m_connectionString);
}

QThread* TQvDBFormListMailings::bounceThread() const
{
    return m_bounceThread;
}

void TQvDBFormListMailings::waitForBounceCheck()
{
    // A running pass stops after the message it is on; its end call runs in this thread, so keep
    // processing events until it has ended.
    if (m_bounceThread) {
        m_bounceThread->requestInterruption();
    }
    // Each round handles events for up to 50 ms, then waits up to 20 ms for the thread.
    while (m_bounceThread && !m_bounceThread->isFinished()) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        if (m_bounceThread) { // it may have been deleted by the events just processed
            m_bounceThread->wait(20);
        }
    }
}

// ---- windows of other parts -------------------------------------------------------------------

void TQvDBFormListMailings::showModalWindow(const WindowFactory& factory)
{
    // Nothing happens when the factory is unset or returns no window.
    if (!factory) {
        return;
    }
    // Deleted also when showing it fails.
    std::unique_ptr<TQvDBForm> window(factory(this));
    if (window) {
        window->ShowModal();
    }
}

void TQvDBFormListMailings::ActionFormListCorreoExecute()
{
    showModalWindow(m_listsWindowFactory);
    // Reread after the window closes, so that the grid shows list names edited there.
    reopenLists();
}

void TQvDBFormListMailings::ActionFormListCorreoUpdate()
{
    // Only with a factory and while nothing sends.
    ActionFormListCorreo->setEnabled(m_listsWindowFactory && RunningSenders == 0);
}

void TQvDBFormListMailings::ActionFormListCuentasExecute()
{
    showModalWindow(m_accountsWindowFactory);
    reopenAccounts();
}

void TQvDBFormListMailings::ActionFormListCuentasUpdate()
{
    ActionFormListCuentas->setEnabled(m_accountsWindowFactory && RunningSenders == 0);
}

void TQvDBFormListMailings::ActionBouncedExecute()
{
    showModalWindow(m_bouncedWindowFactory);
}

void TQvDBFormListMailings::ActionBouncedUpdate()
{
    ActionBounced->setEnabled(static_cast<bool>(m_bouncedWindowFactory));
}

void TQvDBFormListMailings::ActionReportsExecute()
{
    // Stays null when no row is focused or its id is empty, and that null value goes to the
    // reports factory.
    QVariant campaignId;
    if (focusedRow() && !QueryMaster().text(QStringLiteral("ID_MAILINGS")).isEmpty()) {
        campaignId = QueryMaster().value(QStringLiteral("ID_MAILINGS"));
    }
    SetBusy(false);
    if (m_reportsFactory) {
        m_reportsFactory(this, campaignId);
    }
}

void TQvDBFormListMailings::ActionReportsUpdate()
{
    ActionReports->setEnabled(static_cast<bool>(m_reportsFactory));
}

void TQvDBFormListMailings::ActionConfiguracionExecute()
{
    SetBusy(false);
    // A language chosen in the dialog goes through ApplyCulture to this window.
    TFormConfiguracion::Execute(this, m_queryConfiguracion, [this](const QString& culture) { ApplyCulture(culture); });
}

void TQvDBFormListMailings::ActionConfiguracionUpdate()
{
    ActionConfiguracion->setEnabled(RunningSenders == 0);
}

void TQvDBFormListMailings::ActionOptimizarDBExecute()
{
    SetBusy(false);
    ActionOptimizarDBFlow(*this);
}

// Also rules the restore action, which shares this handler.
void TQvDBFormListMailings::ActionOptimizarDBUpdate()
{
    ActionOptimizarDB->setEnabled(RunningSenders == 0);
    ActionRestaurarCopia->setEnabled(RunningSenders == 0);
}

void TQvDBFormListMailings::ActionCrearCopiaExecute()
{
    SetBusy(false);
    ActionCrearCopiaFlow(*this);
}

void TQvDBFormListMailings::ActionCrearCopiaUpdate()
{
    ActionCrearCopia->setEnabled(RunningSenders == 0);
}

void TQvDBFormListMailings::ActionRestaurarCopiaExecute()
{
    SetBusy(false);
    ActionRestaurarCopiaFlow(*this);
}

void TQvDBFormListMailings::ActionAyudaExecute()
{
    SetBusy(false);
    openHelp(m_appDirectory, this);
}

void TQvDBFormListMailings::ActionAcercaDeExecute()
{
    SetBusy(false);
    TFormAcercaDe::Execute(this);
}

// ---- lookup tables ----------------------------------------------------------------------------

void TQvDBFormListMailings::reopenAccounts()
{
    // Reread in full; the name hash is rebuilt and the grid repainted, because its display handler
    // reads the hash on every paint.
    m_accounts = TQvDBForm::connection().query(QStringLiteral("SELECT * FROM ACCOUNTS"));
    m_accountNames = namesOf(m_accounts, QStringLiteral("ID_ACCOUNTS"), QStringLiteral("AccountName"));
    m_dataSourceAccounts->refreshControls();
    emit m_dataSourceAccounts->dataChanged();
    cxGrid1()->viewport()->update();
}

void TQvDBFormListMailings::reopenLists()
{
    m_lists = TQvDBForm::connection().query(QStringLiteral("SELECT * FROM MAILLISTS"));
    m_listNames = namesOf(m_lists, QStringLiteral("ID_MAILLISTS"), QStringLiteral("ListName"));
    m_dataSourceLists->refreshControls();
    emit m_dataSourceLists->dataChanged();
    cxGrid1()->viewport()->update();
}

// Marked stale always; read at once only while the log grid is visible.
void TQvDBFormListMailings::reopenCampaignNames()
{
    // Only the log grid shows them: read when it is shown.
    m_campaignNamesStale = true;
    if (m_logGrid->isVisibleTo(this)) {
        readCampaignNames();
    }
}

void TQvDBFormListMailings::readCampaignNames()
{
    // The log grid's lookup needs the names only, of every campaign, whatever the grid shows.
    const RecordSet names =
        TQvDBForm::connection().query(QStringLiteral("SELECT ID_MAILINGS, CampaignName FROM MAILINGS"));
    m_campaignNames = namesOf(names, QStringLiteral("ID_MAILINGS"), QStringLiteral("CampaignName"));
    m_campaignNamesStale = false;
    m_logGrid->viewport()->update();
}

// ---- maintenance ------------------------------------------------------------------------------

QWidget* TQvDBFormListMailings::dialogParent()
{
    return this;
}

Connection& TQvDBFormListMailings::sharedConnection()
{
    return TQvDBForm::connection();
}

// Order matters: the background count is cancelled and every record set dropped before the
// connection closes, since each holds the database; the log is then refreshed to show empty.
void TQvDBFormListMailings::disconnectDatabase()
{
    m_logModel->cancelBackgroundCount(); // its connection would hold the file
    closeQueryMaster();
    m_queryConfiguracion = RecordSet();
    if (DataModuleMain) {
        DataModuleMain->QLog() = RecordSet();
    }
    m_accounts = RecordSet();
    m_lists = RecordSet();
    TQvDBForm::connection().close();
    refreshLog(true); // now empty
    actionUpdater()->requestUpdate();
}

void TQvDBFormListMailings::reconnectDatabase(bool upgrade)
{
    // The working folder is set back to the application directory before the connection string is
    // opened again.
    QDir::setCurrent(m_appDirectory);
    Connection& db = TQvDBForm::connection();
    db.open(m_connectionString);
    // Settings are reopened before the upgrade, which uses them.
    m_queryConfiguracion = AppStartup::openConfiguracion(db);
    if (upgrade) {
        UpgradeDatabase();
    }
    // FormShow reads the list, the lookups and the log again.
    FormShow();
}

// ---- list window handlers ---------------------------------------------------------------------

// The list window's rules and the main window's, set once per pass: an action switched off and on
// again in every pass repaints its buttons (and redoes its shortcuts) each time, several times a
// second while campaigns send.
void TQvDBFormListMailings::DataSetInsert1Update()
{
    // Insert needs an open list, an editor and no running sender; edit and delete need rows as
    // well.
    DataSetInsert1->setEnabled(QueryMasterActive() && EditForm && RunningSenders == 0);
}

void TQvDBFormListMailings::DataSetEdit1Update()
{
    DataSetEdit1->setEnabled(QueryMasterActive() && QueryMaster().recordCount() != 0 && EditForm && RunningSenders == 0);
    // Enter on the campaign grid opens the campaign.
    const QList<QKeySequence> enter{QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)};
    // Set only when they differ, per the note above these handlers.
    if (DataSetEdit1->shortcuts() != enter) {
        DataSetEdit1->setShortcuts(enter);
    }
}

void TQvDBFormListMailings::DataSetDelete1Update()
{
    DataSetDelete1->setEnabled(QueryMasterActive() && QueryMaster().recordCount() != 0 && EditForm && RunningSenders == 0);
}

void TQvDBFormListMailings::DataSetCopyUpdate()
{
    // Copy also needs a focused row whose campaign is not started.
    DataSetCopy->setEnabled(QueryMasterActive() && QueryMaster().recordCount() != 0 && EditForm && RunningSenders == 0 && focusedRow() &&
                            !focusedFlag(QStringLiteral("Start")));
}

void TQvDBFormListMailings::ActionBuscarUpdate()
{
    ActionBuscar->setEnabled(RunningSenders == 0);
}

void TQvDBFormListMailings::ActionRefrescarUpdate()
{
    ActionRefrescar->setEnabled(RunningSenders == 0);
}

void TQvDBFormListMailings::ActionSeleccionarUpdate()
{
    // The main window picks nothing.
    ActionSeleccionar->setEnabled(false);
}

void TQvDBFormListMailings::DataSetProviderAfterApplyUpdates()
{
    TQvDBFormList::DataSetProviderAfterApplyUpdates();
    // Names in the log grid follow the saved campaigns.
    reopenCampaignNames();
}

void TQvDBFormListMailings::FormShow()
{
    Connection& db = TQvDBForm::connection();
    // No settings or lists are opened on a closed connection.
    if (!db.isOpen()) {
        return; // start-up failed; the program is ending
    }
    // After disconnectDatabase the settings set has no fields and is opened again here.
    if (m_queryConfiguracion.fieldCount() == 0) {
        m_queryConfiguracion = AppStartup::openConfiguracion(db);
    }
    // Example: 30 minutes give an interval of 1,800,000 ms; 40,000 minutes would give
    // 2,400,000,000, held at INT_MAX. Zero or less leaves the timer's interval and state as they
    // were.
    const qint64 minutes = m_queryConfiguracion.value(QStringLiteral("CheckBounceTime")).toLongLong();
    if (minutes > 0) {
        // Long intervals are held at the longest a timer takes instead of wrapping around.
        m_timerBounce->setInterval(static_cast<int>(std::min<qint64>(minutes * 60000, INT_MAX)));
        m_timerBounce->start();
    }
    // Before the list is read, so that the grid shows no campaign as running either, and with the
    // counters of a run that was killed. Rows already clear are left alone: rewriting a row
    // rewrites its message bodies too.
    SendLedger::foldRuns(db);
    // IS NOT false also matches NULL, so every row not already false is cleared.
    db.execute(QStringLiteral("UPDATE MAILINGS SET Start = false WHERE Start IS NOT false"));
    DataModuleMain->openQLog();
    // The list base reads the campaign list only after the flags are cleared.
    TQvDBFormList::FormShow();
    reopenAccounts();
    reopenLists();
    reopenCampaignNames();
    // The log grid shows only while campaigns send. Its first fill with a long log holds this
    // thread a while (the grid sizes every row), so it is made now, hidden, not at the first Start.
    refreshLog(!settingFlag(QStringLiteral("DisableLog")));
    actionUpdater()->requestUpdate();
}

void TQvDBFormListMailings::FormCloseQuery(bool& canClose)
{
    // No unsaved-changes question: the senders are stopped and the window closes.
    Q_UNUSED(canClose);
    // canClose stays as it is, so the window closes after the senders stop and unwritten data is
    // written.
    stopBeforeClosing();
    writeUnwritten();
}

void TQvDBFormListMailings::FormClose()
{
    SavedOrigins.clear();
    // The configuration file is released when the window closes.
    m_configFile.reset();
    // The editor outlives this link: it goes with the window's children at exit.
    EditForm = nullptr;
}

void TQvDBFormListMailings::FormShortCut(QKeyEvent* event, bool& handled)
{
    // Esc does not close the main window.
    Q_UNUSED(event);
    // handled stays as it is, so the key is left to other handlers.
    Q_UNUSED(handled);
}

void TQvDBFormListMailings::resizeEvent(QResizeEvent* event)
{
    TQvDBFormList::resizeEvent(event);
    // The first status panel's limit follows every resize.
    FormResize();
}

void TQvDBFormListMailings::FormResize()
{
    // Before buildStatusBar there are no panels to size.
    if (m_statusPanels.size() < 4) {
        return;
    }
    const int others = m_statusPanels.at(1)->width() + m_statusPanels.at(2)->width() + m_statusPanels.at(3)->width();
    // Example: at a width of 1162 with panels of 103, 250 and 100, the first panel may reach 1162
    // − 453 − 200 = 509; at 600 the result would be −53, held at 0.
    m_statusPanels.at(0)->setMaximumWidth(std::max(0, width() - others - statusMargin));
}
