#pragma once

#include "platform/db/RecordSet.h"

#include <QObject>

#include <memory>

class Connection;

// The one data module: the shared connection to the program's database, the always-empty log
// cursor used to append log rows, and the translation lookup. Main thread only.
class TDataModuleMain : public QObject
{
    Q_OBJECT
public:
    // Loads the translation table from beside the program (or from idiomaPath); throws DbError.
    explicit TDataModuleMain(QObject* owner = nullptr, const QString& idiomaPath = {});
    // With the translation table read already (by the start-up, in a thread of its own).
    struct TextsRead
    {
    };
    explicit TDataModuleMain(TextsRead, QObject* owner = nullptr);
    ~TDataModuleMain() override;

    Connection& connection()
    {
        return *m_connection;
    }
    // Opened by the main window's show handler, on the shared connection.
    RecordSet& QLog()
    {
        return m_qlog;
    }
    void openQLog();

    QString Translate(const QString& text) const;

private:
    std::unique_ptr<Connection> m_connection;
    RecordSet m_qlog;
};

extern TDataModuleMain* DataModuleMain;
