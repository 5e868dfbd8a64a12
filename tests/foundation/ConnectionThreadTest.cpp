/*
 * Checks that a Connection and its record sets work only from the thread that created them, and
 * that separate connections on the same file can write from two threads at once. inThread runs a
 * function on a fresh QThread and returns the message of any DbError it threw, empty if none.
 */
#include "platform/db/DbError.h"
#include "platform/db/TransactionGuard.h"
#include "tests/foundation/DbFixture.h"

#include <QThread>
#include <atomic>
#include <functional>

namespace
{
// Runs fn in a new QThread and waits; returns the text of the DbError it threw, if any.
QString inThread(const std::function<void()>& fn)
{
    QString error;
    // Captures by reference, which holds because wait below returns only after the thread ends and
    // the thread object is deleted only then.
    QThread* t = QThread::create([&] {
        try {
            fn();
        } catch (const DbError& e) {
            error = e.message();
        }
    });
    t->start();
    t->wait();
    delete t;
    return error;
}
} // namespace

using ConnectionThreads = DbFixture;

TEST_F(ConnectionThreads, UseFromAnotherThreadIsRefused)
{
    RecordSet settings = m_db.openUpdatable(QStringLiteral("SELECT * FROM SETTINGS"));
    // Each call runs on a thread that did not create m_db or the record set and must throw a
    // DbError whose message contains 'thread'; constructing the TransactionGuard must already
    // fail.
    const QStringList errors = {
        inThread([&] { m_db.query(QStringLiteral("SELECT 1")); }),
        inThread([&] { m_db.execute(QStringLiteral("UPDATE SETTINGS SET CC = 'x'")); }),
        inThread([&] { m_db.database(); }),
        inThread([&] { m_db.open(connectionString()); }),
        inThread([&] { TransactionGuard guard(m_db); }),
        inThread([&] {
            settings.edit();
            settings.setValue(QStringLiteral("CC"), QStringLiteral("x"));
            settings.post();
        }),
    };
    for (const QString& e : errors) {
        EXPECT_TRUE(e.contains(QLatin1String("thread"))) << qPrintable(e);
    }
    // Nothing was written, and the owner still works.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT CC FROM SETTINGS")).toString(), QString());
}

TEST_F(ConnectionThreads, AConnectionCreatedInsideAThreadWorksThere)
{
    const QString error = inThread([&] {
        Connection own;
        // A connection opened inside the thread belongs to it and may be used there.
        own.open(connectionString());
        own.execute(QStringLiteral("UPDATE SETTINGS SET CC = 'from thread'"));
    });
    EXPECT_TRUE(error.isEmpty()) << qPrintable(error);
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT CC FROM SETTINGS")).toString(), QStringLiteral("from thread"));
}

TEST_F(ConnectionThreads, TwoThreadsWriteAtOnceWithoutLockErrors)
{
    // Each thread holds its write transaction for a while so that the other has to wait on the
    // busy timeout; readers on the main connection are never blocked (WAL).
    constexpr int rounds = 20;
    // Both writers wait until each has opened its connection, so their transactions overlap from
    // the first round.
    std::atomic<int> started{0};
    const auto writer = [&](int campaign) {
        // campaign is copied; rounds and started are read by reference.
        return [&, campaign] {
            Connection own;
            own.open(connectionString());
            ++started;
            while (started < 2) {
                QThread::yieldCurrentThread();
            }
            for (int i = 0; i < rounds; ++i) {
                TransactionGuard guard(own);
                own.execute(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, LogText) "
                                           "VALUES (?, Now(), 'MailSend', ?)"),
                            {campaign, QStringLiteral("row %1").arg(i)});
                // Holds the write lock for at least 5 ms so the other writer must wait on the busy
                // timeout.
                QThread::msleep(5);
                // A read-modify-write inside the transaction: a lost update would leave the total
                // below 40.
                own.execute(QStringLiteral("UPDATE SETTINGS SET CheckBounceTime = CheckBounceTime + 1"));
                guard.commit();
            }
        };
    };
    QString errorA;
    QString errorB;
    QThread* a = QThread::create([&] {
        try {
            writer(1)();
        } catch (const DbError& e) {
            errorA = e.message();
        }
    });
    QThread* b = QThread::create([&] {
        try {
            writer(2)();
        } catch (const DbError& e) {
            errorB = e.message();
        }
    });
    a->start();
    b->start();
    int reads = 0;
    // The main connection keeps reading while both write; reads above 0 shows it was not blocked.
    while (!a->isFinished() || !b->isFinished()) {
        m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG"));
        ++reads;
        QThread::msleep(2);
    }
    a->wait();
    b->wait();
    delete a;
    delete b;
    EXPECT_TRUE(errorA.isEmpty()) << qPrintable(errorA);
    EXPECT_TRUE(errorB.isEmpty()) << qPrintable(errorB);
    EXPECT_GT(reads, 0);
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG")).toInt(), 2 * rounds);
    // 20 rounds per writer: 40 rows and 40 increments in all.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT CheckBounceTime FROM SETTINGS")).toInt(), 2 * rounds);
}
