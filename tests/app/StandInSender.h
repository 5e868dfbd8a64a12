#pragma once

#include "campaigns/SenderHost.h"

#include <QList>
#include <QSemaphore>
#include <QThread>
#include <memory>

// A sending thread that reaches its host exactly as the real one does (its own ledger writes the
// log rows and run state, its events are posted, pause and stop come through its control) but
// sends nothing: the set-up, two status lines, then per "recipient" one MailSend line and a grid
// report, and at the end the closing lines and the end call. With recipients < 0 it goes on until
// it is told to pause or stop.
struct StandInOptions
{
    int recipients = -1;
    // Passed before every pause check when set, so a test can hold the thread between two checks.
    std::shared_ptr<QSemaphore> gate;
    // Passed before the set-up ends when set: the set-up is "opening the list" until then, or until
    // it is cancelled by a pause or stop.
    std::shared_ptr<QSemaphore> setUpGate;
    // The set-up fails with this error.
    QString setUpError;
    // The first recipient's write fails with this error: the run ends paused, unwritten.
    QString writeError;
    // The context of every start, as the window made it.
    std::shared_ptr<QList<SenderContext>> contexts = std::make_shared<QList<SenderContext>>();
};

class StandInSender : public QThread
{
    Q_OBJECT

public:
    using Options = StandInOptions;

    StandInSender(SenderHost& host, const SenderContext& context, int campaignId, Options options);

    // Makes one thread per start (freed when it ends) and records the campaign ids asked for.
    static SenderFactory factory(std::shared_ptr<QList<int>> started, Options options);

protected:
    void run() override;

private:
    SenderHost& m_host;
    SenderContext m_context;
    Options m_options;
    CampaignProgress m_progress;

    bool setUp();
    void post(const QString& text, const QString& type, bool error = false);
    void finish(const PendingWrites& unwritten);
};
