// Sending throughput against Postfix's smtp-sink, beside Postfix's own smtp-source on the same sink.
//   campaign_benchmark [recipients] [--rounds N] [--log-off] [--curve] [--sinks 4]
// Each round runs smtp-source, one campaign, then four campaigns at once, each over its own SQLite
// list of that many recipients (default 10000), a 9.5 KB HTML message with an inline image, logging
// on (a MAILINGS_LOG row per event, written by the sending threads). smtp-source sends the same
// number of messages of the same size on one connection, then four times as many on four
// connections at once (what the sink itself can take from four senders). Rounds interleave them,
// so a machine that gets busier meanwhile weighs on all of them; min, median and max over the
// rounds (default 5).
// --curve: one campaign over 1,000, 10,000 and 100,000 recipients, cost per recipient.
// --sinks 4: four sinks, each campaign of the four (and each smtp-source connection) on its own,
// as four campaigns meet a mail server of several processes rather than smtp-sink's one.
// The main thread's busy share is its processor time over the run's wall time.
#include "audience/accounts/MailAccount.h"
#include "campaigns/CampaignMessage.h"
#include "campaigns/PhpStep.h"
#include "platform/db/Connection.h"
#include "platform/db/LocalTimeZone.h"
#include "platform/db/TransactionGuard.h"
#include "platform/mail/MailGlobal.h"
#include "tests/campaigns/TestSenderHost.h"
#include "tests/common/MailServers.h"
#include "tests/common/TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <ctime>
#include <memory>
#include <sys/resource.h>
#include <vector>

namespace
{
using mailservers::canConnect;
using mailservers::freePort;

// Measures sending through smtp-sink. Bench starts the sinks on free local ports, then prepare
// fills a SQLite database with one account per sink and one list and one campaign per list size.
// prepare also builds one message so smtp-source can send messages of the same size. Each run
// resets every campaign's counters and log, starts the given campaign ids on TestSenderHost, waits
// for all of them, and reads back the completed count, wall time and processor time. main parses
// the arguments, then either walks the curve of list sizes or runs smtp-source and campaigns per
// round, printing min, median and max through stats. The HTML holds the image path followed by
// numbered paragraphs until it reaches at least 4000 characters.
QString htmlOfAbout6K(const QString& imagePath)
{
    QString html = QStringLiteral("<html><head><meta charset=\"utf-8\"><title>Oferta</title></head><body>"
                                  "<p>Hola [[Nombre]],</p><img src=\"%1\" alt=\"logo\">")
                       .arg(imagePath);
    int n = 0;
    while (html.size() < 4000) {
        html += QStringLiteral("<p>Línea %1 de la oferta de temporada: descuentos en toda la tienda para "
                               "clientes como usted.</p>\n")
                    .arg(++n);
    }
    return html + QStringLiteral("</body></html>");
}

// The processor time of the calling (main) thread: its busy time, whatever the machine's load.
double mainThreadCpuSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
}

