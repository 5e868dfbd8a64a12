#pragma once

#include "campaigns/SenderHost.h"
#include "platform/db/Connection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <functional>

class QThread;

// The main window's side of the sending threads, headless: stores each event as a MAILINGS_LOG
// row through its own connection unless SETTINGS.DisableLog, keeps a copy of every campaign's
// row state ("the grid") and of the settings row, answers the pause checks and counts the running senders. Main thread.
class TestSenderHost : public QObject, public SenderHost
{
    Q_OBJECT
public:
    struct Event
    {
        CampaignProgress campaign;
        QString logText;
        QString logType;
        bool error = false;
    };

    explicit TestSenderHost(const QString& connectionString);
    ~TestSenderHost() override;

    void HandleSenderEvent(const CampaignProgress& campaign,
                           const QString& logText,
                           const QString& logType,
                           bool error) override;
    int QueryPauseState(int campaignId) override;
    void SenderFinished() override;
    QObject* hostObject() override
    {
        return this;
    }

    // Reads the settings row again, as the settings dialog leaves it (DisableLog).
    void reloadSettings();
    void SetRunningSenders(int n);
    int runningSenders() const
    {
        return m_runningSenders;
    }
    void setStopAll(bool on)
    {
        m_stopAll = on;
    }
    // The user's pause of a campaign's grid row.
    void pause(int campaignId);
    // Takes the campaign's row out of the grid (a search narrowed it): its thread is told to pause.
    void removeRow(int campaignId);
    bool hasRow(int campaignId) const
    {
        return m_rows.contains(campaignId);
    }
    CampaignProgress row(int campaignId) const
    {
        return m_rows.value(campaignId);
    }

    // Starts a campaign as the Start action does: the campaign is listed in the grid, the set-up
    // runs here (errors thrown to the caller), then the thread is counted.
    QThread* start(const SenderContext& context, int campaignId);
    // Processes events until every started thread has ended and been freed; false on time-out.
    bool waitForAll(int timeoutMs = 120000);

    // Runs on every event before it is handled; may throw, as a failing database insert would.
    std::function<void(const Event&)> onEvent;
    QList<Event> events;
    int pauseChecks = 0;
    int finishedCalls = 0;
    qint64 handlerNanoseconds = 0; // time spent handling events, for the benchmark
    QList<int> runningHistory;

private:
    Connection m_db;
    RecordSet m_settings; // the main window's settings row, read at start and after the settings dialog
    QHash<int, CampaignProgress> m_rows;
    bool m_stopAll = false;
    int m_runningSenders = 0;
    QList<QPointer<QThread>> m_threads;
};
