// Opening a 100,000-row, 10-column list and walking it to the end, on the SQLite road (a blank
// list in DB.sqlite), the ODBC road (SQLite ODBC driver) and the MySQL road (a MariaDB server
// started by tests/scripts/mariadb.sh). Not part of CTest: run build/bin/sources_benchmark.
#include "platform/sources/ListSource.h"

#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

namespace
{
constexpr int Rows = 100000;

long residentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmRSS:")) {
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString sqlitePath()
{
    static const QString path = [] {
        const QString file = workDir().filePath(QStringLiteral("DB.sqlite"));
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("seed"));
            db.setDatabaseName(file);
            db.open();
            QSqlQuery q(db);
            q.exec(QStringLiteral(
                "CREATE TABLE CUSTOM_BENCH (Id INTEGER PRIMARY KEY, Email VARCHAR(255), Nombre VARCHAR(255), "
                "Empresa VARCHAR(255), Calle VARCHAR(255), Ciudad VARCHAR(255), Codigo VARCHAR(255), "
                "Pais VARCHAR(255), Importe FLOAT, Alta DATETIME)"));
            q.exec(QStringLiteral("WITH RECURSIVE s(n) AS (SELECT 1 UNION ALL SELECT n + 1 FROM s WHERE n < %1) "
                                  "INSERT INTO CUSTOM_BENCH SELECT n, 'user' || n || '@example.org', 'Nombre ' || n, "
                                  "'Empresa ' || (n % 977), 'Calle Mayor ' || n, 'Ciudad ' || (n % 50), "
                                  "printf('%05d', n % 99999), 'España', n * 1.25, '2015-03-01 10:30:00' FROM s")
                       .arg(Rows));
        }
        QSqlDatabase::removeDatabase(QStringLiteral("seed"));
        return file;
    }();
    return path;
}

void walk(benchmark::State& state, const MailListRow& list, const SourceContext& context)
{
    long peakDelta = 0;
    double openSeconds = 0;
    for (auto _ : state) {
        const long before = residentKb();
        QElapsedTimer timer;
        timer.start();
        RecordSet rows = ListSource::open(list, context);
        openSeconds += timer.nsecsElapsed() / 1e9;
        qsizetype chars = 0;
        for (rows.first(); !rows.eof(); rows.next()) {
            for (int i = 0; i < rows.fieldCount(); ++i) {
                chars += rows.text(i).size();
            }
        }
        peakDelta = std::max(peakDelta, residentKb() - before);
        if (rows.recordCount() != Rows || rows.fieldCount() != 10) {
            state.SkipWithError("wrong row or column count");
        }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["rows"] = Rows;
    state.counters["open_ms"] = openSeconds * 1000.0 / static_cast<double>(state.iterations());
    state.counters["rss_growth_MB"] = static_cast<double>(peakDelta) / 1024.0;
}

void BM_SqliteBlankList(benchmark::State& state)
{
    MailListRow list;
    list.ListName = QStringLiteral("bench");
    list.DBType = QStringLiteral("MS Access");
    list.DBConnectionString = QStringLiteral("Provider=SQLite;Data Source=%1;").arg(sqlitePath());
    list.SQLText = QStringLiteral("SELECT * FROM [CUSTOM_BENCH]");
    list.EmailField = QStringLiteral("Email");
    walk(state, list, SourceContext{});
}

void BM_SqliteOdbc(benchmark::State& state)
{
    MailListRow list;
    list.ListName = QStringLiteral("bench");
    list.DBType = QStringLiteral("...");
    list.DBConnectionString = QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(sqlitePath());
    list.SQLText = QStringLiteral("SELECT * FROM CUSTOM_BENCH");
    list.EmailField = QStringLiteral("Email");
    walk(state, list, SourceContext{});
}

struct MariaDb
{
    QString state;
    bool started = false;
    QString value(const char* name) const
    {
        QFile f(state + QLatin1Char('/') + QLatin1String(name));
        return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
    }
    MariaDb()
        : state(workDir().filePath(QStringLiteral("mariadb")))
    {
        const QString script = QStringLiteral(CORVANE_TEST_SCRIPTS "/mariadb.sh");
        if (QProcess::execute(script, {QStringLiteral("start"), state}) != 0) {
            return;
        }
        QProcess client;
        client.start(
            QStringLiteral("mariadb"),
            {QStringLiteral("--no-defaults"), QStringLiteral("-S"), value("socket"), QStringLiteral("corvane_lists")});
        client.waitForStarted();
        client.write(
            QStringLiteral("CREATE TABLE bench (Id INT PRIMARY KEY, Email VARCHAR(255), Nombre VARCHAR(255), "
                           "Empresa VARCHAR(255), Calle VARCHAR(255), Ciudad VARCHAR(255), Codigo VARCHAR(255), "
                           "Pais VARCHAR(255), Importe DOUBLE, Alta DATETIME);"
                           "INSERT INTO bench SELECT seq, CONCAT('user', seq, '@example.org'), CONCAT('Nombre ', seq), "
                           "CONCAT('Empresa ', seq % 977), CONCAT('Calle Mayor ', seq), CONCAT('Ciudad ', seq % 50), "
                           "LPAD(seq % 99999, 5, '0'), 'España', seq * 1.25, '2015-03-01 10:30:00' FROM seq_1_to_%1;")
                .arg(Rows)
                .toUtf8());
        client.closeWriteChannel();
        client.waitForFinished(120000);
        started = client.exitCode() == 0;
    }
    ~MariaDb()
    {
        QProcess::execute(QStringLiteral(CORVANE_TEST_SCRIPTS "/mariadb.sh"), {QStringLiteral("stop"), state});
    }
};

void BM_MariaDb(benchmark::State& state)
{
    static MariaDb server;
    if (!server.started) {
        state.SkipWithError("MariaDB could not be started");
        return;
    }
    MailListRow list;
    list.ListName = QStringLiteral("bench");
    list.DBType = QStringLiteral("MySQL");
    list.ServerName = QStringLiteral("127.0.0.1");
    list.ServerPort = server.value("port").toInt();
    list.UserName = server.value("user");
    list.Pass = server.value("password");
    list.DBName = QStringLiteral("corvane_lists");
    list.SQLText = QStringLiteral("SELECT * FROM `bench`");
    list.EmailField = QStringLiteral("Email");
    walk(state, list, SourceContext{});
}
} // namespace

BENCHMARK(BM_SqliteBlankList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SqliteOdbc)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MariaDb)->Unit(benchmark::kMillisecond)->Iterations(5);
