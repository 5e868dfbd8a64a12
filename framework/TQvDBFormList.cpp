/*
 * Implements a list window over one master table. The grid shows m_queryMaster, a local record set
 * read with ListSQL. A single record is fetched into m_clientDataSetMaster through the provider,
 * using MasterSQL plus a condition on the key field. The insert, edit, delete and copy flows each
 * fetch the focused record (or an empty one for insert) and run the record editor modally in
 * runEditor. They then apply the change inside a transaction that the provider callbacks open and
 * commit, and mirror the saved values back into the grid. Every action passes through runAction,
 * which turns exceptions into messages, and an ActionUpdater enables the actions from the list
 * state.
 */
#include "framework/TQvDBFormList.h"

#include "framework/DataSource.h"
#include "framework/ListIcons.h"
#include "framework/RecordKeys.h"
#include "framework/RecordTools.h"
#include "framework/SearchField.h"
#include "framework/TFormGenericQuery.h"
#include "platform/text/TextTable.h"
#include "platform/db/Connection.h"
#include "platform/db/DataSetProvider.h"
#include "platform/db/TransactionGuard.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/GridView.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/RecordSetModel.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/RibbonGroup.h"
#include "platform/ui/RibbonTab.h"
#include "ui_TQvDBFormList.h"

#include <QAction>
#include <QCoreApplication>
#include <QItemSelectionModel>
#include <QMenu>
#include <QTableView>
#include <QToolButton>

namespace
{
// Each line followed by CR LF, as the designed query texts are kept.
QString designedText(const QString& sql)
{
    // Example: "SELECT *\nFROM T" becomes "SELECT *\r\nFROM T\r\n". A trailing newline yields a
    // final empty line, so "A\n" becomes "A\r\n\r\n".
    QString text;
    for (const QString& line : sql.split(QLatin1Char('\n'))) {
        QString l = line;
        // A line that already ends in CR LF keeps a single CR, not two.
        if (l.endsWith(QLatin1Char('\r'))) {
            l.chop(1);
        }
        text += l + QStringLiteral("\r\n");
    }
    return text;
}

// The message of a failed save, as the user should read it.
QString failureText(const ClientDataSet& dataSet)
{
    // A record missing from the table gets a fixed translated message instead of the database
    // text.
    if (dataSet.lastApplyNotFound()) {
        return Translate(QStringLiteral("El registro ha sido eliminado."));
    }
    return dataSet.lastApplyError();
}

// A save the database did not take; the editor comes back with what the user typed.
class SaveRefused : public DbError
{
public:
    using DbError::DbError;
};
} // namespace

// The provider is built on the shared connection, so constructing a list window throws DbError
// when setConnection has not been called yet.
TQvDBFormList::TQvDBFormList(QWidget* owner)
    : TQvDBForm(owner)
    , m_ui(std::make_unique<Ui::TQvDBFormList>())
    , m_dataSource(new DataSource(this))
    , m_provider(std::make_unique<DataSetProvider>(TQvDBForm::connection()))
    , m_clientDataSetMaster(new ClientDataSet(this))
    , m_dataSourceMaster(new DataSource(this))
    , m_model(new RecordSetModel(this))
    , m_popupMenu(nullptr)
    , m_updater(new ActionUpdater(this))
{
    m_ui->setupUi(this);
    // buildToolbar and bindActions read these members, so they must be filled before either call.
    DataSetInsert1 = m_ui->DataSetInsert1;
    DataSetEdit1 = m_ui->DataSetEdit1;
    DataSetDelete1 = m_ui->DataSetDelete1;
    ActionBuscar = m_ui->ActionBuscar;
    ActionRefrescar = m_ui->ActionRefrescar;
    ActionSeleccionar = m_ui->ActionSeleccionar;
    DataSetCopy = m_ui->DataSetCopy;
    ActionConsultarRegistros = m_ui->ActionConsultarRegistros;
    ActionAjustarGrid = m_ui->ActionAjustarGrid;

    m_dataSource->setObjectName(QStringLiteral("DataSource"));
    m_dataSource->setAutoEdit(false);
    // The data source keeps the address of m_queryMaster. setQueryMaster replaces the content in
    // place, so the link survives every refresh and search.
    m_dataSource->setRecordSet(&m_queryMaster);
    m_clientDataSetMaster->setObjectName(QStringLiteral("ClientDataSetMaster"));
    m_clientDataSetMaster->setProvider(m_provider.get());
    m_clientDataSetMaster->setPacketRecords(1);
    m_dataSourceMaster->setObjectName(QStringLiteral("DataSourceMaster"));
    m_dataSourceMaster->setDataSet(m_clientDataSetMaster);

    // Each apply runs BeforeApplyUpdates, which opens a TransactionGuard, and AfterApplyUpdates,
    // which commits it.
    m_provider->BeforeApplyUpdates = [this] { DataSetProviderBeforeApplyUpdates(); };
    m_provider->AfterApplyUpdates = [this] { DataSetProviderAfterApplyUpdates(); };
    // A failed apply ends its transaction: nothing of it stays, and the next one starts clean.
    m_provider->ApplyFailed = [this] { m_transaction.reset(); };
    m_clientDataSetMaster->OnNewRecord = [this](ClientDataSet& ds) { ClientDataSetMasterNewRecord(ds); };
    m_clientDataSetMaster->OnPostError = [this](ClientDataSet& ds, const DbError& e, ClientDataSet::DataAction& a) {
        ClientDataSetMasterPostError(ds, e, a);
    };
    m_clientDataSetMaster->OnReconcileError =
        [this](ClientDataSet& ds, const ApplyError& e, UpdateKind kind, ClientDataSet::ReconcileAction& a) {
            ClientDataSetMasterReconcileError(ds, e, kind, a);
        };

    QTableView* grid = m_ui->cxGrid1;
    grid->setModel(m_model);
    GridView::setup(grid);
    // Moving the grid cursor moves the current record of m_queryMaster, which is where
    // keyCondition reads the key values from.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this, [this] { syncFocusedRow(); });
    // A double click goes through runAction like the actions do, so an error it raises ends in a
    // message and not in a Qt slot.
    connect(
        grid, &QTableView::doubleClicked, this, [this] { runAction([this] { cxGrid1DBTableView1CellDblClick(); }); });

    buildToolbar();
    bindActions();
    MasterTable.clear();
    KeyField.clear();
    EntityCaption.clear();
}

