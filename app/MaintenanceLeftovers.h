#pragma once

#include <QString>
#include <QStringList>

// The large files a database maintenance action makes for a while: the compacted copy, the
// staged backup and the database kept during a restore, a backup being written beside its
// target. Each is noted in the data folder before it is made, so that what an action leaves when
// it fails is removed when it ends, and what a crash leaves is removed at the next start.
// Main thread.
class MaintenanceLeftovers
{
public:
    explicit MaintenanceLeftovers(const QString& dataFolder);
    // Removes every path still noted (the action failed or stopped early), then the note.
    ~MaintenanceLeftovers();
    MaintenanceLeftovers(const MaintenanceLeftovers&) = delete;
    MaintenanceLeftovers& operator=(const MaintenanceLeftovers&) = delete;

    // A database file (with its -journal, -wal and -shm) or a staging folder about to be made.
    void note(const QString& path);
    // The path is a result now, or the user was told it is kept: it stays.
    void keep(const QString& path);
    // Removes the path now.
    void remove(const QString& path);

    // For start-up, once the database has opened: removes what the note of an action that never
    // ended names, then the note. Returns the paths removed. Never throws.
    static QStringList cleanUp(const QString& dataFolder);
    static QString notePath(const QString& dataFolder);

private:
    void save() const;

    QString m_folder;
    QStringList m_paths;
};
