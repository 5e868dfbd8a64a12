#include "app/TQvDBFormListMailings.h"

#include "app/CorvaneApplication.h"
#include "app/DatabaseUpgrade.h"
#include "app/TDataModuleMain.h"
#include "framework/Culture.h"
#include "framework/TextTable.h"
#include "framework/TranslateComponents.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/BusyCursor.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QStatusBar>
#include <QTimer>

#include <climits>

TQvDBFormListMailings* QvDBFormListMailings = nullptr;

TQvDBFormListMailings::TQvDBFormListMailings(QWidget* owner)
    : QMainWindow(owner)
    , m_timerBounce(new QTimer(this))
{
    setObjectName(QStringLiteral("QvDBFormListMailings"));
    setWindowTitle(QStringLiteral("Corvane"));
    resize(1100, 700);
    m_timerBounce->setObjectName(QStringLiteral("TimerBounce"));
    m_timerBounce->setInterval(10000);
    buildStatusBar();
    // Long operations show the hourglass; whenever the application is idle again it goes.
    auto* idle = new ActionUpdater(this);
    idle->addIdleHandler([] { ApplicationEvents1Idle(); });
    // Built with no language chosen yet: the texts pass through the "Español" column first.
    ::TranslateComponents(this, false);

    ProductName = QStringLiteral("Corvane");
    VersionText = QStringLiteral("2016 vol 1");
    m_statusPanels.at(2)->setText(ProductName + QLatin1Char(' ') + VersionText);
    MasterTable = QStringLiteral("MAILINGS");
    KeyField = QStringLiteral("ID_MAILINGS");
    FirstKey = QStringLiteral("1");

    // The working folder holds cfg.ini and Version.sqlite; no length limit applies to it.
    const QString configPath = QDir::current().filePath(QStringLiteral("cfg.ini"));
    QString configError;
    const bool firstStart = readConfiguration(configPath, configError);
    if (!openDatabase(configPath, configError)) {
        return;
    }

    openConfiguracion();
    UpgradeDatabase();

    if (firstStart) {
        const QString culture = m_configFile->readString(QStringLiteral("Server"), QStringLiteral("Idiom"), QStringLiteral("Español"));
        m_queryConfiguracion.edit();
        m_queryConfiguracion.setValue(QStringLiteral("Culture"), culture);
        ApplyCulture(culture.isEmpty() ? QStringLiteral("Español") : culture);
        m_queryConfiguracion.post();
    } else {
        const QString culture = m_queryConfiguracion.text(QStringLiteral("Culture"));
        ApplyCulture(culture.isEmpty() ? QStringLiteral("Español") : culture);
    }

    SetRunningSenders(0);
    StopAll = true;
    TranslateComponents(this, true);
}

bool TQvDBFormListMailings::readConfiguration(const QString& configPath, QString& configError)
{
    AppDirectory = QDir::currentPath();
    m_configFile = std::make_unique<IniFile>();
    if (!QFileInfo::exists(configPath)) {
        return false;
    }
    QString error;
    if (!m_configFile->load(configPath, &error)) {
        // Unreadable: start as without a file; opening the database then fails with the reason.
        configError = QStringLiteral("cfg.ini: %1").arg(error);
        return false;
    }
    AppDirectory = m_configFile->readString(QStringLiteral("Directory"), QStringLiteral("Path"));
    if (!AppDirectory.isEmpty()) {
        return false;
    }
    // First start: the working folder becomes the data folder, written back at once.
    AppDirectory = QDir::currentPath();
    m_configFile->writeString(QStringLiteral("Directory"), QStringLiteral("Path"), AppDirectory);
    if (!m_configFile->saveUtf8(configPath, &error)) {
        throw DbError(QStringLiteral("cfg.ini: %1").arg(error));
    }
    return true;
}

