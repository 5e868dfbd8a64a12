/*
 * Tests the main window's bounce timer and the log clean-up that follows a check. Through the
 * window's check factory, bounce checks become threads that block on a shared semaphore, so each
 * test decides when a check ends. The factory also records every connection string it receives,
 * and the tests count started checks by that list. TearDown releases the semaphore so no such
 * thread is left waiting. Other tests run LogDeduplication directly against the fixture's SQLite
 * file, and the last one drives the real check against a scripted server.
 */
#include "app/LogDeduplication.h"
#include "audience/bounces/TQvBounceCheck.h"
#include "platform/db/DbError.h"
#include "platform/thread/MainThreadCall.h"
#include "tests/app/MainWindowFixture.h"
#include "tests/common/ScriptedServer.h"

#include <QElapsedTimer>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

namespace
{
// A bounce check that does nothing but wait for its gate and then make its end call, as the real
// thread does, through a blocking call into the window's thread.
class StandInBounceCheck : public QThread
{
public:
    StandInBounceCheck(QObject* target, std::function<void()> onEnd, std::shared_ptr<QSemaphore> gate)
        : m_target(target)
        , m_onEnd(std::move(onEnd))
        , m_gate(std::move(gate))
    {
    }

protected:
    void run() override
    {
        // Blocks until the test releases one permit, which keeps the check running for as long as
        // the test needs.
        m_gate->acquire();
        try {
            // The end call runs in the target's thread, as the real check's does. Anything it
            // throws is swallowed so it cannot escape run().
            callInThreadOf(m_target, m_onEnd);
        } catch (...) {
        }
    }

private:
    QObject* m_target;
    std::function<void()> m_onEnd;
    std::shared_ptr<QSemaphore> m_gate;
};

class BounceTimer : public MainWindowFixture
{
protected:
    void useStandInChecks()
    {
        m_window->setBounceCheckFactory(
            [this](const QString& connectionString, QObject* target, std::function<void()> onEnd) -> QThread* {
                // Recorded before the thread starts, so the list's size is the number of checks
                // the window asked for.
                connectionStrings << connectionString;
                auto* thread = new StandInBounceCheck(target, std::move(onEnd), bounceGate);
                // The thread object is deleted through the event loop once it finishes, so nothing
                // else has to own it.
                QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
                thread->start();
                return thread;
            });
    }

    void TearDown() override
    {
        // Hands out more permits than the checks any test here starts, so waiting threads can end
        // before the window is torn down.
        bounceGate->release(100);
        MainWindowFixture::TearDown();
    }

    void addLog(int id, const QString& type, const QString& text)
    {
        exec(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS_LOG, ID_MAILINGS, LogType, LogText, LogDate) "
                            "VALUES (?, 0, ?, ?, '2020-01-01 10:00:00')"),
             {id, type, text});
    }

    QList<int> logIds()
    {
        QList<int> ids;
        // Reads through a connection of its own to the fixture's database file.
        Connection reader;
        reader.open(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(m_data->databasePath()));
        RecordSet rows = reader.query(QStringLiteral("SELECT ID_MAILINGS_LOG FROM MAILINGS_LOG ORDER BY 1"));
        for (rows.first(); !rows.eof(); rows.next()) {
            ids << rows.value(0).toInt();
        }
        return ids;
    }

    static bool runAndWait(LogDeduplication& deduplication, const QString& connectionString)
    {
        QSignalSpy done(&deduplication, &LogDeduplication::finished);
        if (!deduplication.start(connectionString)) {
            return false;
        }
        deduplication.wait();
        // Success needs finished to have fired exactly once, with its second argument empty as
        // text.
        return done.size() == 1 && done.first().at(1).toString().isEmpty();
    }

    // Starts with zero permits, so every check thread blocks until the test releases one.
    std::shared_ptr<QSemaphore> bounceGate = std::make_shared<QSemaphore>(0);
    QStringList connectionStrings;
};
} // namespace

