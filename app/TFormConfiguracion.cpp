#include "app/TFormConfiguracion.h"

#include "framework/DataSource.h"
#include "platform/db/ClientDataSet.h"
#include "platform/text/TextTable.h"
#include "platform/db/RecordSet.h"
#include "platform/ui/MessageDialog.h"
#include "ui_TFormConfiguracion.h"

#include <QRegularExpression>
#include <climits>

TFormConfiguracion::TFormConfiguracion(QWidget* owner, RecordSet& queryConfiguracion, ApplyCulture applyCulture)
    : TQvDBForm(owner)
    , m_ui(std::make_unique<Ui::TFormConfiguracion>())
    , m_dataSourceConfiguracion(new DataSource(this))
    , m_applyCulture(std::move(applyCulture))
{
    m_ui->setupUi(this);
    setFixedSize(702, 320);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    m_ui->cxDBBounceTime->setRange(INT_MIN, INT_MAX);

    m_dataSourceConfiguracion->setObjectName(QStringLiteral("DataSourceConfiguracion"));
    m_showingRow = true;
    m_dataSourceConfiguracion->setRecordSet(&queryConfiguracion);
    m_dataSourceConfiguracion->bind(m_ui->cxDBComboBoxIdioma, QStringLiteral("Culture"));
    m_dataSourceConfiguracion->bind(m_ui->cxDBBounceTime, QStringLiteral("CheckBounceTime"));
    m_dataSourceConfiguracion->bind(m_ui->cxDBTextEdit1, QStringLiteral("SubscribeText"));
    m_dataSourceConfiguracion->bind(m_ui->cxDBTextEdit2, QStringLiteral("UnSubscribeText"));
    m_dataSourceConfiguracion->bind(m_ui->cxDBMemo1, QStringLiteral("OutlookFields"));
    m_dataSourceConfiguracion->bind(m_ui->cxDBCheckBox1, QStringLiteral("DisableLog"));
    m_dataSourceConfiguracion->bind(m_ui->cxDBTextEdit3, QStringLiteral("CC"));
    m_dataSourceConfiguracion->bind(m_ui->cxDBTextEdit4, QStringLiteral("BCC"));
    m_showingRow = false;

    connect(m_ui->cxDBComboBoxIdioma, &QComboBox::currentIndexChanged, this, [this] {
        if (!m_showingRow) {
            cxDBComboBoxIdiomaPropertiesChange(m_ui->cxDBComboBoxIdioma);
        }
    });
    connect(m_ui->ButtonAceptar, &QPushButton::clicked, this, [this] { setModalResult(mrOk); });
    connect(m_ui->ButtonCancelar, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    translateTexts();
}

TFormConfiguracion::~TFormConfiguracion() = default;

void TFormConfiguracion::showRow()
{
    m_showingRow = true;
    m_dataSourceConfiguracion->refreshControls();
    m_showingRow = false;
}

void TFormConfiguracion::FormShow(QObject* sender)
{
    Q_UNUSED(sender);
    // A display pattern: the digit placeholders stand for the number, the rest is shown around it.
    static const QRegularExpression digits(QStringLiteral("[0#][0#,.]*"));
    const QString pattern = Translate(QStringLiteral("0 minutos"));
    const QRegularExpressionMatch match = digits.match(pattern);
    if (!match.hasMatch()) {
        m_ui->cxDBBounceTime->setPrefix({});
        m_ui->cxDBBounceTime->setSuffix(pattern);
        return;
    }
    m_ui->cxDBBounceTime->setPrefix(pattern.left(match.capturedStart()));
    m_ui->cxDBBounceTime->setSuffix(pattern.mid(match.capturedEnd()));
}

void TFormConfiguracion::cxDBComboBoxIdiomaPropertiesChange(QObject* sender)
{
    if (m_applyCulture) {
        m_applyCulture(m_ui->cxDBComboBoxIdioma->currentText());
    }
    FormShow(sender);
}

void TFormConfiguracion::Execute(QWidget* owner, RecordSet& queryConfiguracion, const ApplyCulture& applyCulture)
{
    TFormConfiguracion dialog(owner, queryConfiguracion, applyCulture);
    queryConfiguracion.edit();
    dialog.showRow();
    if (dialog.ShowModal() == mrOk) {
        dialog.DataSourceConfiguracion()->updateRecord();
        queryConfiguracion.post();
        if (applyCulture) {
            applyCulture(queryConfiguracion.text(QStringLiteral("Culture")));
        }
    } else {
        queryConfiguracion.cancel();
    }
}
