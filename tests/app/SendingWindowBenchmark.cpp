// The main window while four campaigns send (the real sending threads, against Postfix's
// smtp-sink): how busy its thread is and how long an event waits before it is handled.
//   sending_window_benchmark [recipients per campaign] [--rounds N] [--log-rows N]
// Defaults: 5,000 recipients, 5 rounds, a log of 1,000,000 rows already stored. The busy share is
// the main thread's processor time over the run's wall time; the wait of an event is measured by a
// probe every 10 ms (how late its tick comes, and how long an event posted then waits). Min, median
// and max over the rounds.
#include "app/AppStartup.h"
#include "app/TDataModuleMain.h"
#include "app/TQvDBFormListMailings.h"
#include "campaigns/TQvSendCampaign.h"
#include "platform/db/Connection.h"
#include "platform/db/LocalTimeZone.h"
#include "platform/db/TransactionGuard.h"
#include "platform/mail/MailGlobal.h"
#include "platform/ui/MessageDialog.h"
#include "tests/common/MailServers.h"
#include "tests/common/TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <cstdio>
#include <ctime>

namespace
{
using mailservers::canConnect;
using mailservers::freePort;

// Four campaigns, each with its own list file of recipients; the expected total sent per round is
// this times the recipient count, 20,000 with the defaults.
constexpr int campaignCount = 4;

// Builds a fresh data folder: copies of the empty and version databases, a cfg.ini, one SMTP
// account pointing at the sink's port, and per campaign a SQLite list file with its MAILLISTS and
// MAILINGS rows, then a log that is already filled. Every row in the main database is written
// inside one transaction that is committed only at the end.
void prepare(const QString& folder, int port, int recipients, int logRows)
{
    const QString db = QDir(folder).filePath(QStringLiteral("DB.sqlite"));
    QFile::copy(testpaths::emptyDatabase(), db);
    // Owner read and write, so the copied database can be changed whatever permissions the copy
    // came with.
    QFile::setPermissions(db, QFile::ReadOwner | QFile::WriteOwner);
    QFile::copy(testpaths::versionDatabase(), QDir(folder).filePath(QStringLiteral("Version.sqlite")));
    QFile cfg(QDir(folder).filePath(QStringLiteral("cfg.ini")));
    cfg.open(QIODevice::WriteOnly);
    // The stored connection string names DB.sqlite without a folder, and main later makes this
    // folder the current directory.
    cfg.write("[Directory]\r\nPath=" + folder.toUtf8() +
              "\r\n[Server]\r\nConnectionString=Provider=SQLite;Data Source=DB.sqlite;\r\n");
    cfg.close();
    Connection c;
    c.open(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(db));
    TransactionGuard guard(c);
    c.execute(
        QStringLiteral("INSERT INTO ACCOUNTS (ID_ACCOUNTS, AccountName, AccountType, SMTPServer, SMTPPort, Email, "
                       "EmailName, Verified) VALUES (1, 'Bench', 'POP3', '127.0.0.1', ?, 'tienda@example.org', "
                       "'Tienda', 1)"),
        {port});
    // A [[Nombre]] placeholder plus 4,000 characters of padding, so each message body has some
    // size.
    const QString html =
        QStringLiteral("<html><body><p>Hola [[Nombre]],</p>%1</body></html>").arg(QString(4000, QLatin1Char('x')));
    for (int id = 1; id <= campaignCount; ++id) {
        const QString listFile = QDir(folder).filePath(QStringLiteral("lista%1.sqlite").arg(id));
        // Opening for writing creates the empty file before the list connection opens it.
        QFile(listFile).open(QIODevice::WriteOnly);
        Connection list;
        list.open(QStringLiteral("Provider=SQLite;Data Source=%1").arg(listFile));
        list.execute(QStringLiteral("CREATE TABLE Clientes (Email TEXT, Nombre TEXT)"));
        list.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                                    "INSERT INTO Clientes SELECT 'c%1.r' || i || '@example.org', 'Cliente ' || i "
                                    "FROM n")
                         .arg(id),
                     {recipients});
        c.execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, DBConnectionString, SQLText, "
                                 "EmailField) VALUES (?, 'Lista', '...', ?, 'SELECT * FROM [Clientes]', 'Email')"),
                  {id, QStringLiteral("Provider=SQLite;Data Source=%1").arg(listFile)});
        c.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Subject, ID_ACCOUNTS, ID_MAILLISTS, "
                                 "Message, MessageTxt, SendVia) VALUES (?, ?, 'Oferta [[Nombre]]', 1, ?, ?, "
                                 "'Hola [[Nombre]]', 'TO')"),
                  {id, QStringLiteral("Campaña %1").arg(id), id, html});
    }
    // The stored log has logRows rows for campaign 100, which is none of the four that send, with
    // timestamps 30 seconds apart, so the table is already large before the first round.
    c.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                             "INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                             "SELECT 100, datetime('2015-01-01', '+' || (i * 30) || ' seconds'), 'MailSend', 0, "
                             "'antiguo' || i || '@example.com' FROM n"),
              {logRows});
    // The account, the lists, the mailings and the log rows are committed together here.
    guard.commit();
}

