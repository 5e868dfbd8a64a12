// The longest stall of the main thread's event loop while each of the program's waits on a server
// or a list runs against one that stalls: the account test, the test message, the list editor
// opening a list, the preview, "Comprobar" and Start's set-up, each driven through the real
// program's windows (offscreen) by the end-to-end driver. The mail server says nothing and hangs
// up after SILENCE seconds; the slow list is an ODBC query (SQLite driver) that computes about as
// long before it answers.
//
// stall_benchmark [ROUNDS] [SILENCE] [WAIT,WAIT...]   (defaults 5, 2 and all six)
#include "platform/db/Connection.h"
#include "tests/common/ScriptedServer.h"
#include "tests/e2e/ProgramRun.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>

namespace
{
// A statement that computes for a while before its rows come: n steps of a recursive count.
QString slowSelect(qint64 steps)
{
    // The count runs 1..steps and is joined as a single row to every client row, so the rows come
    // back unchanged and only after the whole count is done.
    return QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < %1) "
                          "SELECT c.* FROM clientes c, (SELECT COUNT(*) AS k FROM n) AS w")
        .arg(steps);
}

// The list's own database, and the steps that make its slow statement last about `seconds` here.
qint64 makeListSource(const QString& path, double seconds)
{
    // Times a probe of 2,000,000 steps and scales linearly: if the probe takes 400 ms and seconds
    // is 2, steps = 2,000,000 × 2 × 1000 / 400 = 10,000,000. The max with 1 avoids dividing by
    // zero when the probe takes under a millisecond. The inner block ends db and q before
    // removeDatabase, which Qt needs.
    qint64 steps = 0;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("source"));
        db.setDatabaseName(path);
        db.open();
        QSqlQuery q(db);
        q.exec(QStringLiteral("CREATE TABLE clientes (Id INTEGER, Email TEXT, Nombre TEXT)"));
        q.exec(QStringLiteral("INSERT INTO clientes VALUES (1, 'ana@example.org', 'Ana'), "
                              "(2, 'bo@example.org', 'Bo'), (3, 'chen@example.org', 'Chen')"));
        const qint64 probe = 2000000;
        QElapsedTimer clock;
        clock.start();
        q.exec(slowSelect(probe));
        // Reading every row makes the clock cover the whole statement.
        while (q.next()) {
        }
        steps = qint64(double(probe) * seconds * 1000.0 / double(std::max<qint64>(1, clock.elapsed())));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("source"));
    return steps;
}

// The program's data: an account whose servers are the silent one, a quick and a slow ODBC list,
// and a campaign on each.
void seed(const QString& dbPath, int silentPort, const QString& listSource, qint64 slowSteps)
{
    // Account 1 sends and receives through the silent server, with SMTPAut 0 and Verified 1.
    Connection db;
    db.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1").arg(dbPath));
    db.execute(QStringLiteral("INSERT INTO ACCOUNTS (ID_ACCOUNTS, AccountName, AccountType, SMTPServer, SMTPPort, "
                              "SMTPAut, Email, EmailName, POP3Server, POP3Port, POP3UserName, Verified) "
                              "VALUES (1, 'Lenta', 'IMAP', '127.0.0.1', ?, 0, 'lenta@example.org', 'Lenta', "
                              "'127.0.0.1', ?, 'lenta@example.org', 1)"),
               {silentPort, silentPort});
    // The program reads both lists through the SQLite3 ODBC driver from the file that
    // makeListSource wrote.
    const QString odbc = QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(listSource);
    const struct
    {
        int id;
        const char* name;
        QString sql;
    } lists[] = {{1, "Rápida", QStringLiteral("SELECT * FROM clientes")}, {2, "Lenta", slowSelect(slowSteps)}};
    for (const auto& l : lists) {
        db.execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, DBConnectionString, "
                                  "EmailField, TableName, SQLText, FieldList) "
                                  "VALUES (?, ?, '...', ?, 'Email', 'clientes', ?, ?)"),
                   {l.id, QString::fromUtf8(l.name), odbc, l.sql, QStringLiteral("Id\r\nEmail\r\nNombre\r\n")});
    }
    // Campaign 1, "Prueba", uses the quick list and campaign 2, "Lenta", the slow one; both use
    // account 1.
    for (const auto& [id, name, list] : {std::tuple{1, "Prueba", 1}, std::tuple{2, "Lenta", 2}}) {
        db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Subject, ModifiedDate, Charset, "
                                  "ID_ACCOUNTS, ID_MAILLISTS, Message, MessageTxt, IsPlainText) "
                                  "VALUES (?, ?, 'Hola [[Nombre]]', CURRENT_TIMESTAMP, 'utf-8', 1, ?, "
                                  "'<html><body><p>Hola [[Nombre]]</p></body></html>', '', 0)"),
                   {id, QString::fromUtf8(name), list});
    }
}

// One entry per round that succeeded, for each wait: the longest stall and the whole wait, both in
// ms.
struct Figures
{
    QList<qint64> stalls;
    QList<qint64> waits;
};