bool TQvDBFormListMailings::openDatabase(const QString& configPath, const QString& configError)
{
    try {
        DataModuleMain->connection().close();
        if (!configError.isEmpty()) {
            throw DbError(configError);
        }
        QString connectionString = m_configFile->readString(QStringLiteral("Server"), QStringLiteral("ConnectionString"));
        if (connectionString.trimmed().isEmpty()) {
            throw DbError(::Translate(QStringLiteral("Falta la cadena de conexión de la base de datos en cfg.ini:")) +
                          QLatin1Char(' ') + QDir::toNativeSeparators(configPath));
        }
        connectionString.replace(QStringLiteral("DB.sqlite"), AppDirectory + QStringLiteral("/DB.sqlite"));
        DataModuleMain->connection().open(connectionString);
        return true;
    } catch (...) {
        CorvaneApplication::showException(std::current_exception());
        CorvaneApplication::requestTerminate();
        return false;
    }
}

TQvDBFormListMailings::~TQvDBFormListMailings()
{
    if (QvDBFormListMailings == this) {
        QvDBFormListMailings = nullptr;
    }
}

void TQvDBFormListMailings::buildStatusBar()
{
    auto* bar = new QStatusBar(this);
    bar->setObjectName(QStringLiteral("dxRibbonStatusBarMain"));
    setStatusBar(bar);
    // Four panels: text, a container, text, text.
    const int widths[] = {300, 103, 250, 100};
    for (int i = 0; i < 4; ++i) {
        auto* panel = new QLabel(bar);
        panel->setObjectName(QStringLiteral("statusPanel%1").arg(i));
        panel->setMinimumWidth(widths[i]);
        bar->addWidget(panel, i == 0 ? 1 : 0);
        m_statusPanels << panel;
    }
}

void TQvDBFormListMailings::openConfiguracion()
{
    m_queryConfiguracion = DataModuleMain->connection().openUpdatable(QStringLiteral("SELECT * FROM SETTINGS"));
}

QString TQvDBFormListMailings::CultureName() const
{
    return TextTable::instance().cultureName();
}

void TQvDBFormListMailings::UpgradeDatabase()
{
    const int version = m_queryConfiguracion.hasField(QStringLiteral("DBVersion"))
                            ? m_queryConfiguracion.value(QStringLiteral("DBVersion")).toInt()
                            : 0;
    const QList<DatabaseUpgrade::Row> rows =
        DatabaseUpgrade::pendingRows(QDir::current().filePath(QStringLiteral("Version.sqlite")), version);
    if (rows.isEmpty()) {
        return;
    }
    m_queryConfiguracion = RecordSet(); // upgrade statements may change SETTINGS
    try {
        for (const DatabaseUpgrade::Row& row : rows) {
            DatabaseUpgrade::applyRow(DataModuleMain->connection(), row);
        }
    } catch (...) {
        openConfiguracion();
        throw;
    }
    openConfiguracion();
}

void TQvDBFormListMailings::FormShow()
{
    if (!DataModuleMain->connection().isOpen()) {
        return; // start-up failed; the program is ending
    }
    if (m_queryConfiguracion.fieldCount() == 0) {
        openConfiguracion();
    }
    const qint64 minutes = m_queryConfiguracion.value(QStringLiteral("CheckBounceTime")).toLongLong();
    if (minutes > 0) {
        // Long intervals are held at the longest a timer takes instead of wrapping around.
        m_timerBounce->setInterval(static_cast<int>(qMin<qint64>(minutes * 60000, INT_MAX)));
        m_timerBounce->start();
    }
    DataModuleMain->connection().execute(QStringLiteral("UPDATE MAILINGS SET Start = false"));
    DataModuleMain->openQLog();
}

void TQvDBFormListMailings::ApplyCulture(const QString& name)
{
    Culture::apply(name, this);
}

void TQvDBFormListMailings::TranslateComponents(QObject* control, bool flag)
{
    ::TranslateComponents(control, flag);
}

void TQvDBFormListMailings::SetRunningSenders(int value)
{
    RunningSenders = qMax(0, value);
    QCoreApplication::processEvents();
}

void TQvDBFormListMailings::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        FormShow();
    }
}

void TQvDBFormListMailings::closeEvent(QCloseEvent* event)
{
    FormClose();
    QMainWindow::closeEvent(event);
}

void TQvDBFormListMailings::ApplicationEvents1Idle()
{
    BusyCursor::setBusy(false);
}

void TQvDBFormListMailings::FormClose()
{
    m_configFile.reset();
    EditForm = nullptr;
}