// The processor time of the calling (main) thread: its busy time, whatever the machine's load.
double mainThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    // Seconds and nanoseconds folded into one double; the difference of two readings is the
    // processor time spent in between.
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

struct Stats
{
    double min = 0;
    double median = 0;
    double max = 0;
};

// Takes the list by value so it sorts its own copy; an empty list gives all zeros, and an even
// count takes the mean of the two middle values, e.g. 3, 5, 8, 10 gives a median of 6.5.
Stats stats(QList<double> v)
{
    std::sort(v.begin(), v.end());
    if (v.isEmpty()) {
        return {};
    }
    const qsizetype n = v.size();
    return {v.first(), n % 2 ? v.at(n / 2) : (v.at(n / 2 - 1) + v.at(n / 2)) / 2, v.last()};
}

void print(const char* what, const QList<double>& v, const char* unit)
{
    const Stats s = stats(v);
    // Pads the label to 46 columns so the three summary lines line up.
    std::printf("%-46s min %8.2f  median %8.2f  max %8.2f %s\n", what, s.min, s.median, s.max, unit);
}
} // namespace

int main(int argc, char** argv)
{
    // Offscreen platform: the window is created and painted without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    pinLocalTimeZone(); // as the program does
    QApplication app(argc, argv);
    mailGlobalInit();
    int recipients = 5000;
    int rounds = 5;
    // Defaults; any argument other than the two flags is read as the recipient count, and a
    // non-number reads as 0.
    int logRows = 1000000;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        // A flag given last, with no value after it, falls through to the recipient branch.
        if (args.at(i) == QLatin1String("--rounds") && i + 1 < args.size()) {
            rounds = args.at(++i).toInt();
        } else if (args.at(i) == QLatin1String("--log-rows") && i + 1 < args.size()) {
            logRows = args.at(++i).toInt();
        } else {
            recipients = args.at(i).toInt();
        }
    }

    const int port = freePort();
    QProcess sink;
    QStringList sinkArgs;
    // When run as root, the sink is told to switch to the nobody user.
    if (::geteuid() == 0) {
        sinkArgs << QStringLiteral("-u") << QStringLiteral("nobody");
    }
    sinkArgs << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("256");
    sink.start(QStringLiteral("/usr/sbin/smtp-sink"), sinkArgs);
    // Polls the port for up to 250 × 20 ms, about five seconds, before giving up.
    for (int i = 0; i < 250 && !canConnect(port); ++i) {
        QThread::msleep(20);
    }
    if (!canConnect(port)) {
        std::fprintf(stderr, "smtp-sink did not start (package postfix)\n");
        return 1;
    }

    QTemporaryDir dir;
    const QString folder = dir.path();
    prepare(folder, port, recipients, logRows);
    QDir::setCurrent(folder);
    // Any dialog the program raises is printed and answered OK, so the run never waits on a user.
    MessageDialog::setTestHook([](const MessageDialog::Request& r) {
        std::fprintf(stderr, "dialog: %s\n", qPrintable(r.text));
        return static_cast<int>(mrOk);
    });
    auto dataModule = std::make_unique<TDataModuleMain>(nullptr, testpaths::idiomaDatabase());
    // Sets the global before AppStartup::run and the window are made.
    DataModuleMain = dataModule.get();
    TQvDBForm::setConnection(&dataModule->connection());
    AppStartup::Result startup = AppStartup::run(dataModule->connection(), folder);
    if (!startup.databaseOpen) {
        return 1;
    }
    auto window = std::make_unique<TQvDBFormListMailings>(std::move(startup));
    // The window launches the real sending thread for each campaign it starts.
    window->setSenderFactory(&TQvSendCampaign::launch);
    window->show();
    window->FormShow();
    {
        // On screen and painted before the first Start, as a user sees it before pressing anything.
        QEventLoop settle;
        QTimer::singleShot(500, &settle, &QEventLoop::quit);
        settle.exec();
    }

    Connection& db = dataModule->connection();
    QList<double> busyShare, worstWait, rates;
    bool allSent = true;
    for (int round = 0; round < rounds; ++round) {
        // Every round starts from the same state: all counters and flags are cleared and the
        // schedule start lies in the past.
        db.execute(QStringLiteral("UPDATE MAILINGS SET RecNo = 0, Completed = 0, Failed = 0, Finished = 0, Start = 0, "
                                  "Pause = 0, ScheduleStart = '2001-01-01 08:00:00'"));
        QList<qint64> waits;
        QElapsedTimer run;
        run.start();
        const double busyBefore = mainThreadCpuSeconds();
        // A probe every 10 ms, started before the run: how long until the window's thread handles
        // an event posted then, and how late each tick comes (work that holds the thread, Start's
        // own included, delays the ticks rather than the events posted after it).
        constexpr int probeMs = 10;
        QTimer probe;
        probe.setTimerType(Qt::PreciseTimer);
        probe.setInterval(probeMs);
        QElapsedTimer sinceTick;
        QObject::connect(&probe, &QTimer::timeout, window.get(), [&] {
            // sinceTick.restart() gives milliseconds since the last tick; scaled to nanoseconds
            // and minus the 10 ms period, it is the lateness. For example, a tick 14 ms after the
            // last records 4,000,000 ns, and early ticks count as 0.
            waits.append(std::max<qint64>(0, sinceTick.restart() * 1000000 - qint64(probeMs) * 1000000));
            QElapsedTimer posted;
            posted.start();
            // Queued to the window, so this records how long an event posted now waits before the
            // thread reaches it; posted is copied into the lambda.
            QMetaObject::invokeMethod(
                window.get(), [&waits, posted] { waits.append(posted.nsecsElapsed()); }, Qt::QueuedConnection);
        });
        probe.start();
        sinceTick.start();
        // Started right after the probe, so Start's own work shows up as a late tick.
        window->TimerStartTimer();
        // The window's own event loop, as the program runs it.
        QEventLoop loop;
        QTimer done;
        // Checked every 100 ms: the round ends once the window reports no sending thread running.
        QObject::connect(&done, &QTimer::timeout, &loop, [&] {
            if (window->RunningSenders == 0) {
                loop.quit();
            }
        });
        done.start(100);
        loop.exec();
        probe.stop();
        const double seconds = run.nsecsElapsed() / 1e9;
        const qint64 sent = db.scalar(QStringLiteral("SELECT SUM(Completed) FROM MAILINGS")).toLongLong();
        // The run counts as fully sent only if, in every round, the completed counters add up to
        // all recipients of the four campaigns.
        allSent = allSent && sent == qint64(campaignCount) * recipients;
        // The main thread's processor time over wall time; for example, 3 s busy in a 12 s run
        // gives 25%.
        busyShare.append(100.0 * (mainThreadCpuSeconds() - busyBefore) / seconds);
        // Waits are stored in nanoseconds; the largest is divided by 1e6 to give milliseconds.
        worstWait.append(waits.isEmpty() ? 0 : *std::max_element(waits.cbegin(), waits.cend()) / 1e6);
        rates.append(sent / seconds);
        std::printf("round %d: %.0f messages/s, main thread busy %.1f%%, longest wait of an event %.1f ms\n",
                    round + 1,
                    rates.last(),
                    busyShare.last(),
                    worstWait.last());
        std::fflush(stdout);
    }
    std::printf("%d campaigns of %d recipients, a log of %d rows before\n", campaignCount, recipients, logRows);
    print("four campaigns (messages/s)", rates, "");
    print("main thread busy", busyShare, "%");
    print("longest wait of an event in the main thread", worstWait, "ms");
    window->close();
    window.reset();
    sink.kill();
    sink.waitForFinished();
    std::printf("%s\n", allSent ? "every message sent" : "SOME MESSAGES WERE NOT SENT");
    // Exit status 1 if any round sent fewer than all the messages.
    return allSent ? 0 : 1;
}
