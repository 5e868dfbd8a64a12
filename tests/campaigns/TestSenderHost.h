#pragma once

#include "campaigns/SenderHost.h"
#include "platform/db/Connection.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <atomic>
#include <functional>
#include <memory>

class QThread;
class SendControl;

// The main window's side of the sending threads, headless: keeps a copy of every campaign's row
// state ("the grid") and of the settings row, records the threads' events, holds their pause and
// stop flags, keeps what a failed write left for the campaign's next start, and counts the
// running senders. Main thread.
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
    void SenderFinished(int campaignId, const PendingWrites& unwritten) override;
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
    void setStopAll(bool on);
    // The user's pause of a campaign's grid row.
    void pause(int campaignId);
    // Takes the campaign's row out of the grid (a search narrowed it): its thread is told to pause.
    void removeRow(int campaignId);
    // What a failed write of the campaign's last run left, for its next start.
    PendingWrites unwritten(int campaignId) const
    {
        return m_unwritten.value(campaignId);
    }
    // Events of one type, in the order they came.
    QList<Event> eventsOf(const QString& type) const;
    bool hasRow(int campaignId) const
    {
        return m_rows.contains(campaignId);
    }
    CampaignProgress row(int campaignId) const
    {
        return m_rows.value(campaignId);
    }

    // Starts a campaign as the Start action does: the campaign is listed in the grid, its thread
    // starts (the set-up runs there) and is counted.
    QThread* start(const SenderContext& context, int campaignId);
    // Processes events until every started thread has ended and been freed; false on time-out.
    bool waitForAll(int timeoutMs = 120000);

    // Runs on every event before it is handled.
    std::function<void(const Event&)> onEvent;
    // Runs in the sending thread after each of its steps (a recipient committed, a change of
    // state), before its next pause check; set before start.
    std::function<void(const CampaignProgress&)> onProgress;
    // Runs fn in this object's thread and waits for it: for onProgress, to act on the host at an
    // exact step of a run.
    void inHostThread(const std::function<void()>& fn);
    QList<Event> events;
    int finishedCalls = 0;
    qint64 handlerNanoseconds = 0; // time spent handling events, for the benchmark
    QList<int> runningHistory;

private:
    Connection m_db;
    RecordSet m_settings; // the main window's settings row, read at start and after the settings dialog
    QHash<int, CampaignProgress> m_rows;
    std::shared_ptr<std::atomic<bool>> m_stopAll = std::make_shared<std::atomic<bool>>(false);
    QHash<int, std::shared_ptr<SendControl>> m_controls;
    QHash<int, PendingWrites> m_unwritten;
    int m_runningSenders = 0;
    QList<QPointer<QThread>> m_threads;
};
