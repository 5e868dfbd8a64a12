/*
 * Provides a sending thread for tests that follows a real sender's protocol with its host without
 * sending mail: it writes run state and log rows through its own SendLedger, reports to the host
 * with queued calls, and checks its control for a pause or stop. The factory makes and starts one
 * thread per campaign start and records the ids and contexts. run sets up, logs the opening lines,
 * loops per recipient logging one MailSend row and reporting progress, then writes the closing
 * lines, closes the ledger and hands its unwritten writes to SenderFinished.
 */
#include "tests/app/StandInSender.h"

#include "campaigns/SendControl.h"
#include "campaigns/SendLedger.h"

StandInSender::StandInSender(SenderHost& host, const SenderContext& context, int campaignId, Options options)
    : m_host(host)
    , m_context(context)
    , m_options(std::move(options))
{
    m_progress.id = campaignId;
}

SenderFactory StandInSender::factory(std::shared_ptr<QList<int>> started, Options options)
{
    // The started list and the shared pointers inside options are common to every thread this
    // factory makes, so one test sees all the starts.
    return [started, options](SenderHost& host, const SenderContext& context, int campaignId) -> QThread* {
        started->append(campaignId);
        options.contexts->append(context);
        auto* thread = new StandInSender(host, context, campaignId, options);
        // Each thread deletes itself once run returns; the factory keeps no pointer to it.
        QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        thread->start();
        return thread;
    };
}

void StandInSender::post(const QString& text, const QString& type, bool error)
{
    // As the real thread: the state a report shows is published first, so the window's poll
    // never takes the control's empty state for this run's.
    if (type == QLatin1String("UpdateCampaign")) {
        m_context.control->publish(m_progress);
    }
    SenderHost* host = &m_host;
    QMetaObject::invokeMethod(
        host->hostObject(),
        [host, progress = m_progress, text, type, error] { host->HandleSenderEvent(progress, text, type, error); },
        Qt::QueuedConnection);
}

void StandInSender::finish(const PendingWrites& unwritten)
{
    SenderHost* host = &m_host;
    QMetaObject::invokeMethod(
        host->hostObject(),
        [host, id = m_progress.id, unwritten] { host->SenderFinished(id, unwritten); },
        Qt::QueuedConnection);
}

bool StandInSender::setUp()
{
    if (m_options.setUpGate) {
        // Waits 10 ms at a time on the gate, checking between waits whether a pause or stop was
        // asked for.
        while (!m_options.setUpGate->tryAcquire(1, 10)) {
            if (m_context.control->CheckPause() != 0) {
                post(QStringLiteral("cancelled"), QStringLiteral("SetupFailed"), false);
                return false;
            }
        }
    }
    if (!m_options.setUpError.isEmpty()) {
        post(m_options.setUpError, QStringLiteral("SetupFailed"), true);
        return false;
    }
    return true;
}

void StandInSender::run()
{
    if (!setUp()) {
        finish({});
        return;
    }
    SendLedger ledger(m_progress.id, !m_context.disableLog);
    ledger.open(m_context.connectionString);
    m_progress.start = true;
    ledger.setState(m_progress, true);
    ledger.commit();
    post({}, QStringLiteral("UpdateCampaign"));
    ledger.log(QStringLiteral("SMTPServer"), QStringLiteral("Estableciendo conexión.."), false);
    ledger.log(QStringLiteral("SMTPServer"), QStringLiteral("Conexión establecida."), false);
    ledger.commit();
    bool writeFailed = false;
    for (;;) {
        if (m_options.gate) {
            m_options.gate->acquire();
        }
        // A failed write ends the loop on the next pass, as a pause.
        if (m_context.control->CheckPause() != 0 || writeFailed) {
            m_progress.start = false;
            m_progress.pause = true;
            break;
        }
        if (m_options.recipients >= 0 && m_progress.recNo >= m_options.recipients) {
            m_progress.start = false;
            m_progress.finished = true;
            break;
        }
        ++m_progress.recNo;
        ++m_progress.completed;
        ledger.log(QStringLiteral("MailSend"), QStringLiteral("cliente%1@example.com").arg(m_progress.recNo), false);
        ledger.setState(m_progress, false);
        // With a write error the commit is skipped, so the row and the state stay pending and are
        // passed to finish.
        if (!m_options.writeError.isEmpty()) {
            writeFailed = true;
            post(m_options.writeError, QStringLiteral("WriteFailed"), true);
        } else {
            ledger.commit();
        }
        post({}, QStringLiteral("UpdateCampaign"));
        // A 2 ms sleep between recipients, so reports arrive spread out rather than all at once.
        msleep(2);
    }
    ledger.setState(m_progress, true);
    ledger.log(QStringLiteral("SMTPServer"), QStringLiteral("Cerrando conexiones.."), false);
    ledger.log(QStringLiteral("SMTPServer"), QStringLiteral("Tarea finalizada."), false);
    if (!writeFailed) {
        ledger.commit();
    }
    post({}, QStringLiteral("UpdateCampaign"));
    ledger.close();
    const PendingWrites unwritten = ledger.pending();
    finish(unwritten);
}
