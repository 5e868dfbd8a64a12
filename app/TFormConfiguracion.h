#pragma once

#include "framework/TQvDBForm.h"

#include <functional>
#include <memory>

class DataSource;
class RecordSet;

namespace Ui
{
class TFormConfiguracion;
}

// The settings dialog: every control edits a column of the one SETTINGS row in place. Main thread
// only.
class TFormConfiguracion : public TQvDBForm
{
    Q_OBJECT

public:
    using ApplyCulture = std::function<void(const QString& culture)>;

    TFormConfiguracion(QWidget* owner, RecordSet& queryConfiguracion, ApplyCulture applyCulture);
    ~TFormConfiguracion() override;

    // The whole flow of the settings action: the row is edited while the dialog is open; OK posts
    // it and applies its language, any other way out cancels it. A failed post leaves the row in
    // edit mode and its error propagates.
    static void Execute(QWidget* owner, RecordSet& queryConfiguracion, const ApplyCulture& applyCulture);

    // The bounce time shown as the number followed by the translated "0 minutos" pattern. Runs
    // only after a language change, not when the dialog is shown.
    using TQvDBForm::FormShow;
    void FormShow(QObject* sender);
    // The language chosen takes effect at once, before the dialog is confirmed.
    void cxDBComboBoxIdiomaPropertiesChange(QObject* sender);

    DataSource* DataSourceConfiguracion() const
    {
        return m_dataSourceConfiguracion;
    }
    // Shows the row as it is now (after it was put into edit mode or cancelled).
    void showRow();

private:
    const std::unique_ptr<Ui::TFormConfiguracion> m_ui;
    DataSource* m_dataSourceConfiguracion;
    ApplyCulture m_applyCulture;
    bool m_showingRow = false;
    bool m_languageTried = false; // a language was applied from the combo while the dialog is open
};