TQvDBFormList::~TQvDBFormList()
{
    m_model->setRecordSet(nullptr); // the rows go before the grid does
    // The editor goes first: its data sources point at this window's datasets.
    if (EditForm) {
        delete EditForm.data();
        EditForm = nullptr;
    }
    // Any guard still held here has never been committed, and dropping it rolls its transaction
    // back.
    m_transaction.reset();
}

QTableView* TQvDBFormList::cxGrid1() const
{
    return m_ui->cxGrid1;
}

Ribbon* TQvDBFormList::dxBarDockControl1() const
{
    return m_ui->dxBarDockControl1;
}

QVBoxLayout* TQvDBFormList::rootLayout() const
{
    return m_ui->rootLayout;
}

QString TQvDBFormList::QMasterSQL() const
{
    return m_provider->sql();
}

QVariantList TQvDBFormList::QMasterParams() const
{
    return m_provider->params();
}

void TQvDBFormList::setDesignedSql(const QString& listSql, const QString& masterSql)
{
    // The provider starts on MasterSQL with no key condition; fetch appends one before each read.
    ListSQL = designedText(listSql);
    MasterSQL = designedText(masterSql);
    m_provider->setSql(MasterSQL);
}

void TQvDBFormList::buildToolbar()
{
    const struct
    {
        QAction* action;
        ListIcons::Glyph glyph;
    } icons[] = {{DataSetInsert1, ListIcons::Glyph::Create},
                 {DataSetEdit1, ListIcons::Glyph::Modify},
                 {DataSetDelete1, ListIcons::Glyph::Remove},
                 {ActionBuscar, ListIcons::Glyph::Search},
                 {ActionRefrescar, ListIcons::Glyph::Refresh},
                 {DataSetCopy, ListIcons::Glyph::Copy},
                 {ActionConsultarRegistros, ListIcons::Glyph::Count},
                 {ActionAjustarGrid, ListIcons::Glyph::Fit}};
    for (const auto& entry : icons) {
        entry.action->setIcon(ListIcons::icon(entry.glyph));
    }

    Ribbon* ribbon = m_ui->dxBarDockControl1;
    ribbon->applicationButton()->hide();
    RibbonTab* tab = ribbon->addTab(Translate(QStringLiteral("Inicio")), QStringLiteral("dxBarListTab"));
    RibbonGroup* group = tab->addGroup(QString(), QStringLiteral("dxBarListGroup"));
    // Only the four record actions get ribbon buttons. Search, refresh, count and fit are reached
    // through the context menu and the window shortcuts.
    for (QAction* action : {DataSetInsert1, DataSetEdit1, DataSetDelete1, DataSetCopy}) {
        group->addLargeButton(action);
    }

    m_popupMenu = new QMenu(this);
    m_popupMenu->setObjectName(QStringLiteral("dxBarPopupMenu1"));
    m_popupMenu->addActions({DataSetInsert1, DataSetEdit1, DataSetDelete1});
    m_popupMenu->addSeparator();
    m_popupMenu->addActions({ActionBuscar, ActionRefrescar});
    m_popupMenu->addSeparator();
    m_popupMenu->addAction(ActionConsultarRegistros);
    m_popupMenu->addAction(ActionAjustarGrid);
    connect(m_ui->cxGrid1, &QWidget::customContextMenuRequested, this, [this](const QPoint& pos) {
        // For a scroll area the position arrives in viewport coordinates, so it is mapped through
        // the viewport and not through the grid.
        m_popupMenu->popup(m_ui->cxGrid1->viewport()->mapToGlobal(pos));
    });
}