TEST_F(BounceTimer, TicksWhileACheckRunsStartNoSecondCheckNorCleanUp)
{
    exec(QStringLiteral("UPDATE SETTINGS SET CheckBounceTime = 5"));
    ASSERT_NE(open(), nullptr);
    EXPECT_TRUE(m_window->TimerBounce()->isActive());
    // The setting is multiplied by 60000: a value of 5 gives an interval of 300000 ms.
    EXPECT_EQ(m_window->TimerBounce()->interval(), 5 * 60000);
    useStandInChecks();
    QSignalSpy cleanUps(m_window->deduplication(), &LogDeduplication::finished);

    m_window->TimerBounceTimer();
    // The tag stays 1 while a check runs. The two further ticks see it and start nothing, so only
    // one connection string is recorded.
    EXPECT_EQ(m_window->timerBounceTag(), 1);
    m_window->TimerBounceTimer();
    m_window->TimerBounceTimer();
    EXPECT_EQ(connectionStrings.size(), 1);
    EXPECT_TRUE(connectionStrings.first().contains(m_data->databasePath()));
    ASSERT_TRUE(waitFor([&cleanUps] { return !cleanUps.isEmpty(); }));
    // Lets the running clean-up end before its finished count is read, so a late second emission
    // would still be seen.
    m_window->deduplication()->wait();
    EXPECT_EQ(cleanUps.size(), 1);

    // The check's end clears the mark; the next tick starts the next check.
    bounceGate->release(1);
    ASSERT_TRUE(waitFor([this] { return m_window->timerBounceTag() == 0; }));
    m_window->TimerBounceTimer();
    // With the tag back at 0, one tick is enough to start a second check.
    EXPECT_EQ(connectionStrings.size(), 2);
}

// The bounce check comes with a module loaded after the window shows: a tick that finds no check
// yet starts one as soon as the check is there, and only one.
TEST_F(BounceTimer, ATickBeforeTheCheckIsThereStartsOneOnceItIs)
{
    ASSERT_NE(open(), nullptr);
    m_window->TimerBounceTimer();
    // No factory is set yet, so the tick starts nothing and leaves the tag at 0.
    EXPECT_EQ(m_window->timerBounceTag(), 0);

    useStandInChecks();
    // Setting the factory alone starts the check that the earlier tick asked for, without another
    // tick.
    ASSERT_TRUE(waitFor([this] { return connectionStrings.size() == 1; }));
    bounceGate->release(1);
    ASSERT_TRUE(waitFor([this] { return m_window->timerBounceTag() == 0; }));
    m_window->deduplication()->wait();
    // Setting the factory again after that check has ended must not start another one: the earlier
    // tick is used only once.
    useStandInChecks();
    QApplication::processEvents();
    EXPECT_EQ(connectionStrings.size(), 1);
}

TEST_F(BounceTimer, NothingStartsWhileTheDatabaseIsClosedOrWhenTheSetUpFails)
{
    ASSERT_NE(open(), nullptr);
    useStandInChecks();
    // While the database is disconnected, a tick must neither start a check nor set the tag.
    m_window->disconnectDatabase();
    m_window->TimerBounceTimer();
    EXPECT_TRUE(connectionStrings.isEmpty());
    EXPECT_EQ(m_window->timerBounceTag(), 0);
    m_window->reconnectDatabase(false);

    m_window->setBounceCheckFactory([](const QString&, QObject*, std::function<void()>) -> QThread* {
        // Throwing from the factory makes the start fail before any thread exists, and the error
        // reaches whoever called the tick.
        throw DbError(QStringLiteral("no accounts"));
    });
    EXPECT_THROW(m_window->TimerBounceTimer(), DbError);
    // Nothing runs, so the mark is not left set for ever.
    EXPECT_EQ(m_window->timerBounceTag(), 0);
}

