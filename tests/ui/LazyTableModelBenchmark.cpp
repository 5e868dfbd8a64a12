// Page reads of the log grid's model over a million-row MAILINGS_LOG, with and without an index
// on the sort column. Not a test: run by hand, ./ui_benchmarks.
#include "platform/ui/LazyTableModel.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace
{
// With a million rows, the three rows read are 0 at the top, 500000 in the middle and 999999 at
// the end.
constexpr int totalRows = 1000000;

// Members are built in declaration order, so the temporary directory exists before the constructor
// body asks it for the file path, and the connection name is kept so the model can open the same
// connection by name.
struct LogDatabase
{
    QTemporaryDir dir;
    QString name;

    LogDatabase(const QString& connection, bool indexed)
        : name(connection)
    {
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connection);
        db.setDatabaseName(dir.filePath("DB.sqlite"));
        db.open();
        QSqlQuery query(db);
        query.exec("CREATE TABLE MAILINGS_LOG (ID_MAILINGS_LOG INTEGER PRIMARY KEY AUTOINCREMENT, ID_MAILINGS "
                   "INTEGER, LogDate DATETIME, LogType VARCHAR(50), Error BOOLEAN DEFAULT 0, LogText TEXT)");
        // The recursive CTE counts x from 1 up to totalRows and inserts one row per x, so x = 3
        // gives ID_MAILINGS 3, Error 1 and a LogDate three seconds past the start.
        query.exec(QString("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                           "INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) SELECT x % 7, "
                           "datetime('2026-01-01', '+' || x || ' seconds'), 'MailSend', x % 2, "
                           "'destinatario' || x || '@example.com' FROM c")
                       .arg(totalRows));
        if (indexed) {
            // The index is built once over the filled table rather than kept up to date during the
            // bulk insert.
            query.exec("CREATE INDEX IX_MAILINGS_LOG_LogDate ON MAILINGS_LOG (LogDate)");
        }
    }
};

// Function-local statics build each database on first request and share it with every later run,
// so the million rows are written at most twice per process.
LogDatabase& database(bool indexed)
{
    static LogDatabase plain("benchPlain", false);
    static LogDatabase withIndex("benchIndexed", true);
    return indexed ? withIndex : plain;
}

// range(0): 0 top, 1 middle, 2 end; range(1): index on LogDate.
void pageRead(benchmark::State& state)
{
    // A nonzero second argument picks the database indexed on LogDate.
    LogDatabase& db = database(state.range(1) != 0);
    LazyTableModel model(db.name, "MAILINGS_LOG", "ID_MAILINGS_LOG");
    model.setColumns({{"ID_MAILINGS", "Campaña"}, {"LogDate", "Fecha"}, {"Error", "Error"}, {"LogText", "Mensaje"}});
    model.setSort("LogDate", Qt::DescendingOrder);
    const int rows[] = {0, totalRows / 2, totalRows - 1};
    const int row = rows[state.range(0)];
    // Each iteration times a refresh together with one LogText read from the chosen row.
    for (auto _ : state) {
        model.refresh();
        benchmark::DoNotOptimize(model.data(model.index(row, 3)));
    }
}
// The argument product gives 3 × 2 = 6 runs; for example, {2, 1} reads row 999999 with the index.
BENCHMARK(pageRead)->ArgsProduct({{0, 1, 2}, {0, 1}})->Unit(benchmark::kMillisecond);
} // namespace
