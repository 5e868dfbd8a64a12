#pragma once

#include "campaigns/CampaignProgress.h"
#include "campaigns/PendingWrites.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <atomic>
#include <memory>

class QThread;
class SendControl;

// The sending threads the main window has started, by campaign: each one's control (its pause
// request and published state, the stop request of all), which of them are still in their
// set-up, and what a failed write left for a campaign's next start. Main thread.
class SenderRuns
{
public:
    SenderRuns();
    ~SenderRuns();

    // A control for a new run of the campaign; the run counts as being set up.
    std::shared_ptr<SendControl> begin(int campaignId);
    void setThread(int campaignId, QThread* thread);
    // Whether the campaign's thread has been started and has not ended.
    bool running(int campaignId) const;
    void end(int campaignId);

    void requestPause(int campaignId);
    void setStopAll(bool on);

    void setUpDone(int campaignId);
    QList<int> settingUp() const;

    // The published state of every run that changed since it was last taken.
    QList<CampaignProgress> takeChanged();

    void keepUnwritten(int campaignId, const PendingWrites& writes);
    PendingWrites takeUnwritten(int campaignId);
    QList<int> withUnwritten() const;

private:
    std::shared_ptr<std::atomic<bool>> m_stopAll;
    QHash<int, QPointer<QThread>> m_threads;
    QHash<int, std::shared_ptr<SendControl>> m_controls;
    QHash<int, CampaignProgress> m_taken;
    QSet<int> m_settingUp;
    QHash<int, PendingWrites> m_unwritten;
};