// Takes its own copy to sort. The median is the upper middle value for an even count: for 10, 20,
// 30 and 40 it is 30.
QString minMedianMax(QList<qint64> v)
{
    if (v.isEmpty()) {
        return QStringLiteral("-");
    }
    std::sort(v.begin(), v.end());
    return QStringLiteral("%1 / %2 / %3").arg(v.first()).arg(v.at(v.size() / 2)).arg(v.last());
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A missing or non-numeric argument gives 0 from atoi, which is raised to 1 round; the silence
    // is at least 0.5 s.
    const int rounds = argc > 1 ? std::max(1, atoi(argv[1])) : 5;
    const double silence = argc > 2 ? std::max(0.5, atof(argv[2])) : 2.0;

    QTemporaryDir tmp;
    const ScriptedServer silent = hostileMailServer({QStringLiteral("--protocol"),
                                                     QStringLiteral("imap"),
                                                     QStringLiteral("--mode"),
                                                     QStringLiteral("silent"),
                                                     QStringLiteral("--silence"),
                                                     QString::number(silence),
                                                     QStringLiteral("--lifetime"),
                                                     QStringLiteral("7200")});
    if (silent.port() == 0) {
        std::fprintf(stderr, "the silent mail server did not start\n");
        return 1;
    }

    const QString data = tmp.filePath(QStringLiteral("data"));
    if (const QString failed = ProgramRun::prepareDataFolder(data); !failed.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(failed));
        return 1;
    }
    const QString listSource = tmp.filePath(QStringLiteral("fuente.sqlite"));
    // The slow list is calibrated to the same number of seconds as the server's silence.
    seed(data + QStringLiteral("/DB.sqlite"), silent.port(), listSource, makeListSource(listSource, silence));

    const QProcessEnvironment env = ProgramRun::environment(tmp.path(), data);
    // One program run serves every round and every wait.
    ProgramRun run(data, env);
    if (!run.started()) {
        std::fprintf(stderr, "the program did not start: %s\n%s\n", qPrintable(run.error()), qPrintable(run.tail()));
        return 1;
    }
    // Each entry is the wait's name and its argument; "check" takes none, so an empty field is
    // sent.
    const QList<QStringList> allWaits = {{QStringLiteral("account"), QStringLiteral("Lenta")},
                                         {QStringLiteral("testmessage"), QStringLiteral("Prueba")},
                                         {QStringLiteral("listopen"), QStringLiteral("Lenta")},
                                         {QStringLiteral("preview"), QStringLiteral("Lenta")},
                                         {QStringLiteral("check"), QString()},
                                         {QStringLiteral("start"), QStringLiteral("Lenta")}};
    // A comma-separated subset of the names; the order of allWaits is kept, and names that match
    // none of them select nothing.
    const QStringList chosen = argc > 3 ? QString::fromLocal8Bit(argv[3]).split(QLatin1Char(',')) : QStringList();
    QList<QStringList> waits;
    for (const QStringList& w : allWaits) {
        if (chosen.isEmpty() || chosen.contains(w.first())) {
            waits << w;
        }
    }
    QMap<QString, Figures> figures;
    QStringList failures;
    for (int round = 0; round < rounds; ++round) {
        for (const QStringList& w : waits) {
            if (w.first() == QLatin1String("start")) {
                // Each round starts the campaign afresh, whatever the last round left.
                Connection db;
                db.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1/DB.sqlite").arg(data));
                db.execute(QStringLiteral("UPDATE MAILINGS SET Finished = 0, Pause = 0, RecNo = 0, Completed = 0, "
                                          "Failed = 0, Start = 0"));
                db.execute(QStringLiteral("DELETE FROM MAILINGS_LOG"));
            }
            // The driver runs the wait through the program's windows and reports maxStallMs and
            // waitMs.
            const ProgramRun::Answer a = run.command(QStringList{QStringLiteral("stall")} + w, 180000);
            // A failed wait is counted and left out of the figures; the rounds go on.
            if (!a.ok) {
                failures << QStringLiteral("%1: %2").arg(w.first(), a.text);
                std::fprintf(stderr, "%s failed: %s\n", qPrintable(w.first()), qPrintable(a.text));
                continue;
            }
            // A key the answer lacks reads as 0.
            figures[w.first()].stalls << a.value(QStringLiteral("maxStallMs")).toLongLong();
            figures[w.first()].waits << a.value(QStringLiteral("waitMs")).toLongLong();
            std::printf("round %d %-12s longest stall %6s ms, wait %6s ms\n",
                        round + 1,
                        qPrintable(w.first()),
                        qPrintable(a.value(QStringLiteral("maxStallMs"))),
                        qPrintable(a.value(QStringLiteral("waitMs"))));
            std::fflush(stdout);
        }
    }
    run.close();

    std::printf("\nLongest event-loop stall of the main thread per wait (min / median / max of %d runs; "
                "server or list stalling %.1f s; goal <= 250 ms)\n",
                rounds,
                silence);
    std::printf("%-12s %-24s %-24s %s\n", "wait", "longest stall ms", "whole wait ms", "goal");
    for (const QStringList& w : waits) {
        const Figures& f = figures[w.first()];
        // The goal counts as met only when every round's longest stall is at most 250 ms; a wait
        // with no successful round is shown as "failed".
        const bool met = !f.stalls.isEmpty() && *std::max_element(f.stalls.begin(), f.stalls.end()) <= 250;
        std::printf("%-12s %-24s %-24s %s\n",
                    qPrintable(w.first()),
                    qPrintable(minMedianMax(f.stalls)),
                    qPrintable(minMedianMax(f.waits)),
                    f.stalls.isEmpty() ? "failed" : (met ? "met" : "missed"));
    }
    // 2 when any wait failed in any round; set-up failures exited with 1 above.
    return failures.isEmpty() ? 0 : 2;
}
