/*
 * Implements the maintenance host over a data folder. Disconnect drops the settings record set and
 * closes the connection, and reconnect reopens both and, when asked, applies the pending upgrade
 * rows. Each call is counted so tests can check it.
 */
#include "tests/appwindows/TestHost.h"

#include "app/DatabaseUpgrade.h"

TestHost::TestHost(const QString& folder)
    : m_folder(folder)
{
}

void TestHost::disconnectDatabase()
{
    ++disconnects;
    // The record set is released before its connection closes.
    m_queryConfiguracion = RecordSet();
    m_connection.close();
}

void TestHost::reconnectDatabase(bool upgrade)
{
    reconnects << upgrade;
    m_connection.open(QStringLiteral("Provider=SQLite;Data Source=%1/DB.sqlite").arg(m_folder));
    m_queryConfiguracion = m_connection.openUpdatable(QStringLiteral("SELECT * FROM SETTINGS"));
    if (upgrade) {
        // A settings table without a DBVersion column counts as version 0.
        const int version = m_queryConfiguracion.hasField(QStringLiteral("DBVersion"))
                                ? m_queryConfiguracion.value(QStringLiteral("DBVersion")).toInt()
                                : 0;
        const auto rows = DatabaseUpgrade::pendingRows(m_folder + QStringLiteral("/Version.sqlite"), version);
        // Released while the upgrade rows run and reopened after them, so it reads the upgraded
        // table.
        m_queryConfiguracion = RecordSet();
        for (const DatabaseUpgrade::Row& row : rows) {
            DatabaseUpgrade::applyRow(m_connection, row);
        }
        m_queryConfiguracion = m_connection.openUpdatable(QStringLiteral("SELECT * FROM SETTINGS"));
    }
    m_connection.execute(QStringLiteral("UPDATE MAILINGS SET Start = false"));
}
