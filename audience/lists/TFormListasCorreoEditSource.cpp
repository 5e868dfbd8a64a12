// The list editor's source configuration: the kind, the source ("Abrir...", the MySQL boxes and
// "Connectar..."), the database, table and e-mail combos, and the column step.
#include "audience/lists/ConnectionStringDialog.h"
#include "audience/lists/ListEditorReads.h"
#include "audience/lists/ListKinds.h"
#include "audience/lists/ListSourceText.h"
#include "audience/lists/TFormListasCorreoEdit.h"
#include "platform/db/ClientDataSet.h"
#include "platform/sources/MySqlSource.h"
#include "platform/text/TextTable.h"
#include "platform/ui/EditableRecordSetModel.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageDialog.h"
#include "ui_TFormListasCorreoEdit.h"

#include <QDir>

using namespace listkinds;

namespace
{
// The first row of a set, alone: enough for the column names and the e-mail guess.
RecordSet firstRowOf(RecordSet rows)
{
    // An empty set still gives a result with the same fields and no rows, so the column names
    // reach the combos.
    rows.first();
    QList<QVariantList> first;
    if (!rows.isEmpty()) {
        first.append(rows.row(1));
    }
    RecordSet result(rows.fields(), first);
    // The cursor is put on the only row so that guessEmailField reads it.
    result.first();
    return result;
}
} // namespace

// ---- kind and source --------------------------------------------------------------------------

void TFormListasCorreoEdit::cxDBComboTipoPropertiesChange()
{
    // The ADO panel is hidden for MySQL and for Outlook, but it is disabled only for MySQL.
    const bool mysql = kind() == MySql;
    m_ui->cxButtonConfigurar->setEnabled(!mysql);
    m_ui->PanelMySQL->setVisible(mysql);
    m_ui->PanelMySQL->setEnabled(mysql);
    m_ui->PanelADO->setVisible(!mysql && kind() != Outlook);
    m_ui->PanelADO->setEnabled(!mysql);
}

// Dispatches on the kind chosen in the combo. Access and Excel get a file dialog, Outlook imports
// the contacts, and every other kind gets the connection-string dialog: SQL Server for SqlServer,
// ODBC for the rest. The tables combo and SQL memo are enabled first because the Outlook import
// disables them; only that branch disables them again.
void TFormListasCorreoEdit::cxButtonConfigurarClick()
{
    const QString chosenKind = kind();
    const QString old = field(QStringLiteral("DBConnectionString"));
    m_ui->cxDBComboTables->setEnabled(true);
    m_ui->cxDBMemoSQL->setEnabled(true);

    if (chosenKind == Access || chosenKind == Excel) {
        const bool access = chosenKind == Access;
        const FileDialog::Result chosen = FileDialog::getOpenFileName(
            this,
            Translate(access ? QStringLiteral("Seleccione su base de datos")
                             : QStringLiteral("Seleccione su archivo excel")),
            access ? QStringLiteral("MS Access|*.mdb;*.accdb") : QStringLiteral("MS Excel|*.xls;*.xlsx"));
        // A cancelled file dialog returns with the combos already enabled and the stored string
        // untouched.
        if (!chosen.accepted()) {
            return;
        }
        m_adoOpen = false;
        const QString connectionString = ListSourceText::fileConnectionString(chosenKind, chosen.fileName);
        if (!connectionString.isEmpty()) {
            setField(QStringLiteral("DBConnectionString"), connectionString);
        }
        // A file of another kind keeps the old string, which is opened again.
        openAdo(field(QStringLiteral("DBConnectionString")));
        return;
    }
    if (chosenKind == Outlook) {
        importContacts();
        return;
    }
    const bool sqlServer = chosenKind == SqlServer;
    QString start = old;
    bool fromDefault = false;
    // A SQL Server source with no stored string starts from the default. fromDefault is remembered
    // so that the untouched default coming back is never stored.
    if (sqlServer && start.isEmpty()) {
        start = ListSourceText::sqlServerDefault();
        fromDefault = true;
    }
    // m_secretCandidates is handed over by pointer so the dialog can add to the list that the list
    // window later checks and clears.
    const QString result = ConnectionStringDialog::prompt(this,
                                                          sqlServer ? ConnectionStringDialog::Kind::SqlServer
                                                                    : ConnectionStringDialog::Kind::Odbc,
                                                          start,
                                                          &m_secretCandidates);
    // Cancel gives the start back: stored again over an existing string, never over none.
    if (result.isEmpty() || (fromDefault && result == start)) {
        return;
    }
    // The flag is cleared before openAdo runs on the new string.
    m_adoOpen = false;
    setField(QStringLiteral("DBConnectionString"), result);
    openAdo(result);
}

void TFormListasCorreoEdit::importContacts()
{
    // notice collects the reader's message, which is shown only after the combos and FieldList are
    // filled.
    QString notice;
    m_contacts = ListEditorReads::contacts(
        this, outlookFields(), QDir(dataFolder()).filePath(QStringLiteral("contacts.vcf")), &notice);
    m_contactsOpen = true;
    // m_contacts was replaced in place, so a preview already showing it only needs a reload. A
    // preview of another set is left alone.
    if (m_previewModel->recordSet() == &m_contacts) {
        m_previewModel->reload();
    }
    const QStringList names = ListSourceText::fieldNames(m_contacts);
    setComboItems(m_ui->cxDBComboEmail, names);
    setField(QStringLiteral("FieldList"), ListSourceText::fieldListText(names));
    if (!notice.isEmpty()) {
        MessageDialog::showMessage(notice, this);
    }
    // Contacts have no table or query. A later Configurar click enables these again.
    m_ui->cxDBComboTables->setEnabled(false);
    m_ui->cxDBMemoSQL->setEnabled(false);
    // The guess looks at the contact imported last.
    m_contacts.last();
    guessEmailField(m_contacts);
}

