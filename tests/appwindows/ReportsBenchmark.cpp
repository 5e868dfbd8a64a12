// The statistics window over a log of 1,000,000 rows and 10,000 campaigns: the time from building
// the window to a campaign's first tab on screen (offscreen), for a typical campaign and for one
// that holds a tenth of the log, then each tab of the large one; and the process's peak memory.
// Usage: reports_benchmark [log rows] [campaigns]
#include "app/TQvDBFormReports.h"
#include "platform/text/TextTable.h"
#include "platform/db/Connection.h"
#include "tests/common/ProcessStatus.h"
#include "tests/common/TestPaths.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTabWidget>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace
{
// Campaign 1 holds a tenth of the log; the rest is spread evenly over the others. One send in
// twenty fails, with one of twenty error texts.
void fill(Connection& db, int logRows, int campaigns)
{
    db.execute(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                              "INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Subject, Message) "
                              "SELECT i, printf('Campaña %05d', i), 'Asunto', printf('%.*c', 2000, 'x') FROM n"),
               {campaigns});
    const int big = logRows / 10;
    db.execute(
        QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ?) "
                       "INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                       "SELECT CASE WHEN i <= ? THEN 1 ELSE 2 + (i % (? - 1)) END, "
                       "datetime('2016-01-01', printf('+%d seconds', i)), "
                       "CASE WHEN i % 20 = 0 THEN 'MailSendError' WHEN i % 97 = 0 THEN 'Skip' ELSE 'MailSend' END, "
                       "i % 20 = 0 OR i % 20 = 1, "
                       "CASE WHEN i % 20 = 0 THEN printf('550 5.1.1 Mailbox %d unavailable', i % 400 / 20) "
                       "ELSE printf('destinatario%d@ejemplo.es', i) END FROM n"),
        {logRows, big, campaigns});
}

double openOnce(int campaign)
{
    QElapsedTimer clock;
    clock.start();
    TQvDBFormReports window;
    window.selectCampaign(campaign);
    window.show();
    QCoreApplication::processEvents();
    return clock.nsecsElapsed() / 1e6;
}

// Median and slowest of five openings, after one that warms the file cache.
QString openCampaign(int campaign)
{
    openOnce(campaign);
    std::vector<double> times;
    for (int i = 0; i < 5; ++i) {
        times.push_back(openOnce(campaign));
    }
    std::sort(times.begin(), times.end());
    return QStringLiteral("median %1 ms, slowest %2 ms").arg(times[2], 0, 'f', 1).arg(times[4], 0, 'f', 1);
}
} // namespace

int main(int argc, char** argv)
{
    if (!std::getenv("QT_QPA_PLATFORM")) {
        setenv("QT_QPA_PLATFORM", "offscreen", 1);
    }
    QApplication app(argc, argv);
    const int logRows = argc > 1 ? std::atoi(argv[1]) : 1000000;
    const int campaigns = argc > 2 ? std::atoi(argv[2]) : 10000;
    TextTable::instance().load(testpaths::idiomaDatabase());
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("DB.sqlite"));
    QFile::copy(testpaths::emptyDatabase(), path);
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    Connection db;
    db.open(QStringLiteral("Data Source=%1").arg(path));
    QElapsedTimer fillClock;
    fillClock.start();
    fill(db, logRows, campaigns);
    std::printf("filled %d log rows, %d campaigns in %.1f s\n", logRows, campaigns, fillClock.elapsed() / 1000.0);
    TQvDBForm::setConnection(&db);
    const long before = processStatusKb("VmRSS:");

    const int typical = campaigns / 2;
    std::printf("typical campaign (%d rows) opened: %s\n",
                db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG WHERE ID_MAILINGS = ?"), {typical}).toInt(),
                qPrintable(openCampaign(typical)));
    std::printf("large campaign (%d rows) opened: %s\n",
                db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG WHERE ID_MAILINGS = 1")).toInt(),
                qPrintable(openCampaign(1)));

    TQvDBFormReports window;
    window.selectCampaign(1);
    window.show();
    auto* tabs = window.findChild<QTabWidget*>(QStringLiteral("cxGridLog"));
    for (int level = 1; level < TQvDBFormReports::LevelCount; ++level) {
        QElapsedTimer clock;
        clock.start();
        tabs->setCurrentIndex(level);
        QCoreApplication::processEvents();
        std::printf("large campaign, tab %d (%d rows): %.1f ms\n",
                    level,
                    window.levelData(static_cast<TQvDBFormReports::Level>(level)).recordCount(),
                    clock.nsecsElapsed() / 1e6);
    }
    std::printf(
        "memory: %ld MB resident before the window, peak %ld MB\n", before / 1024, processStatusKb("VmHWM:") / 1024);
    TQvDBForm::setConnection(nullptr);
    return 0;
}
