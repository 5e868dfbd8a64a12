#pragma once

#include "app/IniFile.h"
#include "platform/db/RecordSet.h"

#include <QLockFile>
#include <QString>
#include <QStringList>
#include <memory>

class Connection;

// What the program reads and opens before its main window exists: cfg.ini in the working folder,
// the shared connection to DB.sqlite in the data folder, the settings row, the pending upgrade
// rows of Version.sqlite, and the interface language. Main thread.
class AppStartup
{
public:
    struct Result
    {
        QString workingFolder; // where cfg.ini and Version.sqlite were read
        QString appDirectory;  // the data folder (Directory/Path of cfg.ini)
        std::unique_ptr<IniFile> configFile;
        RecordSet queryConfiguracion; // the settings row, open on the shared connection
        bool firstStart = false;      // cfg.ini had no Path, which was then written back
        bool databaseOpen = false;
        // Held for as long as the program works on the data folder: one program per folder.
        std::unique_ptr<QLockFile> dataFolderLock;
    };

    // Runs every step. When the data folder is held by another running program, or the database
    // cannot be opened, the error is shown in the application's
    // error box, the application is asked to end and databaseOpen stays false: nothing later runs.
    // Other failures (cfg.ini cannot be written back, Version.sqlite unreadable, an upgrade
    // statement refused) throw.
    static Result run(Connection& connection, const QString& workingFolder);

    // "SELECT * FROM SETTINGS", written back row by row.
    static RecordSet openConfiguracion(Connection& connection);
    // Runs the rows of the upgrade file newer than SETTINGS.DBVersion, each in its own transaction.
    // The settings row is closed while they run (they may change SETTINGS) and opened again after.
    static void upgradeDatabase(Connection& connection, RecordSet& queryConfiguracion, const QString& versionPath);
    static QString versionPath(const QString& workingFolder);
    // Locks the data folder (its file corvane.lock) or throws DbError naming it; null when the
    // folder does not exist. A lock whose program has ended, killed or crashed, is taken over.
    static std::unique_ptr<QLockFile> lockDataFolder(const QString& folder);
    // The languages of the text table (its columns but Native).
    static QStringList languages();
    // Whether the text table has a column for the language ("中文" and "日本語" as the dialog names them).
    static bool isLanguage(const QString& name);

private:
    static void readConfiguration(Result& result, const QString& configPath, QString& configError);
    static bool
    openDatabase(Connection& connection, Result& result, const QString& configPath, const QString& configError);
    static void applyLanguage(Result& result);
};