void TFormListasCorreoEdit::cxButtonMySQLConnectClick()
{
    // The lines are rebuilt from the boxes and the connection is marked closed before the catalogs
    // are read. The success message comes only after myCatalogs returns.
    SetBusy(true);
    m_myLines = myLinesFromFields(true);
    m_myOpen = false;
    const QStringList catalogs = myCatalogs();
    MessageDialog::messageDlg(
        Translate(QStringLiteral("La conexión se ha establecido con éxito. Seleccione la base de datos a usar.")),
        DialogType::Information,
        ButtonOk,
        this);
    // Tables listed before belong to the previous connection, so the list is emptied until a
    // database is chosen.
    setComboItems(m_ui->cxDBComboTables, {});
    setComboItems(m_ui->cxDBComboDB, catalogs);
    m_ui->cxDBComboDB->setEnabled(true);
}

void TFormListasCorreoEdit::cxDBTextEditServerPropertiesEditValueChanged()
{
    MailListRow boxes;
    boxes.ServerName = m_ui->cxDBTextEditServer->text();
    // A port box that does not hold a number gives 0.
    boxes.ServerPort = m_ui->cxDBTextEditPort->text().toInt();
    boxes.UserName = m_ui->cxDBTextEditUser->text();
    // The password typed in this session wins. Otherwise the stored Pass field is used.
    boxes.Pass = m_passwordTyped ? m_typedPassword : field(QStringLiteral("Pass"));
    // New lines close the connection; the next use connects with them.
    m_myLines = MySqlSource::parameterLines(boxes, MySqlLines{false});
    m_myOpen = false;
}

void TFormListasCorreoEdit::cxDBComboDBPropertiesInitPopup()
{
    // The catalog list is read again each time the popup opens, and only for MySQL sources.
    if (field(QStringLiteral("DBType")) != MySql) {
        return;
    }
    SetBusy(true);
    setComboItems(m_ui->cxDBComboDB, myCatalogs());
}

void TFormListasCorreoEdit::cxDBComboTablesPropertiesInitPopup()
{
    // For MySQL the tables are read from the chosen database, which must be set. Any other source
    // needs a connection string and lists tables with an empty query.
    if (field(QStringLiteral("DBType")) == MySql) {
        const QString database = m_ui->cxDBComboDB->currentText();
        if (database.isEmpty()) {
            return;
        }
        SetBusy(true);
        const QStringList tables = ListEditorReads::mysqlTables(
            this, ListSourceText::withDatabase(m_myLines, database), ConnectTimeoutSeconds);
        m_myOpen = true;
        setComboItems(m_ui->cxDBComboTables, tables);
        m_ui->cxDBComboTables->setEnabled(true);
        return;
    }
    if (m_adoString.isEmpty()) {
        return;
    }
    SetBusy(true);
    const QStringList tables = ListEditorReads::tableNames(this, adoRow(m_adoString, QString()), sourceContext());
    m_adoOpen = true;
    setComboItems(m_ui->cxDBComboTables, tables);
    m_ui->cxDBComboTables->setEnabled(true);
}

void TFormListasCorreoEdit::cxDBComboTablesPropertiesEditValueChanged()
{
    // A record that is not being edited keeps its SQL and e-mail field.
    if (!recordEditable()) {
        return;
    }
    // The user's own SQL gives way to the chosen table's.
    setField(QStringLiteral("SQLText"),
             ListSourceText::selectText(field(QStringLiteral("DBType")), m_ui->cxDBComboTables->currentText()));
    // The column names are read again for the new query. An e-mail guess is then made on the first
    // row, when a source has been read.
    cxDBComboEmailPropertiesInitPopup();
    if (m_lastSourceOpen) {
        guessEmailField(m_lastSource);
    }
}

void TFormListasCorreoEdit::cxDBComboEmailPropertiesInitPopup()
{
    // Reads the rows of the memo's query, from MySQL with the chosen database or from the ADO
    // string. Only the first row is kept, in m_lastSource. An early return on a missing database,
    // connection or query leaves m_lastSource and the combo as they were.
    const QString sql = m_ui->cxDBMemoSQL->toPlainText();
    RecordSet rows;
    if (field(QStringLiteral("DBType")) == MySql) {
        if (m_ui->cxDBComboDB->currentText().isEmpty() || sql.isEmpty()) {
            return;
        }
        SetBusy(true);
        rows = ListEditorReads::mysqlRows(this,
                                          ListSourceText::withDatabase(m_myLines, m_ui->cxDBComboDB->currentText()),
                                          sql,
                                          ConnectTimeoutSeconds);
        m_myOpen = true;
    } else {
        if (m_adoString.isEmpty() || sql.isEmpty()) {
            return;
        }
        SetBusy(true);
        rows = ListEditorReads::rows(this, adoRow(m_adoString, sql), sourceContext());
        m_adoOpen = true;
    }
    m_lastSource = firstRowOf(std::move(rows));
    m_lastSourceOpen = true;
    const QStringList names = ListSourceText::fieldNames(m_lastSource);
    setComboItems(m_ui->cxDBComboEmail, names);
    setField(QStringLiteral("FieldList"), ListSourceText::fieldListText(names));
    m_ui->cxDBComboEmail->setEnabled(true);
}
