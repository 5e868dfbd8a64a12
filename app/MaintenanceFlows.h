#pragma once

#include <QString>
#include <functional>

class Connection;
class QWidget;

// What the database maintenance flows need of the main window.
class MaintenanceHost
{
public:
    virtual ~MaintenanceHost() = default;
    virtual QString AppDirectory() const = 0;
    virtual QWidget* dialogParent() = 0;
    virtual Connection& sharedConnection() = 0;
    // Closes the shared connection and everything open on it.
    virtual void disconnectDatabase() = 0;
    // Opens it again, reopens QueryConfiguracion, runs UpgradeDatabase when upgrade is true, then
    // FormShow.
    virtual void reconnectDatabase(bool upgrade) = 0;
};

// The large files the flows make for a while are noted with MaintenanceLeftovers: removed when a
// flow fails, and at the next start when the program died in the middle of one.

// "Compactar y reparar la base de datos": a compacted copy (temp.sqlite, kept until the next
// compaction; removed when the compaction fails) replaces the content of DB.sqlite.
void ActionOptimizarDBFlow(MaintenanceHost& host);
// "Crear copia de seguridad": DB.sqlite copied to a file the user names, the connection open.
void ActionCrearCopiaFlow(MaintenanceHost& host);
// "Restaurar copia de seguridad": a backup the user names replaces DB.sqlite, which is kept as
// DB.sqlite.bak until the restored database has opened and been upgraded.
void ActionRestaurarCopiaFlow(MaintenanceHost& host);

// For tests: called with a name at the points where the flows have files of their own on disk
// ("compaction:compacted", "backup:writing", "restore:staged", "restore:kept", "restore:replaced").
void setMaintenanceCheckpoint(std::function<void(const QString& point)> checkpoint);