// who is RUSAGE_SELF or RUSAGE_CHILDREN; user and system time are added, with the microseconds
// summed separately and divided by a million.
double cpuSeconds(int who)
{
    rusage u{};
    getrusage(who, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

struct Stats
{
    double min = 0;
    double median = 0;
    double max = 0;
};

Stats stats(QList<double> values)
{
    // Sorts its own copy. An empty list gives all zeros, and an even count takes the mean of the
    // two middle values, so {1, 2, 3, 4} has median 2.5.
    std::sort(values.begin(), values.end());
    if (values.isEmpty()) {
        return {};
    }
    const qsizetype n = values.size();
    const double median = n % 2 ? values.at(n / 2) : (values.at(n / 2 - 1) + values.at(n / 2)) / 2;
    return {values.first(), median, values.last()};
}

void print(const char* what, const QList<double>& values, const char* unit)
{
    const Stats s = stats(values);
    std::printf("%-44s min %9.2f  median %9.2f  max %9.2f %s\n", what, s.min, s.median, s.max, unit);
}

struct Bench
{
    // Holds the database, the image and the list files for as long as the Bench lives.
    QTemporaryDir dir;
    QString connectionString;
    // ports[i] belongs to sink i and is the SMTP port of account i + 1.
    QList<int> ports;
    std::vector<std::unique_ptr<QProcess>> sinks;
    qsizetype messageSize = 0;
    // The main database stays open for reset and for reading counts after each run.
    std::unique_ptr<Connection> db;

    bool startSinks(int n)
    {
        // Stops at the first sink that fails.
        for (int i = 0; i < n; ++i) {
            if (!startSink()) {
                return false;
            }
        }
        return true;
    }

    bool startSink()
    {
        const int port = freePort();
        // The port is recorded before the start, so ports and sinks keep the same order.
        ports.append(port);
        sinks.push_back(std::make_unique<QProcess>());
        QProcess& sink = *sinks.back();
        QStringList args;
        // When run as root, smtp-sink is told to take the nobody user.
        if (::geteuid() == 0) {
            args << QStringLiteral("-u") << QStringLiteral("nobody");
        }
        args << QStringLiteral("127.0.0.1:%1").arg(port) << QStringLiteral("256");
        sink.start(QStringLiteral("/usr/sbin/smtp-sink"), args);
        if (!sink.waitForStarted(5000)) {
            return false;
        }
        // Polls up to 250 times at 20 ms, about 5 seconds, until the port accepts a connection.
        for (int i = 0; i < 250 && !canConnect(port); ++i) {
            QThread::msleep(20);
        }
        return canConnect(port);
    }

    // The one campaign goes to the first sink; the four share them out.
    int accountOf(int campaign) const
    {
        // With four sinks, campaigns 2 to 5 go to accounts 1 to 4; campaign 4, for example, gives
        // (4 - 2) % 4 + 1 = 3. With one sink every campaign uses account 1.
        return campaign == 1 ? 1 : (campaign - 2) % int(ports.size()) + 1;
    }

    void prepare(const QList<int>& listSizes, bool logOff)
    {
        const QString dbPath = dir.filePath(QStringLiteral("DB.sqlite"));
        // Each run starts from a copy of the empty test database, made readable and writable by
        // its owner.
        QFile::copy(testpaths::emptyDatabase(), dbPath);
        QFile::setPermissions(dbPath, QFile::ReadOwner | QFile::WriteOwner);
        connectionString = QStringLiteral("Provider=SQLite;Data Source=%1").arg(dbPath);

        // The image file begins with the eight bytes given and is filled with computed bytes up to
        // 3000.
        QByteArray png("\x89PNG\r\n\x1a\n", 8);
        for (int i = 0; png.size() < 3000; ++i) {
            png += char(i * 37 % 251);
        }
        const QString image = dir.filePath(QStringLiteral("logo.png"));
        QFile f(image);
        f.open(QIODevice::WriteOnly);
        f.write(png);
        f.close();
        const QString html = htmlOfAbout6K(image);

        db = std::make_unique<Connection>();
        db->open(connectionString);
        // All accounts, settings, lists and campaigns are committed together at the end of
        // prepare.
        TransactionGuard guard(*db);
        // Account c sends to sink c (of as many as there are).
        for (int c = 1; c <= ports.size(); ++c) {
            db->execute(QStringLiteral("INSERT INTO ACCOUNTS (ID_ACCOUNTS, AccountName, AccountType, SMTPServer, "
                                       "SMTPPort, Email, EmailName) VALUES (?, 'Bench', 'POP3', '127.0.0.1', ?, "
                                       "'tienda@example.org', 'Tienda')"),
                        {c, ports.at(c - 1)});
        }
        // The --log-off flag becomes the DisableLog setting.
        db->execute(QStringLiteral("UPDATE SETTINGS SET DisableLog = ?"), {logOff});
        // Campaign c reads list c and sends through account accountOf(c); in curve mode the three
        // lists differ in size.
        for (int c = 1; c <= listSizes.size(); ++c) {
            const QString listFile = dir.filePath(QStringLiteral("lista%1.sqlite").arg(c));
            // Opening for writing creates the empty file that the SQLite connection then opens.
            QFile(listFile).open(QIODevice::WriteOnly);
            Connection list;
            list.open(QStringLiteral("Provider=SQLite;Data Source=%1").arg(listFile));
            // The list's rows go in under one transaction, committed before the main database
            // refers to the file.
            TransactionGuard listGuard(list);
            list.execute(QStringLiteral("CREATE TABLE Clientes (Email TEXT, Nombre TEXT)"));
            for (int r = 1; r <= listSizes.at(c - 1); ++r) {
                list.execute(
                    QStringLiteral("INSERT INTO Clientes VALUES (?, ?)"),
                    {QStringLiteral("c%1.r%2@example.org").arg(c).arg(r), QStringLiteral("Cliente %1").arg(r)});
            }
            listGuard.commit();
            // Each list is registered under id c with its connection string, its query and its
            // email column.
            db->execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, DBConnectionString, "
                                       "SQLText, EmailField) VALUES (?, 'Bench', '...', ?, "
                                       "'SELECT * FROM [Clientes]', 'Email')"),
                        {c, QStringLiteral("Provider=SQLite;Data Source=%1").arg(listFile)});
            db->execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Subject, ID_ACCOUNTS, "
                                       "ID_MAILLISTS, Message, MessageTxt, SendVia) VALUES (?, 'Bench', 'Oferta "
                                       "[[Nombre]]', ?, ?, ?, 'Hola [[Nombre]]', 'TO')"),
                        {c, accountOf(c), c, html});
        }
        guard.commit();

        // The size of one message as sent, for smtp-source.
        CampaignMessage::Campaign campaign;
        campaign.subject = QStringLiteral("Oferta [[Nombre]]");
        campaign.message = html;
        campaign.messageTxt = QStringLiteral("Hola [[Nombre]]");
        MailAccount account;
        account.email = QStringLiteral("tienda@example.org");
        CampaignMessage message(campaign, account);
        RecordSet one({{QStringLiteral("Email")}, {QStringLiteral("Nombre")}},
                      {{QStringLiteral("c1.r1@example.org"), QStringLiteral("Cliente 1")}});
        one.first();
        PhpStep php;
        message.BuildMessage(one, QStringLiteral("c1.r1@example.org"), php);
        messageSize = message.MailMessage().toMime().size();
    }

    // Messages per second over `sessions` connections at once; *cpuPerMessage, when asked:
    // smtp-source's processor time per message (microseconds).
    double smtpSource(int messages, int sessions, double* cpuPerMessage = nullptr)
    {
        // Children's processor time is read before and after, so the difference counts the
        // smtp-source processes that ended during this call.
        const double cpuBefore = cpuSeconds(RUSAGE_CHILDREN);
        QElapsedTimer timer;
        timer.start();
        // One sink: one smtp-source with that many connections; several: one smtp-source on each
        // (their share of the messages) over one connection.
        const int processes = ports.size() > 1 ? sessions : 1;
        std::vector<std::unique_ptr<QProcess>> sources;
        for (int i = 0; i < processes; ++i) {
            sources.push_back(std::make_unique<QProcess>());
            sources.back()->start(QStringLiteral("/usr/sbin/smtp-source"),
                                  {QStringLiteral("-d"),
                                   QStringLiteral("-l"),
                                   QString::number(messageSize),
                                   QStringLiteral("-m"),
                                   QString::number(messages / processes),
                                   QStringLiteral("-s"),
                                   QString::number(sessions / processes),
                                   QStringLiteral("-f"),
                                   QStringLiteral("tienda@example.org"),
                                   QStringLiteral("-t"),
                                   QStringLiteral("c@example.org"),
                                   QStringLiteral("127.0.0.1:%1").arg(ports.at(i % ports.size()))});
        }
        for (const auto& source : sources) {
            // -1 waits with no time limit.
            source->waitForFinished(-1);
        }
        const double seconds = timer.nsecsElapsed() / 1e9;
        if (cpuPerMessage) {
            *cpuPerMessage = (cpuSeconds(RUSAGE_CHILDREN) - cpuBefore) * 1e6 / messages;
        }
        return messages / seconds;
    }

    void reset()
    {
        TransactionGuard guard(*db);
        // Every campaign's counters are zeroed, not only the ones about to run, so each starts
        // from its first recipient and the later SUM counts only this run.
        db->execute(QStringLiteral("UPDATE MAILINGS SET RecNo = 0, Completed = 0, Failed = 0, Finished = 0, "
                                   "Start = 0, Pause = 0"));
        // The log is emptied too, so every run starts from the same empty table.
        db->execute(QStringLiteral("DELETE FROM MAILINGS_LOG"));
        guard.commit();
    }

    struct Run
    {
        double seconds = 0;
        qint64 messages = 0;
        double mainBusy = 0;      // share of the run's wall time
        double cpuPerMessage = 0; // this process's processor time per message (microseconds)
    };

    Run run(TestSenderHost& host, const QList<int>& ids)
    {
        reset();
        SenderContext context;
        context.connectionString = connectionString;
        context.appDirectory = dir.path();
        // Zero because reset has just cleared Completed.
        const qint64 completedBefore = 0;
        const double busyBefore = mainThreadCpuSeconds();
        const double cpuBefore = cpuSeconds(RUSAGE_SELF);
        QElapsedTimer t;
        t.start();
        for (const int id : ids) {
            // All ids are started before any waiting, so the four campaigns run at once.
            host.start(context, id);
        }
        // Waits at most one hour.
        host.waitForAll(60 * 60 * 1000);
        Run r;
        r.seconds = t.nsecsElapsed() / 1e9;
        r.messages = db->scalar(QStringLiteral("SELECT SUM(Completed) FROM MAILINGS")).toLongLong() - completedBefore;
        // Main-thread processor seconds over wall seconds: 2 s busy in a 10 s run gives 0.2, later
        // printed as 20%.
        r.mainBusy = (mainThreadCpuSeconds() - busyBefore) / r.seconds;
        // max keeps a run that sent nothing from dividing by zero.
        r.cpuPerMessage = (cpuSeconds(RUSAGE_SELF) - cpuBefore) * 1e6 / std::max<qint64>(1, r.messages);
        return r;
    }
};
} // namespace

