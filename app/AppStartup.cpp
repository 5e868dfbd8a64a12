#include "app/AppStartup.h"

#include "app/CorvaneApplication.h"
#include "app/DatabaseUpgrade.h"
#include "app/MaintenanceLeftovers.h"
#include "framework/Culture.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/text/TextTable.h"
#include "platform/ui/MessageDialog.h"

#include <QDir>
#include <QFileInfo>

AppStartup::Result AppStartup::run(Connection& connection, const QString& workingFolder)
{
    Result result;
    result.workingFolder = workingFolder;
    // No length limit applies to the working folder here.
    const QString configPath = QDir(workingFolder).filePath(QStringLiteral("cfg.ini"));
    QString configError;
    readConfiguration(result, configPath, configError);
    if (!openDatabase(connection, result, configPath, configError)) {
        return result;
    }
    result.databaseOpen = true;
    result.queryConfiguracion = openConfiguracion(connection);
    upgradeDatabase(connection, result.queryConfiguracion, versionPath(workingFolder));
    // Only now that the database opened: a restore cut short kept the database it replaced.
    MaintenanceLeftovers::cleanUp(result.appDirectory);
    applyLanguage(result);
    return result;
}

void AppStartup::readConfiguration(Result& result, const QString& configPath, QString& configError)
{
    result.appDirectory = result.workingFolder;
    result.configFile = std::make_unique<IniFile>();
    if (!QFileInfo::exists(configPath)) {
        return;
    }
    QString error;
    if (!result.configFile->load(configPath, &error)) {
        // Unreadable: start as without a file; opening the database then fails with the reason.
        configError = QStringLiteral("cfg.ini: %1").arg(error);
        return;
    }
    result.appDirectory = result.configFile->readString(QStringLiteral("Directory"), QStringLiteral("Path"));
    if (!result.appDirectory.isEmpty()) {
        return;
    }
    // First start: the working folder becomes the data folder, written back at once.
    result.appDirectory = result.workingFolder;
    result.firstStart = true;
    result.configFile->writeString(QStringLiteral("Directory"), QStringLiteral("Path"), result.appDirectory);
    if (!result.configFile->save(configPath, &error)) {
        throw DbError(QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(configPath), error));
    }
}

bool AppStartup::openDatabase(Connection& connection,
                              Result& result,
                              const QString& configPath,
                              const QString& configError)
{
    try {
        connection.close();
        if (!configError.isEmpty()) {
            throw DbError(configError);
        }
        QString connectionString =
            result.configFile->readString(QStringLiteral("Server"), QStringLiteral("ConnectionString"));
        if (connectionString.trimmed().isEmpty()) {
            throw DbError(::Translate(QStringLiteral("Falta la cadena de conexión de la base de datos en cfg.ini:")) +
                          QLatin1Char(' ') + QDir::toNativeSeparators(configPath));
        }
        connectionString.replace(QStringLiteral("DB.sqlite"), result.appDirectory + QStringLiteral("/DB.sqlite"));
        result.dataFolderLock = lockDataFolder(result.appDirectory);
        connection.open(connectionString);
        return true;
    } catch (...) {
        CorvaneApplication::showException(std::current_exception());
        CorvaneApplication::requestTerminate();
        return false;
    }
}

std::unique_ptr<QLockFile> AppStartup::lockDataFolder(const QString& folder)
{
    // SQLite's locks cannot keep two programs apart: they belong to the process, and closing any
    // other descriptor of DB.sqlite (a file dialog's probe) drops them all. A second program
    // then believes it is alone and, when it ends, deletes the first one's -wal and -shm files
    // with the changes not yet written back.
    if (!QFileInfo(folder).isDir()) {
        return nullptr; // nothing to guard: opening the database says what is missing
    }
    const QString path = QDir(folder).filePath(QStringLiteral("corvane.lock"));
    auto lock = std::make_unique<QLockFile>(path);
    // Taken over only when its program is gone, however long a program has held it.
    lock->setStaleLockTime(0);
    if (lock->tryLock(0)) {
        return lock;
    }
    if (lock->error() == QLockFile::LockFailedError) {
        throw DbError(::Translate(QStringLiteral("Corvane ya está abierto con la carpeta de datos %1. "
                                                 "Ciérrelo antes de abrirlo otra vez."))
                          .arg(QDir::toNativeSeparators(folder)));
    }
    throw DbError(::Translate(QStringLiteral("No se puede crear el archivo de bloqueo %1. "
                                             "Compruebe que la carpeta de datos admite escritura."))
                      .arg(QDir::toNativeSeparators(path)));
}

RecordSet AppStartup::openConfiguracion(Connection& connection)
{
    return connection.openUpdatable(QStringLiteral("SELECT * FROM SETTINGS"));
}

QString AppStartup::versionPath(const QString& workingFolder)
{
    return QDir(workingFolder).filePath(QStringLiteral("Version.sqlite"));
}

void AppStartup::upgradeDatabase(Connection& connection, RecordSet& queryConfiguracion, const QString& versionPath)
{
    const qint64 version = queryConfiguracion.hasField(QStringLiteral("DBVersion"))
                               ? queryConfiguracion.value(QStringLiteral("DBVersion")).toLongLong()
                               : 0;
    const QList<DatabaseUpgrade::Row> rows = DatabaseUpgrade::pendingRows(versionPath, version);
    if (rows.isEmpty()) {
        return;
    }
    queryConfiguracion = RecordSet();
    try {
        for (const DatabaseUpgrade::Row& row : rows) {
            DatabaseUpgrade::applyRow(connection, row);
        }
    } catch (...) {
        queryConfiguracion = openConfiguracion(connection);
        throw;
    }
    queryConfiguracion = openConfiguracion(connection);
}

QStringList AppStartup::languages()
{
    QStringList names = TextTable::instance().columns();
    names.removeAll(QStringLiteral("Native"));
    return names;
}

bool AppStartup::isLanguage(const QString& name)
{
    const TextTable& table = TextTable::instance();
    return !table.isLoaded() || table.columns().contains(Culture::canonicalName(name));
}

void AppStartup::applyLanguage(Result& result)
{
    const QString spanish = QStringLiteral("Español");
    RecordSet& settings = result.queryConfiguracion;
    if (result.firstStart) {
        // Only the first start takes the language of cfg.ini into the settings row.
        QString culture = result.configFile->readString(QStringLiteral("Server"), QStringLiteral("Idiom"), spanish);
        if (!culture.isEmpty() && !isLanguage(culture)) {
            // Every text would fail to translate: start in Spanish, the language this message is in.
            MessageDialog::messageDlg(QStringLiteral("cfg.ini, [Server] Idiom: el idioma \"%1\" no existe. "
                                                     "Idiomas disponibles: %2. Se usa Español.")
                                          .arg(culture, languages().join(QStringLiteral(", "))),
                                      DialogType::Warning,
                                      ButtonOk);
            culture = spanish;
        }
        settings.edit();
        settings.setValue(QStringLiteral("Culture"), culture);
        Culture::apply(culture.isEmpty() ? spanish : culture, nullptr);
        settings.post();
    } else {
        // A row edited by hand may name a language there is none of: Spanish, the row left alone.
        const QString culture = settings.text(QStringLiteral("Culture"));
        Culture::apply(culture.isEmpty() || !isLanguage(culture) ? spanish : culture, nullptr);
    }
}