void TQvDBFormList::bindActions()
{
    // Return and Enter select the row. DataSetEdit1Update gives these keys to Edit only when the
    // window is not Normal style, and ActionSeleccionar is enabled only in Normal style, so the
    // two never compete for them.
    ActionSeleccionar->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    const struct
    {
        QAction* action;
        void (TQvDBFormList::*execute)();
        void (TQvDBFormList::*update)();
    } bindings[] = {
        {DataSetInsert1, &TQvDBFormList::DataSetInsert1Execute, &TQvDBFormList::DataSetInsert1Update},
        {DataSetEdit1, &TQvDBFormList::DataSetEdit1Execute, &TQvDBFormList::DataSetEdit1Update},
        {DataSetDelete1, &TQvDBFormList::DataSetDelete1Execute, &TQvDBFormList::DataSetDelete1Update},
        {ActionBuscar, &TQvDBFormList::ActionBuscarExecute, &TQvDBFormList::ActionBuscarUpdate},
        {ActionRefrescar, &TQvDBFormList::ActionRefrescarExecute, &TQvDBFormList::ActionRefrescarUpdate},
        {ActionSeleccionar, &TQvDBFormList::ActionSeleccionarExecute, &TQvDBFormList::ActionSeleccionarUpdate},
        {DataSetCopy, &TQvDBFormList::DataSetCopyExecute, &TQvDBFormList::DataSetCopyUpdate},
        {ActionConsultarRegistros, &TQvDBFormList::ActionConsultarRegistrosExecute, nullptr},
        {ActionAjustarGrid, &TQvDBFormList::ActionAjustarGridExecute, nullptr},
    };
    for (const auto& b : bindings) {
        QAction* action = b.action;
        // The actions are registered on the window itself with window scope, so their shortcuts
        // work from any child widget.
        action->setShortcutContext(Qt::WindowShortcut);
        addAction(action);
        const auto execute = b.execute;
        // The hourglass goes on before every action. runAction clears it on DbError and
        // std::exception; otherwise the handler or the idle pass clears it.
        connect(action, &QAction::triggered, this, [this, execute] {
            ActionList1Execute();
            runAction([this, execute] { (this->*execute)(); });
        });
        if (b.update) {
            // Actions with an update handler start disabled until the updater runs that handler.
            // The count and fit actions have none and stay enabled.
            action->setEnabled(false);
            const auto update = b.update;
            m_updater->add(action, [this, update] { (this->*update)(); });
        }
    }
}

void TQvDBFormList::runAction(const std::function<void()>& handler)
{
    // Exceptions stop here so none leaves a Qt slot. AbortError ends the action silently; any
    // other exception is shown after the hourglass is cleared.
    try {
        handler();
    } catch (const AbortError&) {
        // A handler chose to end the action quietly.
    } catch (const DbError& e) {
        SetBusy(false);
        MessageDialog::messageDlg(e.message(), DialogType::Error, ButtonOk, this);
    } catch (const std::exception& e) {
        SetBusy(false);
        MessageDialog::messageDlg(QString::fromUtf8(e.what()), DialogType::Error, ButtonOk, this);
    }
}

void TQvDBFormList::ActionList1Execute()
{
    SetBusy(true);
}

// ---- list state -------------------------------------------------------------------------------

bool TQvDBFormList::hasRows() const
{
    // An inactive list, for example one closed by an empty search, counts as having no rows
    // whatever its record set holds.
    return m_queryMasterActive && m_queryMaster.recordCount() != 0;
}

void TQvDBFormList::syncFocusedRow()
{
    // Only a positive record number names a row. The record set is moved only while browsing, so a
    // grid event never pulls it off a row that is being edited or appended.
    const int recNo = GridView::currentRecNo(m_ui->cxGrid1);
    if (recNo > 0 && m_queryMaster.state() == RecordSet::State::Browse && recNo != m_queryMaster.recNo()) {
        m_queryMaster.setRecNo(recNo);
    }
}

