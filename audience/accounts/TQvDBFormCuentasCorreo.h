#pragma once

#include "framework/TQvDBForm.h"

#include <QSet>
#include <QString>
#include <memory>

class ClientDataSet;
class DataSource;
class QLineEdit;

namespace Ui
{
class TQvDBFormCuentasCorreo;
}

// The record editor of one mail account, shown modally by the accounts window on its
// ClientDataSetMaster (bound through DataSourceMaster): presets by e-mail address, the incoming
// login copied into the SMTP login, the IMAP folder fields for IMAP accounts, the Exchange sent
// folder, and the account test against the account's servers.
//
// Passwords: the two password edits show no password and no reference, only whether one is kept.
// A password typed into one goes to the secrets store and the column receives its reference; the
// secrets that no ACCOUNTS row refers to any more are forgotten when the editor is cancelled and
// after the accounts window has saved (releaseUnusedSecrets). Main thread only.
class TQvDBFormCuentasCorreo : public TQvDBForm
{
    Q_OBJECT

public:
    explicit TQvDBFormCuentasCorreo(QWidget* owner = nullptr);
    ~TQvDBFormCuentasCorreo() override;

    DataSource* DataSourceMaster() const
    {
        return m_dataSourceMaster;
    }

    // What the password edits show while a password is kept.
    static QString keptPasswordMask();

    void FormShow() override;
    void FormClose() override;
    // Handlers bound to the controls.
    virtual void edtEMailPropertiesValidate();
    virtual void edtPOP3UserPropertiesValidate();
    virtual void edtPOP3PasswordPropertiesValidate();
    virtual void edtSMTPPasswordPropertiesValidate();
    virtual void cxDBComboTipoPropertiesChange();
    virtual void cxDBComboTipoPropertiesEditValueChanged();
    virtual void cxButtonTestClick();

    // Forgets the secrets this editor stored or showed that no ACCOUNTS row refers to any more.
    void releaseUnusedSecrets();

public slots:
    void done(int result) override;

private:
    const std::unique_ptr<Ui::TQvDBFormCuentasCorreo> m_ui;
    DataSource* m_dataSourceMaster;
    QSet<QString> m_touchedSecrets;

    ClientDataSet* record() const;
    bool recordEditable() const;
    // Sets a column of the record being edited (into edit state first, as typing would).
    void setColumn(const QString& column, const QVariant& value);
    QString columnText(const QString& column) const;
    // The incoming port follows the kind of account and its encryption while it holds one of
    // the usual ports (or none); a port the user typed stays.
    void proposeIncomingPort();
    // A validated edit: runs the handler when the user changed the text since the last time.
    void onValidate(QLineEdit* edit, void (TQvDBFormCuentasCorreo::*handler)());
    // Stores a typed password and puts its reference into the column; the reference.
    QString storePassword(const QString& column, const QString& password);
    void showPasswordState();
    void flushPasswords();
};