TEST_F(BounceTimer, CleanUpRemovesTheNewestOfEachRepeatedSuppressionText)
{
    addLog(1, QStringLiteral("BouncedFailed"), QStringLiteral("ana@example.com"));
    addLog(2, QStringLiteral("UnSubscribe"), QStringLiteral("ana@example.com"));
    addLog(3, QStringLiteral("BouncedFailed"), QStringLiteral("ana@example.com"));
    addLog(4, QStringLiteral("Subscribe"), QStringLiteral("luis@example.com"));
    addLog(5, QStringLiteral("MailSend"), QStringLiteral("luis@example.com"));
    addLog(6, QStringLiteral("MailSend"), QStringLiteral("eva@example.com"));
    addLog(7, QStringLiteral("MailSend"), QStringLiteral("eva@example.com"));
    const QString connectionString = QStringLiteral("Provider=SQLite;Data Source=%1;").arg(m_data->databasePath());
    LogDeduplication deduplication;

    // Rows 1 to 3 share one text across BouncedFailed and UnSubscribe, and rows 6 and 7 share one
    // text as MailSend. The first run drops only row 3 and the second only row 2, so each run
    // removes just the newest repeat of such a text and leaves the MailSend and Subscribe rows
    // alone.
    ASSERT_TRUE(runAndWait(deduplication, connectionString));
    EXPECT_EQ(logIds(), QList<int>({1, 2, 4, 5, 6, 7}));
    ASSERT_TRUE(runAndWait(deduplication, connectionString));
    EXPECT_EQ(logIds(), QList<int>({1, 4, 5, 6, 7}));
    // A third run finds no repeat left and changes nothing.
    ASSERT_TRUE(runAndWait(deduplication, connectionString));
    EXPECT_EQ(logIds(), QList<int>({1, 4, 5, 6, 7}));
}

TEST_F(BounceTimer, CleanUpDoesNotHoldUpTheWindow)
{
    addLog(1, QStringLiteral("BouncedFailed"), QStringLiteral("ana@example.com"));
    addLog(2, QStringLiteral("BouncedFailed"), QStringLiteral("ana@example.com"));
    const QString connectionString = QStringLiteral("Provider=SQLite;Data Source=%1;").arg(m_data->databasePath());
    LogDeduplication deduplication;
    QSignalSpy done(&deduplication, &LogDeduplication::finished);
    // Another writer holds the database: the clean-up waits for it in its own thread.
    exec(QStringLiteral("BEGIN IMMEDIATE"));
    // Started while the database is held: waiting for it here would have failed the start.
    ASSERT_TRUE(deduplication.start(connectionString));
    // start() has returned while the other writer still holds the lock, so the waiting happens
    // inside the clean-up's thread.
    EXPECT_TRUE(deduplication.isRunning());
    EXPECT_FALSE(deduplication.start(connectionString)); // one run at a time
    // The commit is scheduled on the main thread's event loop 300 ms later, so the clean-up has to
    // wait through the lock.
    QTimer::singleShot(300, [this] { exec(QStringLiteral("COMMIT")); });
    ASSERT_TRUE(waitFor([&done] { return !done.isEmpty(); }));
    // With one repeated row, the first argument of finished is expected to be 1, and only row 1 is
    // expected to remain.
    EXPECT_EQ(done.first().at(0).toInt(), 1);
    EXPECT_EQ(logIds(), QList<int>{1});
}

// The real bounce check against a server that sends a line of a message every half second for
// ever: closing the main window ends the pass instead of waiting for it.
TEST_F(BounceTimer, ClosingTheWindowWhileAPassReadsASlowServerEndsWithinSeconds)
{
    QTemporaryDir dir;
    const QString mark = dir.filePath(QStringLiteral("dripping"));
    ScriptedServer server = drippingMailServer(QStringLiteral("imap"), mark);
    ASSERT_GT(server.port(), 0);
    addAccount(1, QStringLiteral("Lenta"));
    exec(QStringLiteral("UPDATE ACCOUNTS SET AccountType = 'IMAP', POP3Server = '127.0.0.1', POP3Port = ?, "
                        "POP3UseSSL = 0, POP3UserName = 'buzon@example.org', POP3Password = 'x'"),
         {server.port()});
    // Sets the real check's limits for this test. The empty value passed after the close puts the
    // defaults back for later tests.
    TQvBounceCheck::setTimeLimits({0, 3600});
    ASSERT_TRUE(open());
    m_window->setBounceCheckFactory(&TQvBounceCheck::launch);

    m_window->TimerBounceTimer();
    // Waits up to 30000 ms for the mark file given to the scripted server before closing, so the
    // close happens while the check is reading.
    ASSERT_TRUE(waitFor([&] { return QFile::exists(mark); }, 30000));
    QElapsedTimer closing;
    closing.start();
    close();
    std::printf("window closed %lld ms after it was asked to\n", static_cast<long long>(closing.elapsed()));
    TQvBounceCheck::setTimeLimits({});
    // The close must return in under 30000 ms even though the server never finishes its message.
    EXPECT_LT(closing.elapsed(), 30000);
}