void TQvDBFormList::showQueryMaster(int recNo)
{
    // An inactive list shows an empty grid. A recNo of 0, or one that cannot be selected, falls
    // back to the first row if there is one.
    m_model->setRecordSet(m_queryMasterActive ? &m_queryMaster : nullptr);
    if (recNo > 0 && GridView::selectRecNo(m_ui->cxGrid1, recNo)) {
        return;
    }
    if (m_model->rowCount() > 0) {
        m_ui->cxGrid1->setCurrentIndex(m_model->index(0, 0));
    }
}

void TQvDBFormList::setDesignedFilter(const QString& expression)
{
    // Stored first so setQueryMaster applies it to every later read.
    m_designedFilter = expression;
    if (m_queryMaster.fieldCount() == 0) {
        return; // set in a constructor: applied when the list is first read
    }
    if (m_designedFilter.isEmpty()) {
        m_queryMaster.clearFilter();
    } else {
        m_queryMaster.setFilter(m_designedFilter);
    }
    showQueryMaster(0);
}

void TQvDBFormList::setQueryMaster(RecordSet rows, bool active)
{
    m_queryMaster = std::move(rows);
    m_queryMasterActive = active;
    // The filter is applied again to each new record set, so it holds across refreshes and
    // searches.
    if (!m_designedFilter.isEmpty() && m_queryMaster.fieldCount() > 0) {
        m_queryMaster.setFilter(m_designedFilter);
    }
    // On the first active read SavedOrigins defaults to the field names. A list that is already
    // filled is kept, and FormClose clears it.
    if (active && SavedOrigins.isEmpty()) {
        for (const FieldDef& f : m_queryMaster.fields()) {
            SavedOrigins << f.name;
        }
    }
    showQueryMaster(0);
    // The action states depend on hasRows, which has just changed.
    m_updater->requestUpdate();
}

void TQvDBFormList::closeQueryMaster()
{
    m_clientDataSetMaster->close();
    // Keeps the field definitions with no rows, so the grid and the search still know the columns.
    setQueryMaster(RecordSet(m_queryMaster.fields(), {}), false);
}

bool TQvDBFormList::openSearch(const QString& sql, const QVariantList& params)
{
    if (sql.isEmpty()) {
        // Closed, but with its fields, so the next search can still offer them.
        setQueryMaster(RecordSet(m_queryMaster.fields(), {}), false);
        return false;
    }
    // Returns whether the search found rows; the search dialog closes only on true.
    setQueryMaster(TQvDBForm::connection().openLocal(sql, params), true);
    return !m_queryMaster.isEmpty();
}

// ---- form events ------------------------------------------------------------------------------

void TQvDBFormList::FormShow()
{
    // Only a list that has not been read yet is read here. A window shown again with an active
    // list keeps its rows and position.
    if (!m_queryMasterActive) {
        // As the action runs it, but also before the idle pass has enabled it.
        ActionList1Execute();
        runAction([this] { ActionRefrescarExecute(); });
    }
}

void TQvDBFormList::FormClose()
{
    SavedOrigins.clear();
    // A list window lives until it is closed; a modal one until its modal loop has ended.
    deleteLater();
}

void TQvDBFormList::FormCloseQuery(bool& canClose)
{
    // Does not call the base, so closing a list window never asks to save, even when its datasets
    // hold changes.
    Q_UNUSED(canClose);
}

// ---- list actions -----------------------------------------------------------------------------

void TQvDBFormList::ActionRefrescarExecute()
{
    SetBusy(true);
    // The list is marked closed first, so if the read throws the grid stays empty and inactive
    // instead of showing stale rows.
    setQueryMaster(RecordSet(m_queryMaster.fields(), {}), false);
    setQueryMaster(TQvDBForm::connection().openLocal(ListSQL), true);
}

void TQvDBFormList::ActionBuscarExecute()
{
    auto* dialog = new TFormGenericQuery(this);
    dialog->setObjectName(QStringLiteral("FormGenericQuery"));
    SearchDataSet dataSet;
    // The columns offered come from the current fields, which an empty search also keeps.
    dataSet.fields = searchFieldsOf(m_queryMaster);
    dataSet.open = [this](const QString& sql, const QVariantList& params) { return openSearch(sql, params); };
    dialog->SetupSearch(dataSet, ListSQL, SavedOrigins, QString(), QString());
    // The hourglass goes off before the modal loop; each search runs from the dialog.
    SetBusy(false);
    dialog->exec();
}

void TQvDBFormList::ActionConsultarRegistrosExecute()
{
    // An inactive list reports 0 rows, and the count replaces the "%s" in the translated text.
    const int count = m_queryMasterActive ? m_queryMaster.recordCount() : 0;
    SetBusy(false);
    MessageDialog::messageDlg(
        Translate(QStringLiteral("Está visualizando %s filas.")).replace(QStringLiteral("%s"), QString::number(count)),
        DialogType::Information,
        ButtonOk,
        this);
}

