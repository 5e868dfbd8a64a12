#pragma once

#include "campaigns/CampaignProgress.h"

#include <QMutex>
#include <QWaitCondition>
#include <atomic>
#include <functional>
#include <memory>

// What a sending thread and the main window share while a campaign runs: the requests to pause
// this campaign or to stop every sender, read by the thread at its pause checks, and the run state
// the thread last reached, read by the window when it redraws. Any thread.
class SendControl
{
public:
    // stopAll is the host's one flag for every sender.
    SendControl(int campaignId, std::shared_ptr<std::atomic<bool>> stopAll);

    int campaignId() const
    {
        return m_campaignId;
    }

    // The user's pause of this campaign (or its grid row is gone): the thread ends at its next check.
    void requestPause();
    // Wakes the thread from a wait so that it checks again (after a pause or stop request).
    void wake();

    // The pause check: 0 go on, -1 stop all, the campaign id when the campaign is to pause.
    int CheckPause() const;
    // Sleeps up to ms, or until a pause or stop is requested; false when one was.
    bool waitFor(int ms);

    // The thread's state after each step (a recipient committed, a change of state).
    void publish(const CampaignProgress& progress);
    CampaignProgress progress() const;
    // Called in the sending thread after each publish; for tests that act at an exact step.
    void setObserver(std::function<void(const CampaignProgress&)> observer);

private:
    const int m_campaignId;
    const std::shared_ptr<std::atomic<bool>> m_stopAll;
    std::atomic<bool> m_pause{false};
    mutable QMutex m_mutex;
    QWaitCondition m_woken;
    CampaignProgress m_progress;
    std::function<void(const CampaignProgress&)> m_observer;
};
