/*
 * A test host that plays the main window for sending threads. start gives each campaign a
 * SendControl sharing one stop-all flag, marks its grid row as started and passes on any writes a
 * previous run left pending. The host records every event the senders report and keeps the grid
 * rows in step with them. It counts finished calls and running senders, and waitForAll runs an
 * event loop until every thread object has been deleted.
 */
#include "tests/campaigns/TestSenderHost.h"

#include "campaigns/SendControl.h"
#include "campaigns/TQvSendCampaign.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

TestSenderHost::TestSenderHost(const QString& connectionString)
{
    m_db.open(connectionString);
    // Needs m_db to be open, because it reads SETTINGS.
    reloadSettings();
}

void TestSenderHost::reloadSettings()
{
    // start reads DisableLog from the first SETTINGS row.
    m_settings = m_db.query(QStringLiteral("SELECT * FROM SETTINGS"));
    m_settings.first();
}

TestSenderHost::~TestSenderHost() = default;

void TestSenderHost::HandleSenderEvent(const CampaignProgress& campaign,
                                       const QString& logText,
                                       const QString& logType,
                                       bool error)
{
    QElapsedTimer timer;
    timer.start();
    // Adds the handler's elapsed time to handlerNanoseconds on every return path, including the
    // early return below.
    struct Add
    {
        QElapsedTimer& timer;
        qint64& total;
        ~Add()
        {
            total += timer.nsecsElapsed();
        }
    } add{timer, handlerNanoseconds};
    const Event event{campaign, logText, logType, error};
    // Appended before onEvent runs, so a callback can see its own event already counted.
    events.append(event);
    if (onEvent) {
        onEvent(event);
    }
    // A campaign without a grid row changes nothing.
    if (!m_rows.contains(campaign.id)) {
        return;
    }
    // UpdateCampaign replaces the whole grid row; SetupFailed only clears start.
    if (logType == QLatin1String("UpdateCampaign")) {
        m_rows.insert(campaign.id, campaign);
    } else if (logType == QLatin1String("SetupFailed")) {
        m_rows[campaign.id].start = false;
    }
}

QList<TestSenderHost::Event> TestSenderHost::eventsOf(const QString& type) const
{
    QList<Event> found;
    for (const Event& e : events) {
        if (e.logType == type) {
            found.append(e);
        }
    }
    return found;
}

void TestSenderHost::SenderFinished(int campaignId, const PendingWrites& unwritten)
{
    ++finishedCalls;
    // Writes left pending are kept per campaign, and start hands them to that campaign's next run.
    if (unwritten.isEmpty()) {
        m_unwritten.remove(campaignId);
    } else {
        m_unwritten.insert(campaignId, unwritten);
    }
    SetRunningSenders(m_runningSenders - 1);
}

void TestSenderHost::SetRunningSenders(int n)
{
    // Clamped at zero, and each value is recorded in runningHistory.
    m_runningSenders = qMax(0, n);
    runningHistory.append(m_runningSenders);
    QCoreApplication::processEvents();
}

void TestSenderHost::inHostThread(const std::function<void()>& fn)
{
    if (QThread::currentThread() == thread()) {
        fn();
    } else {
        // Blocks the calling thread until fn has run on the host's thread; on the host's own
        // thread fn is called directly instead, because a blocking queued call to its own thread
        // would deadlock.
        QMetaObject::invokeMethod(this, fn, Qt::BlockingQueuedConnection);
    }
}

void TestSenderHost::setStopAll(bool on)
{
    *m_stopAll = on;
    for (const auto& control : std::as_const(m_controls)) {
        // Wakes any sender that is waiting, so it sees the flag.
        control->wake();
    }
}

void TestSenderHost::pause(int campaignId)
{
    m_rows[campaignId].pause = true;
    if (const auto control = m_controls.value(campaignId)) {
        control->requestPause();
    }
}

void TestSenderHost::removeRow(int campaignId)
{
    m_rows.remove(campaignId);
    if (const auto control = m_controls.value(campaignId)) {
        // Removing a row also asks a running sender to pause.
        control->requestPause();
    }
}

QThread* TestSenderHost::start(const SenderContext& context, int campaignId)
{
    *m_stopAll = false;
    CampaignProgress& row = m_rows[campaignId];
    row.id = campaignId;
    row.start = true;
    row.pause = false;
    SenderContext run = context;
    run.control = std::make_shared<SendControl>(campaignId, m_stopAll);
    run.disableLog = m_settings.value(QStringLiteral("DisableLog")).toBool();
    // take removes the pending writes, so each is handed on only once.
    run.unwritten = m_unwritten.take(campaignId);
    if (onProgress) {
        run.control->setObserver(onProgress);
    }
    m_controls.insert(campaignId, run.control);
    QThread* thread = TQvSendCampaign::launch(*this, run, campaignId);
    m_threads.append(thread);
    SetRunningSenders(m_runningSenders + 1);
    return thread;
}

bool TestSenderHost::waitForAll(int timeoutMs)
{
    // An event loop, as the main window runs: the threads' posted events are served at once.
    QEventLoop loop;
    QDeadlineTimer deadline(timeoutMs);
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        // Delivering deferred deletes lets finished threads be destroyed, which nulls their
        // QPointers so they can be dropped.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        m_threads.removeAll(QPointer<QThread>());
        if (m_threads.isEmpty() || deadline.hasExpired()) {
            loop.quit();
        }
    });
    // Polls every 5 ms; the result is false if any thread is still alive when the deadline passes.
    poll.start(5);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    m_threads.removeAll(QPointer<QThread>());
    return m_threads.isEmpty();
}