void TQvDBFormList::ActionAjustarGridExecute()
{
    GridView::bestFit(m_ui->cxGrid1);
    SetBusy(false);
}

void TQvDBFormList::ActionSeleccionarExecute()
{
    // The record set follows the grid first, so a caller that sees mrOk can read the chosen row
    // from m_queryMaster.
    syncFocusedRow();
    setModalResult(mrOk);
}

// ---- update handlers --------------------------------------------------------------------------

void TQvDBFormList::DataSetInsert1Update()
{
    DataSetInsert1->setEnabled(m_queryMasterActive);
}

void TQvDBFormList::DataSetEdit1Update()
{
    DataSetEdit1->setEnabled(hasRows());
    // Normal windows keep Return and Enter for ActionSeleccionar; windows of other styles edit on
    // those keys.
    if (formStyle() == FormStyle::Normal) {
        DataSetEdit1->setShortcuts({});
    } else {
        DataSetEdit1->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    }
}

void TQvDBFormList::DataSetDelete1Update()
{
    DataSetDelete1->setEnabled(hasRows());
}

void TQvDBFormList::ActionBuscarUpdate()
{
    ActionBuscar->setEnabled(true);
}

void TQvDBFormList::ActionRefrescarUpdate()
{
    ActionRefrescar->setEnabled(true);
}

void TQvDBFormList::ActionSeleccionarUpdate()
{
    ActionSeleccionar->setEnabled(hasRows() && formStyle() == FormStyle::Normal);
}

void TQvDBFormList::DataSetCopyUpdate()
{
    DataSetCopy->setEnabled(hasRows());
}

void TQvDBFormList::cxGrid1DBTableView1CellDblClick()
{
    // The update runs at once, so the enabled state reflects the current list and not the last
    // idle pass.
    m_updater->updateNow();
    if (DataSetEdit1->isEnabled()) {
        DataSetEdit1->trigger();
    }
}

// ---- provider and client dataset handlers -----------------------------------------------------

void TQvDBFormList::DataSetProviderBeforeApplyUpdates()
{
    // Each apply gets a fresh guard. One left over from an earlier apply is replaced, and dropping
    // it rolls that transaction back.
    m_transaction = std::make_unique<TransactionGuard>(TQvDBForm::connection());
}

void TQvDBFormList::DataSetProviderAfterApplyUpdates()
{
    if (m_transaction) {
        // Released before the commit: should the commit fail, the guard still rolls back.
        std::unique_ptr<TransactionGuard> transaction = std::move(m_transaction);
        transaction->commit();
    }
}

void TQvDBFormList::ClientDataSetMasterNewRecord(ClientDataSet& dataSet)
{
    SetTempAutoIncKeys(dataSet);
}

void TQvDBFormList::ClientDataSetMasterPostError(ClientDataSet& dataSet,
                                                 const DbError& error,
                                                 ClientDataSet::DataAction& action)
{
    Q_UNUSED(dataSet);
    // The text is shown only when the editor closed with OK, that is, during a save. Abort then
    // stops the post, and runEditor treats the AbortError that follows as already reported and
    // reopens the editor.
    if (EditForm && EditForm->ModalResult() == mrOk) {
        ShowErrorText(error.message(), DialogType::Information, ButtonOk, 0);
    }
    action = ClientDataSet::DataAction::Abort;
}

void TQvDBFormList::ClientDataSetMasterReconcileError(ClientDataSet& dataSet,
                                                      const ApplyError& error,
                                                      UpdateKind kind,
                                                      ClientDataSet::ReconcileAction& action)
{
    Q_UNUSED(error);
    Q_UNUSED(action);
    // Inserts and modifications refused by the database are retried with a new key that has the
    // same prefix. Each retry applies again and may re-enter this handler one level deeper, up to
    // MaxReconcileAttempts levels.
    if (kind == UpdateKind::Delete || m_reconcileDepth >= MaxReconcileAttempts) {
        return; // the error stays with the record and the apply ends
    }
    // Kept so the key the user saw can be restored if no retry succeeds.
    const QVariant keyBefore = dataSet.value(KeyField);
    ++m_reconcileDepth;
    // Decrements on every exit, exceptions included, so m_reconcileDepth counts only the retries
    // under way.
    struct Depth
    {
        int& depth;
        ~Depth()
        {
            --depth;
        }
    } depth{m_reconcileDepth};
    // Only the outermost call restores the key; inner calls leave that to it.
    const bool outermost = m_reconcileDepth == 1;
    try {
        dataSet.edit();
        QString prefix;
        QString digits;
        SplitPrefixDigits(dataSet.text(KeyField), prefix, digits);
        const QString newKey =
            NextTextKey(MasterTable, KeyField, prefix + QStringLiteral("%"), TQvDBForm::connection());
        dataSet.setText(KeyField, newKey);
        dataSet.post();
        dataSet.applyUpdates(0);
    } catch (...) {
        dataSet.cancel();
        // Changes still pending mean the record was not stored; it gets its original key back
        // before the exception goes on.
        if (outermost && dataSet.changeCount() > 0) {
            dataSet.edit();
            dataSet.setValue(KeyField, keyBefore);
            dataSet.post();
        }
        throw;
    }
    if (outermost && dataSet.changeCount() > 0) {
        // No new key helped: the record goes back to the key the user saw.
        dataSet.edit();
        dataSet.setValue(KeyField, keyBefore);
        dataSet.post();
    }
}

