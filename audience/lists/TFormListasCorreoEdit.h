#pragma once

#include "framework/TQvDBForm.h"
#include "platform/db/RecordSet.h"
#include "platform/sources/MailListRow.h"
#include "platform/sources/SourceContext.h"

#include <QStringList>
#include <functional>
#include <memory>

class ActionUpdater;
class ClientDataSet;
class DataSource;
class EditableRecordSetModel;
class QAction;
class QComboBox;
class RecipientsGrid;

namespace Ui
{
class TFormListasCorreoEdit;
}

// The modal record editor of one MAILLISTS row: the source kind, the source itself (a file, a
// SQL Server or ODBC connection string, a MySQL server and database, the contacts file), the
// table and its SELECT, the address column; the recipients page shows the rows and edits them
// in the table they come from (RecipientsGrid); a new list can instead be a blank one, whose
// table is created here. Its controls edit the list window's ClientDataSetMaster through
// DataSourceMaster.
//
// Sources are read through ListEditorReads, off the main thread, with the e-mail column not yet
// required. The editor keeps the state of its two source connections (the one string or MySQL
// parameter set in use, and whether it is open); reading connects afresh each time. MySQL
// statements run in the database chosen in the database box, whichever parameter set is in use. A password typed here
// is handed to the SecretStore when the editor is closed with OK (MySQL) or when the connection-string dialog is
// accepted; the row keeps the reference. Main thread only.
class TFormListasCorreoEdit : public TQvDBForm
{
    Q_OBJECT

public:
    explicit TFormListasCorreoEdit(QWidget* owner = nullptr);
    ~TFormListasCorreoEdit() override;

    DataSource* DataSourceMaster;
    QAction* ActionAbrir;

    // The page indexes of cxPageControl1.
    static constexpr int PageCrear = 0;
    static constexpr int PageConfig = 1;
    static constexpr int PageDatos = 2;

    // 1 after a blank list's table was created in this showing, else 0.
    int crearListaTag() const
    {
        return m_crearListaTag;
    }
    // Store references this editor may have left without a row: those of the row when it was
    // shown and those it made. The list window forgets the ones no row keeps.
    QStringList secretCandidates() const
    {
        return m_secretCandidates;
    }
    void clearSecretCandidates()
    {
        m_secretCandidates.clear();
    }
    EditableRecordSetModel* previewModel() const
    {
        return m_previewModel;
    }
    ActionUpdater* actionUpdater() const
    {
        return m_updater;
    }

    // Handlers.
    void FormShow() override;
    void FormCloseQuery(bool& canClose) override;
    void FormClose() override;
    void cxDBComboTipoPropertiesChange();
    void cxButtonConfigurarClick();
    void cxButtonMySQLConnectClick();
    void cxDBTextEditServerPropertiesEditValueChanged();
    void cxDBComboDBPropertiesInitPopup();
    void cxDBComboTablesPropertiesInitPopup();
    void cxDBComboTablesPropertiesEditValueChanged();
    // The column step: the columns of the SQL's result into the e-mail combo and FieldList.
    void cxDBComboEmailPropertiesInitPopup();
    void ActionAbrirExecute();
    void ActionAbrirUpdate();
    // The recipients page became the active page.
    void cxPageControl1Change();
    void cxGrid1DBTableView1DataControllerDataChanged();
    void cxButton1Click();
    void cxButtonCrearListaClick();

    // Runs a handler as an event does: an error is shown and the handler stops there.
    void run(const std::function<void()>& handler);

private:
    static constexpr int ConnectTimeoutSeconds = 15;

    const std::unique_ptr<Ui::TFormListasCorreoEdit> m_ui;
    ActionUpdater* m_updater;
    EditableRecordSetModel* m_previewModel;
    RecipientsGrid* m_grid;
    int m_crearListaTag = 0;
    QStringList m_secretCandidates;

    // The connection of the ADO road: the string in use and whether it was opened.
    QString m_adoString;
    bool m_adoOpen = false;
    // The connection of the MySQL road: the parameter lines in use and whether it was opened.
    QStringList m_myLines;
    bool m_myOpen = false;
    // The password typed into the MySQL box in this showing; it reaches the store on OK.
    QString m_typedPassword;
    bool m_passwordTyped = false;
    // A table name typed into the table box and not yet taken as the table choice.
    bool m_tableTyped = false;
    // The contacts imported for an "MS Outlook" list, and whether they are.
    RecordSet m_contacts;
    bool m_contactsOpen = false;
    // The rows the column step read last (its first row is current), for the e-mail guess.
    RecordSet m_lastSource;
    bool m_lastSourceOpen = false;

    ClientDataSet* record() const;
    bool recordEditable() const;
    QString field(const QString& name) const;
    void setField(const QString& name, const QVariant& value);
    QString kind() const;
    MailListRow listRow() const;
    SourceContext sourceContext(MySqlLines lines = {}) const;
    QString dataFolder() const;
    QString outlookFields() const;

    MailListRow adoRow(const QString& connectionString, const QString& sql) const;
    void openAdo(const QString& connectionString);
    QStringList myLinesFromFields(bool withDatabase) const;
    // The server's databases; connecting with the lines in use is what opening means here.
    QStringList myCatalogs();
    void importContacts();
    void guessEmailField(const RecordSet& rows);
    void setComboItems(QComboBox* combo, const QStringList& items);
    void storeTypedPassword();
    QString structureTypeKey(const QString& shown, bool* known) const;
};
