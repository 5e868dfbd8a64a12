/*
 * Mailing-list window over MAILLISTS rows. Each record flow of the base class (insert, edit,
 * delete, copy) runs inside withCleanUp, so that afterwards the store references the editor
 * gathered are counted against the table and dropped when no row uses them. An insert whose editor
 * tag ends at 1 chains an edit. listDataRequest narrows the master query to one key and gathers
 * the list's row and reader context. OpenListData reads that source into m_listData and points a
 * target at it.
 */
#include "audience/lists/TQvDBFormListListasCorreo.h"

#include "audience/lists/TFormListasCorreoEdit.h"
#include "framework/DataSource.h"
#include "framework/RecordTools.h"
#include "platform/db/Connection.h"
#include "platform/secrets/SecretStore.h"
#include "platform/sources/ListSource.h"
#include "platform/sources/MailListRow.h"
#include "platform/text/TextTable.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/RecordSetModel.h"

#include <QFileInfo>
#include <QTableView>

namespace
{
// Runs a flow, then its clean-up, whichever way the flow ends.
template <typename Flow, typename After> void withCleanUp(Flow flow, After after)
{
    // after runs exactly once on either path, and the flow's exception is rethrown unchanged.
    try {
        flow();
    } catch (...) {
        after();
        throw;
    }
    after();
}
} // namespace

TQvDBFormListListasCorreo::TQvDBFormListListasCorreo(QWidget* owner)
    : TQvDBFormList(owner)
{
    setObjectName(QStringLiteral("QvDBFormListListasCorreo"));
    setWindowTitle(QStringLiteral("Listas de correo"));
    MasterTable = QStringLiteral("MAILLISTS");
    KeyField = QStringLiteral("ID_MAILLISTS");
    EntityCaption = Translate(QStringLiteral("Lista de correo"));
    FirstKey = QStringLiteral("1");
    setDesignedSql(QStringLiteral("SELECT * FROM MAILLISTS"), QStringLiteral("SELECT * FROM MAILLISTS"));
    // The list grid's captions are not reached by the window's translation pass.
    gridModel()->setColumns({{QStringLiteral("ID_MAILLISTS"), QStringLiteral("ID_MAILLISTS")},
                             {QStringLiteral("ListName"), Translate(QStringLiteral("Nombre"))},
                             {QStringLiteral("DBType"), Translate(QStringLiteral("Tipo"))}});
    // Column 0 is the ID_MAILLISTS key, kept in the model but hidden.
    cxGrid1()->setColumnHidden(0, true);
    EditForm = new TFormListasCorreoEdit(this);
    BindDataSources(this);
}

TQvDBFormListListasCorreo::~TQvDBFormListListasCorreo() = default;

TFormListasCorreoEdit* TQvDBFormListListasCorreo::editor() const
{
    return static_cast<TFormListasCorreoEdit*>(EditForm.data());
}

void TQvDBFormListListasCorreo::DataSetInsert1Execute()
{
    // The clean-up runs after the insert and again after the chained edit, so candidates from both
    // dialogs are checked.
    withCleanUp([this] { TQvDBFormList::DataSetInsert1Execute(); }, [this] { releaseUnusedSecrets(); });
    // A blank list was created and saved: open it again at once for its recipients.
    if (editor() && editor()->crearListaTag() == 1) {
        withCleanUp([this] { TQvDBFormList::DataSetEdit1Execute(); }, [this] { releaseUnusedSecrets(); });
    }
}

void TQvDBFormListListasCorreo::DataSetEdit1Execute()
{
    withCleanUp([this] { TQvDBFormList::DataSetEdit1Execute(); }, [this] { releaseUnusedSecrets(); });
}

void TQvDBFormListListasCorreo::DataSetDelete1Execute()
{
    withCleanUp([this] { TQvDBFormList::DataSetDelete1Execute(); }, [this] { releaseUnusedSecrets(); });
}

void TQvDBFormListListasCorreo::DataSetCopyExecute()
{
    withCleanUp([this] { TQvDBFormList::DataSetCopyExecute(); }, [this] { releaseUnusedSecrets(); });
}

void TQvDBFormListListasCorreo::releaseUnusedSecrets()
{
    TFormListasCorreoEdit* edit = editor();
    if (!edit) {
        return;
    }
    // The candidates are taken and cleared before any check, so a reference whose query failed is
    // not tried again on a later call.
    const QStringList candidates = edit->secretCandidates();
    edit->clearSecretCandidates();
    for (const QString& reference : candidates) {
        try {
            // Counts rows that hold the reference as Pass or anywhere inside DBConnectionString.
            // For example, a reference that another list's connection string still contains gives
            // 1 and stays in the store.
            const int users = TQvDBForm::connection()
                                  .scalar(QStringLiteral("SELECT COUNT(*) FROM MAILLISTS WHERE Pass = ? OR "
                                                         "instr(DBConnectionString, ?) > 0"),
                                          {reference, reference})
                                  .toInt();
            if (users == 0) {
                SecretStore::remove(reference);
            }
        } catch (const std::exception&) {
            // A secret left behind harms nothing; the flow's outcome stands.
        }
    }
}

void TQvDBFormListListasCorreo::OpenListData(int listId, DataSource* target)
{
    const std::optional<ListDataRequest> request = listDataRequest(listId);
    // No list with that key leaves target and m_listData untouched.
    if (!request) {
        return;
    }
    QString notice;
    RecordSet rows = ListSource::open(request->row, request->context, &notice);
    if (!notice.isEmpty()) {
        MessageDialog::showMessage(notice, this);
    }
    // target keeps a pointer to the member, so a later call changes the rows under any target
    // still bound to it.
    m_listData = std::move(rows);
    target->setRecordSet(&m_listData);
}

std::optional<TQvDBFormListListasCorreo::ListDataRequest> TQvDBFormListListasCorreo::listDataRequest(int listId)
{
    // The filter is set even when no row matches, and it stays on the query afterwards.
    if (!QueryMasterActive()) {
        ActionRefrescarExecute();
    }
    setDesignedFilter(KeyField + QStringLiteral(" = ") + QString::number(listId));
    QueryMaster().first();
    if (QueryMaster().eof()) {
        return std::nullopt;
    }
    ListDataRequest request{MailListRow::fromRecord(QueryMaster()), {}};
    // The data folder is the directory holding the database file. OutlookFields comes from the
    // SETTINGS query's single value.
    request.context.dataFolder = QFileInfo(TQvDBForm::connection().databasePath()).absolutePath();
    request.context.outlookFields =
        TQvDBForm::connection().scalar(QStringLiteral("SELECT OutlookFields FROM SETTINGS")).toString();
    request.context.requireEmailField = false;
    return request;
}