// ---- record flows -----------------------------------------------------------------------------

void TQvDBFormList::setFormMode(int mode)
{
    FormMode = mode;
    if (EditForm) {
        EditForm->FormMode = mode;
    }
}

void TQvDBFormList::requireEditForm() const
{
    if (!EditForm) {
        throw DbError(QStringLiteral("the list window has no record editor"));
    }
}

QString TQvDBFormList::keyCondition(bool nullValues, QVariantList& params) const
{
    QString condition;
    // Key fields are separated by ';'. Example: with KeyField "A;B" and a MasterSQL without WHERE,
    // the result is " WHERE A = ? AND B = ?" with two bound values.
    for (const QString& key : KeyField.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const QString name = key.trimmed();
        // Values are bound, so a quote in a text key is only a character of the key.
        QVariant value;
        // With nullValues every value stays NULL. Since "= NULL" matches no row, the fetch returns
        // the fields and no record, which is what insert needs.
        if (!nullValues) {
            value = m_queryMaster.value(name); // throws when the list has no such field
        }
        // A case-insensitive "WHERE " anywhere in MasterSQL, even inside a subquery, makes the key
        // condition join with AND.
        const bool hasWhere = (MasterSQL + condition).contains(QLatin1String("WHERE "), Qt::CaseInsensitive);
        condition += (hasWhere ? QStringLiteral(" AND ") : QStringLiteral(" WHERE ")) + name + QStringLiteral(" = ?");
        params.append(value);
    }
    return condition;
}

bool TQvDBFormList::fetch(bool nullValues)
{
    QVariantList params;
    const QString condition = keyCondition(nullValues, params);
    // The close and open force a new read with the new SQL. The return value is false when no row
    // matched, meaning the record is gone.
    m_provider->setKeyFields(KeyField.split(QLatin1Char(';'), Qt::SkipEmptyParts));
    m_provider->setSql(MasterSQL + condition, params);
    m_clientDataSetMaster->close();
    m_clientDataSetMaster->open();
    return !m_clientDataSetMaster->eof();
}

QString TQvDBFormList::nextKey()
{
    const ClientField& key = m_clientDataSetMaster->field(KeyField);
    // Integer keys take MAX+1 from the table. Example: a maximum of 41 gives "42". An empty table
    // gives NULL, which falls back to FirstKey, and FirstKey must parse as an integer.
    if (key.def.type == QMetaType::Int) {
        const QVariant next = TQvDBForm::connection().scalar(
            QStringLiteral("SELECT MAX(%1) + 1 AS QvNEXT FROM %2").arg(KeyField, MasterTable));
        if (next.isNull() || next.toString().isEmpty()) {
            bool ok = false;
            const int first = FirstKey.trimmed().toInt(&ok);
            if (!ok) {
                throw DbError(Translate(QStringLiteral("'%1' no es un valor entero válido")).arg(FirstKey));
            }
            return QString::number(first);
        }
        return next.toString();
    }
    // Text keys come from NextTextKey with no pattern; an empty answer falls back to FirstKey
    // unchanged.
    const QString next = NextTextKey(MasterTable, KeyField, QString(), TQvDBForm::connection());
    return next.isEmpty() ? FirstKey : next;
}

void TQvDBFormList::applyMaster()
{
    m_clientDataSetMaster->applyUpdates(0);
    // Changes still pending after the apply mean the database refused them. SaveRefused carries
    // the reason, and runEditor shows it and reopens the editor with the typed values.
    if (m_clientDataSetMaster->changeCount() > 0) {
        throw SaveRefused(failureText(*m_clientDataSetMaster));
    }
}

