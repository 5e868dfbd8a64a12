#include "platform/db/BackgroundRowCount.h"

#include "platform/db/Connection.h"
#include "platform/db/ConnectionCore.h"
#include "platform/db/DbError.h"

#include <QSqlDriver>
#include <QThread>
#include <atomic>
#include <exception>
#include <utility>

#include <sqlite3.h>

struct BackgroundRowCount::Answer
{
    qint64 rows = 0;
    QVariant highestKey;
    QString error;
    // Read by the count itself as it runs, so that a cancel at any moment cuts it short.
    std::atomic<bool> cancelled = false;
};

namespace
{
int stopWhenCancelled(void* cancelled)
{
    return static_cast<const std::atomic<bool>*>(cancelled)->load() ? 1 : 0;
}
} // namespace

BackgroundRowCount::BackgroundRowCount(QObject* parent)
    : QObject(parent)
{
}

BackgroundRowCount::~BackgroundRowCount()
{
    cancel(true);
}

void BackgroundRowCount::start(const QString& adoConnectionString, const QString& table, const QString& keyField)
{
    m_connectionString = adoConnectionString;
    m_table = table;
    m_keyField = keyField;
    m_queued = true;
    if (!m_thread) {
        run();
    }
}

void BackgroundRowCount::run()
{
    m_queued = false;
    auto answer = std::make_shared<Answer>();
    m_answer = answer;
    m_thread = QThread::create([answer, cs = m_connectionString, table = m_table, key = m_keyField] {
        Connection db;
        try {
            db.open(cs);
            const QSqlDriver* driver = db.database().driver();
            const QString sql = QStringLiteral("SELECT COUNT(*), MAX(%2) FROM %1")
                                    .arg(driver->escapeIdentifier(table, QSqlDriver::TableName),
                                         driver->escapeIdentifier(key, QSqlDriver::FieldName));
            // An interrupt would be lost if it came before the query starts; this is not.
            sqlite3_progress_handler(db.m_core->handle(), 10000, &stopWhenCancelled, &answer->cancelled);
            RecordSet result = db.query(sql);
            answer->rows = result.value(0).toLongLong();
            answer->highestKey = result.value(1);
        } catch (const std::exception& e) {
            answer->error = QString::fromUtf8(e.what());
        }
    });
    m_thread->setObjectName(QStringLiteral("row count"));
    // A thread waited for by cancel() may still have its end queued here: the number tells.
    const quint64 number = ++m_threadNumber;
    connect(m_thread, &QThread::finished, this, [this, number] { finished(number); });
    m_thread->start(QThread::LowPriority);
}

void BackgroundRowCount::finished(quint64 threadNumber)
{
    if (!m_thread || threadNumber != m_threadNumber) {
        return; // cancelled and waited for
    }
    QThread* thread = std::exchange(m_thread, nullptr);
    thread->wait();
    delete thread;
    const std::shared_ptr<Answer> answer = std::exchange(m_answer, nullptr);
    if (m_queued) {
        run(); // a later count was asked: this answer may be older than what it must show
        return;
    }
    if (!answer) {
        return; // cancelled
    }
    if (answer->error.isEmpty()) {
        emit counted(answer->rows, answer->highestKey);
    } else {
        emit failed(answer->error);
    }
}

void BackgroundRowCount::cancel(bool wait)
{
    m_queued = false;
    // Its answer is dropped either way: a long count is cut short, so that it is not waited for
    // and does not hold back the next count asked.
    if (const std::shared_ptr<Answer> answer = std::exchange(m_answer, nullptr)) {
        answer->cancelled = true;
    }
    if (wait && m_thread) {
        QThread* thread = std::exchange(m_thread, nullptr);
        thread->wait();
        delete thread;
    }
}
