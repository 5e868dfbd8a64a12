#include "platform/sources/WatchedRead.h"

#include "platform/sources/SourceError.h"
#include "platform/text/TextTable.h"

#include <QDeadlineTimer>
#include <QThread>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <memory>
#include <optional>
#include <thread>

namespace
{
struct Shared
{
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::optional<RecordSet> rows;
    std::exception_ptr error;
    WatchedRead::Control control;
};

constexpr std::chrono::milliseconds Poll(50);
} // namespace

void WatchedRead::Control::setCanceller(std::function<void()> canceller)
{
    std::lock_guard lock(m_mutex);
    m_canceller = std::move(canceller);
}

void WatchedRead::Control::stop()
{
    m_stop = true;
    std::lock_guard lock(m_mutex);
    if (m_canceller) {
        m_canceller();
    }
}

RecordSet WatchedRead::run(std::function<RecordSet(Control&)> read, const QueryLimits& limits, const QString& select)
{
    auto shared = std::make_shared<Shared>();
    std::thread worker([shared, read = std::move(read)] {
        std::optional<RecordSet> rows;
        std::exception_ptr error;
        try {
            rows = read(shared->control);
        } catch (...) {
            error = std::current_exception();
        }
        std::lock_guard lock(shared->mutex);
        shared->rows = std::move(rows);
        shared->error = error;
        shared->done = true;
        shared->ended.notify_all();
    });

    const QDeadlineTimer deadline(std::chrono::seconds(std::max(0, limits.seconds)));
    QThread* const self = QThread::currentThread();
    QString stopped;
    std::unique_lock lock(shared->mutex);
    while (!shared->done) {
        shared->ended.wait_for(lock, Poll);
        if (shared->done) {
            break;
        }
        // The cancel is asked in the calling thread, as its contract says, and never under the lock.
        lock.unlock();
        if ((self && self->isInterruptionRequested()) || (limits.cancelled && limits.cancelled())) {
            stopped = Translate(QStringLiteral("Se canceló la lectura de la lista."));
        } else if (deadline.hasExpired()) {
            stopped = Translate(QStringLiteral("La consulta tardó más de %1 segundos y se detuvo: %2"))
                          .arg(limits.seconds)
                          .arg(select);
        }
        lock.lock();
        if (!stopped.isEmpty()) {
            break;
        }
    }
    if (stopped.isEmpty()) {
        lock.unlock();
        worker.join();
        if (shared->error) {
            std::rethrow_exception(shared->error);
        }
        return std::move(*shared->rows);
    }
    // A cancel that reaches the driver before the statement runs is lost: it is asked again
    // until the read ends or the grace is over.
    const QDeadlineTimer grace(GraceMs);
    while (!shared->done && !grace.hasExpired()) {
        lock.unlock();
        shared->control.stop();
        lock.lock();
        shared->ended.wait_for(lock, Poll, [&] { return shared->done; });
    }
    if (shared->done) {
        lock.unlock();
        worker.join();
    } else {
        // A driver that ignores the cancel: the caller goes on; the read ends by itself later.
        lock.unlock();
        worker.detach();
    }
    throw SourceError(stopped);
}