void TQvDBFormList::mirror(bool asNewRow)
{
    if (!m_queryMasterActive) {
        return; // no list to show it in (a search left it closed)
    }
    RecordSet& list = m_queryMaster;
    // A new record is appended. Otherwise the focused row is edited, after the record set has
    // followed the grid.
    if (asNewRow) {
        list.append();
    } else {
        syncFocusedRow();
        list.edit();
    }
    try {
        for (int i = 0; i < list.fieldCount(); ++i) {
            // Fields are matched by name. List fields the record lacks, and nested fields, keep
            // their values.
            const int j = m_clientDataSetMaster->fieldIndex(list.fields().at(i).name);
            if (j >= 0 && !m_clientDataSetMaster->fields().at(j).isNested()) {
                // Typed values: a date copied as text would not read back as a date.
                list.setValue(i, m_clientDataSetMaster->value(j));
            }
        }
        // On any failure the list row leaves edit state, so the record set is not left half
        // edited.
        list.post();
    } catch (...) {
        list.cancel();
        throw;
    }
    // An appended row changes the row count, so the model reloads fully and selects the new row.
    // An edited row refreshes only that row.
    if (asNewRow) {
        m_model->reload();
        GridView::selectRecNo(m_ui->cxGrid1, list.recNo());
    } else {
        m_model->recordChanged(list.recNo());
    }
}

void TQvDBFormList::setEditorCaption(const QString& verb)
{
    // "Crear: Cuenta de correo"; the verb alone (no dangling colon) for a window without a record name.
    const QString action = Translate(verb).trimmed();
    EditForm->setWindowTitle(EntityCaption.isEmpty() ? action : action + QStringLiteral(": ") + EntityCaption);
}

bool TQvDBFormList::runEditor(const std::function<void()>& cancelStep,
                              const std::function<void()>& saveStep,
                              bool locked)
{
    // The editor reopens after every failed save, keeping what the user typed, until a save
    // succeeds or the editor closes without OK.
    for (;;) {
        int result = mrNone;
        if (locked) {
            QStringList saved;
            // Used by the delete flow: the editor runs with SetEditFormLocked(false), and after
            // the modal loop the same list is passed back with true.
            SetEditFormLocked(EditForm, saved, false);
            result = EditForm->ShowModal();
            SetEditFormLocked(EditForm, saved, true);
        } else {
            result = EditForm->ShowModal();
        }
        if (result != mrOk) {
            // Without OK the pending changes are dropped and both windows return to view mode.
            cancelStep();
            setFormMode(FormModeView);
            return false;
        }
        SetBusy(true);
        // Lets the hourglass appear before the save blocks the thread.
        QCoreApplication::processEvents();
        try {
            // A failed save clears the hourglass and shows the message, except for AbortError,
            // before the loop shows the editor again.
            saveStep();
        } catch (const AbortError&) {
            SetBusy(false); // told already (post error); the editor comes back
            continue;
        } catch (const DbError& e) {
            SetBusy(false);
            ShowErrorText(e.message(), DialogType::Error, ButtonOk, 0);
            continue;
        } catch (const std::exception& e) {
            SetBusy(false);
            ShowErrorText(QString::fromUtf8(e.what()), DialogType::Error, ButtonOk, 0);
            continue;
        }
        SetBusy(false);
        setFormMode(FormModeView);
        return true;
    }
}

void TQvDBFormList::showVanished()
{
    // The dataset is closed so no stale record stays in it, and both windows return to view mode
    // before the message.
    m_clientDataSetMaster->close();
    SetBusy(false);
    setFormMode(FormModeView);
    ShowErrorText(Translate(QStringLiteral("El registro ha sido eliminado.")), DialogType::Error, ButtonOk, 0);
}

namespace
{
// Whatever ends a flow, the list window and its editor are back in FormModeView.
struct FlowEnd
{
    std::function<void()> onException;
    // Counts the exceptions in flight at construction. A higher count at destruction means the
    // scope is being left by an exception, and only then does onException run.
    int exceptions = std::uncaught_exceptions();
    ~FlowEnd()
    {
        if (std::uncaught_exceptions() > exceptions) {
            onException();
        }
    }
};
} // namespace

void TQvDBFormList::abandonFlow()
{
    // Pending changes are dropped only on an open dataset.
    if (m_clientDataSetMaster->active()) {
        m_clientDataSetMaster->cancelUpdates();
    }
    setFormMode(FormModeView);
    SetBusy(false);
}

void TQvDBFormList::DataSetInsert1Execute()
{
    requireEditForm();
    // An exception that runEditor does not catch, for example from fetch or nextKey, runs
    // abandonFlow and then reaches runAction.
    FlowEnd end{[this] { abandonFlow(); }};
    setFormMode(FormModeInsert);
    SetBusy(true);
    // The result is ignored because the NULL-key read is meant to return no row, only the fields.
    fetch(true);
    m_clientDataSetMaster->insert();
    m_clientDataSetMaster->setText(KeyField, nextKey());
    SetBusy(false);
    setEditorCaption(QStringLiteral("Crear "));
    runEditor([this] { m_clientDataSetMaster->cancelUpdates(); },
              [this] {
                  applyMaster();
                  // If the editor switched itself to FormModeEdit, it has already put the row into
                  // the grid, so that row is updated instead of a second one being appended.
                  mirror(!editorStoredNewRecord());
              },
              false);
}

