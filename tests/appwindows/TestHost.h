#pragma once

#include "app/MaintenanceFlows.h"
#include "platform/db/Connection.h"
#include "platform/db/RecordSet.h"

#include <QList>
#include <QString>

// What the main window does for the maintenance flows, over a real data folder: the shared
// connection to its DB.sqlite, the settings row, the upgrade from its Version.sqlite and the show
// handler's "UPDATE MAILINGS SET Start = false".
class TestHost : public MaintenanceHost
{
public:
    explicit TestHost(const QString& folder);

    QString AppDirectory() const override
    {
        return m_folder;
    }
    QWidget* dialogParent() override
    {
        return nullptr;
    }
    Connection& sharedConnection() override
    {
        return m_connection;
    }
    void disconnectDatabase() override;
    void reconnectDatabase(bool upgrade) override;

    RecordSet& QueryConfiguracion()
    {
        return m_queryConfiguracion;
    }

    int disconnects = 0;
    QList<bool> reconnects; // the upgrade flag of each reconnection, in order

private:
    QString m_folder;
    Connection m_connection;
    RecordSet m_queryConfiguracion;
};