int main(int argc, char** argv)
{
    pinLocalTimeZone(); // as the program does
    QCoreApplication app(argc, argv);
    mailGlobalInit();
    const QStringList args = app.arguments();
    int recipients = 10000;
    int rounds = 5;
    bool logOff = false;
    bool curve = false;
    int sinkCount = 1;
    // A bare argument is the recipient count. A flag without a value after it falls through, is
    // read as a number, and gives the usage message.
    for (int i = 1; i < args.size(); ++i) {
        if (args.at(i) == QLatin1String("--log-off")) {
            logOff = true;
        } else if (args.at(i) == QLatin1String("--curve")) {
            curve = true;
        } else if (args.at(i) == QLatin1String("--sinks") && i + 1 < args.size()) {
            sinkCount = std::max(1, args.at(++i).toInt());
        } else if (args.at(i) == QLatin1String("--rounds") && i + 1 < args.size()) {
            rounds = args.at(++i).toInt();
        } else {
            bool number = false;
            recipients = args.at(i).toInt(&number);
            if (!number || recipients <= 0) {
                std::fprintf(stderr,
                             "usage: campaign_benchmark [recipients] [--rounds N] [--log-off] [--curve] [--sinks N]\n");
                return 2;
            }
        }
    }

    Bench bench;
    if (!bench.startSinks(sinkCount)) {
        std::fprintf(stderr, "smtp-sink did not start (package postfix)\n");
        return 1;
    }
    // Curve mode makes lists of 1,000, 10,000 and 100,000 recipients; otherwise there are five
    // lists of recipients each, one for campaign 1 and four for campaigns 2 to 5.
    const QList<int> sizes = curve ? QList<int>{1000, 10000, 100000} : QList<int>(5, recipients);
    bench.prepare(sizes, logOff);
    TestSenderHost host(bench.connectionString);
    std::printf("message size %lld bytes, logging %s, %d rounds, %d sink%s\n",
                qint64(bench.messageSize),
                logOff ? "off" : "on",
                rounds,
                sinkCount,
                sinkCount > 1 ? "s" : "");

    bool allSent = true;
    if (curve) {
        std::printf("one campaign, cost per recipient by list size (microseconds; rate in messages/s)\n");
        for (int c = 1; c <= sizes.size(); ++c) {
            QList<double> cost;
            QList<double> rate;
            for (int r = 0; r < rounds; ++r) {
                const Bench::Run run = bench.run(host, {c});
                // allSent turns false once any run sends a different count from its list's size.
                allSent = allSent && run.messages == sizes.at(c - 1);
                // 10,000 messages in 5 s cost 500 us each.
                cost.append(run.seconds * 1e6 / run.messages);
                rate.append(run.messages / run.seconds);
            }
            const QByteArray label = QByteArray::number(sizes.at(c - 1)) + " recipients, us per recipient";
            print(label.constData(), cost, "us");
            print("  messages/s", rate, "");
        }
    } else {
        QList<double> sourceRate, sourceFourRate, sourceFourOverOne, singleRate, fourRate, singleShare, fourOverOne,
            busySingle, busyFour;
        QList<double> sourceCpu, singleCpu, fourCpu;
        for (int r = 0; r < rounds; ++r) {
            double cpu = 0;
            // cpu receives smtp-source's processor time per message, for the one-connection run
            // only.
            const double source = bench.smtpSource(recipients, 1, &cpu);
            sourceCpu.append(cpu);
            // The sink's own ceiling: smtp-source's four messages for each of one, over four connections.
            sourceFourRate.append(bench.smtpSource(4 * recipients, 4));
            // How much more the sink takes from four connections than from one in the same round.
            sourceFourOverOne.append(sourceFourRate.last() / source);
            const Bench::Run single = bench.run(host, {1});
            const Bench::Run four = bench.run(host, {2, 3, 4, 5});
            allSent = allSent && single.messages == recipients && four.messages == 4LL * recipients;
            sourceRate.append(source);
            singleRate.append(single.messages / single.seconds);
            fourRate.append(four.messages / four.seconds);
            // The one campaign's rate as a share of smtp-source's one-connection rate in the same
            // round.
            singleShare.append(singleRate.last() / source);
            fourOverOne.append(fourRate.last() / singleRate.last());
            // Stored as a percentage for printing.
            busySingle.append(100 * single.mainBusy);
            busyFour.append(100 * four.mainBusy);
            singleCpu.append(single.cpuPerMessage);
            fourCpu.append(four.cpuPerMessage);
            std::printf("round %d: smtp-source %.0f/s, one campaign %.0f/s (%.2fx), four %.0f/s (%.2fx one)\n",
                        r + 1,
                        source,
                        singleRate.last(),
                        singleShare.last(),
                        fourRate.last(),
                        fourOverOne.last());
            // Flushed so each round's line shows up while the next round runs.
            std::fflush(stdout);
        }
        std::printf("%d recipients per campaign\n", recipients);
        print("smtp-source, one connection (messages/s)", sourceRate, "");
        print("smtp-source, four connections (messages/s)", sourceFourRate, "");
        print("smtp-source four / smtp-source one", sourceFourOverOne, "x");
        print("one campaign (messages/s)", singleRate, "");
        print("four campaigns at once (messages/s)", fourRate, "");
        print("one campaign / smtp-source (same round)", singleShare, "x");
        print("four campaigns / one campaign (same round)", fourOverOne, "x");
        print("processor per message, smtp-source", sourceCpu, "us");
        print("processor per message, one campaign", singleCpu, "us");
        print("processor per message, four campaigns", fourCpu, "us");
        print("main thread busy, one campaign", busySingle, "%");
        print("main thread busy, four campaigns", busyFour, "%");
    }
    for (const auto& sink : bench.sinks) {
        // Sinks are killed and waited for before the result line.
        sink->kill();
        sink->waitForFinished();
    }
    std::printf("%s\n", allSent ? "every message sent" : "SOME MESSAGES WERE NOT SENT");
    // Exits with 1 when any run sent a different count from its list.
    return allSent ? 0 : 1;
}