bool TQvDBFormList::editorStoredNewRecord() const
{
    // An editor that saved a new record itself has put it into the grid and gone on editing it.
    return EditForm && EditForm->FormMode == FormModeEdit;
}

void TQvDBFormList::DataSetEdit1Execute()
{
    requireEditForm();
    // With no rows the flow does nothing and needs no editor state reset.
    if (!hasRows()) {
        return;
    }
    FlowEnd end{[this] { abandonFlow(); }};
    setFormMode(FormModeEdit);
    SetBusy(true);
    // keyCondition reads the key from the record the grid shows as current.
    syncFocusedRow();
    if (!fetch(false)) {
        showVanished();
        return;
    }
    m_clientDataSetMaster->edit();
    SetBusy(false);
    setEditorCaption(QStringLiteral("Modificar "));
    runEditor([this] { m_clientDataSetMaster->cancelUpdates(); },
              [this] {
                  applyMaster();
                  mirror(false);
              },
              false);
}

void TQvDBFormList::DataSetDelete1Execute()
{
    requireEditForm();
    if (!hasRows()) {
        return;
    }
    FlowEnd end{[this] { abandonFlow(); }};
    setFormMode(FormModeDelete);
    SetBusy(true);
    syncFocusedRow();
    if (!fetch(false)) {
        showVanished();
        return;
    }
    SetBusy(false);
    setEditorCaption(QStringLiteral("Eliminar "));
    // The record is deleted only after OK. Only this flow shows the editor with its lock switched
    // off and back on.
    runEditor([this] { m_clientDataSetMaster->cancelUpdates(); },
              [this] {
                  m_clientDataSetMaster->deleteRecord();
                  try {
                      applyMaster();
                  } catch (...) {
                      // The record comes back, so the editor shows it again.
                      m_clientDataSetMaster->cancelUpdates();
                      throw;
                  }
                  // The list row goes only after the apply succeeds. The record set's new current
                  // record is selected if there is one.
                  syncFocusedRow();
                  m_queryMaster.deleteRecord();
                  m_model->reload();
                  if (m_queryMaster.recNo() > 0) {
                      GridView::selectRecNo(m_ui->cxGrid1, m_queryMaster.recNo());
                  }
              },
              true);
}

void TQvDBFormList::DataSetCopyExecute()
{
    requireEditForm();
    if (!hasRows()) {
        return;
    }
    FlowEnd end{[this] { abandonFlow(); }};
    // setFormMode passes each mode on to the editor too. Edit mode covers the fetch of the source
    // record, Insert covers the key and the copy, and Copying is set only while CopyRecords runs.
    setFormMode(FormModeEdit);
    SetBusy(true);
    syncFocusedRow();
    if (!fetch(false)) {
        // Unlike showVanished, the message is parented to this window through showMessage.
        SetBusy(false);
        MessageDialog::showMessage(Translate(QStringLiteral("El registro ha sido eliminado.")), this);
        m_clientDataSetMaster->close();
        setFormMode(FormModeView);
        return;
    }
    setFormMode(FormModeInsert);
    const QString key = nextKey();
    {
        // A second cursor on the fetched data to copy from while m_clientDataSetMaster receives
        // the copy with the new key; it is destroyed at the end of this block.
        std::unique_ptr<ClientDataSet> clone = m_clientDataSetMaster->cloneCursor();
        setFormMode(FormModeCopying);
        CopyRecords(*clone, *m_clientDataSetMaster, KeyField, key);
        setFormMode(FormModeInsert);
    }
    m_clientDataSetMaster->edit();
    SetBusy(false);
    setEditorCaption(QStringLiteral("Crear "));
    // Clears the flag on every exit from the flow, exceptions included; the QPointer skips an
    // editor already destroyed.
    struct KeepCopyChanges
    {
        QPointer<TQvDBForm> form;
        ~KeepCopyChanges()
        {
            if (form) {
                form->KeepShownChanges = false;
            }
        }
    } keep{EditForm};
    // Set before ShowModal so the editor's showEvent keeps the copied values as changes, and
    // closing the untouched copy still asks to save.
    EditForm->KeepShownChanges = true;
    runEditor([this] { m_clientDataSetMaster->cancelUpdates(); },
              [this] {
                  // mirror copies the current record into the grid, so the cursor goes back to the
                  // first record before the apply and the mirror.
                  m_clientDataSetMaster->first();
                  applyMaster();
                  mirror(!editorStoredNewRecord());
              },
              false);
}
