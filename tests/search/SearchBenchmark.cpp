// Speed of a search over a 100,000-row, 20-column table: the statement for every searchable
// column (the dialog's normal view) built and run, and the rows found read into a record set.
#include "framework/SearchStatement.h"
#include "platform/db/Connection.h"
#include "platform/db/TransactionGuard.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace
{
// Row count for the shared table; most generated values cycle with it through modulo.
constexpr int rowCount = 100000;

// Holds the temporary directory, database file path, open connection and the search column list
// that every benchmark shares.
struct Database
{
    QTemporaryDir dir;
    QString path;
    Connection db;
    QList<SearchStatement::Column> columns;
};

Database& database()
{
    // The lambda runs once, on the first call, and the heap object is kept for the rest of the
    // process, so the 100,000 rows are built only once for all benchmarks.
    static Database* shared = [] {
        auto* d = new Database;
        d->path = d->dir.filePath(QStringLiteral("bench.sqlite"));
        QFile f(d->path);
        f.open(QIODevice::WriteOnly); // an empty file is an empty SQLite database
        f.close();
        d->db.open(QStringLiteral("Provider=SQLite;Data Source=") + d->path);
        d->db.execute(QStringLiteral(
            "CREATE TABLE BIG (ID INTEGER PRIMARY KEY, Name VARCHAR(100), Email VARCHAR(255), City VARCHAR(50), "
            "Country VARCHAR(50), Phone VARCHAR(20), Company VARCHAR(100), Title VARCHAR(50), Code VARCHAR(20), "
            "Notes TEXT, Extra TEXT, Joined DATETIME, LastSeen DATETIME, Birth DATETIME, Active BOOLEAN, "
            "Vip BOOLEAN, Amount DOUBLE, Rate DOUBLE, Visits INTEGER, Score INTEGER)"));
        // All inserts run inside one transaction, committed only after the last row.
        TransactionGuard guard(d->db);
        const QDateTime base(QDate(2020, 1, 1), QTime(0, 0));
        for (int i = 1; i <= rowCount; ++i) {
            d->db.execute(
                QStringLiteral("INSERT INTO BIG VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, "
                               "?, ?)"),
                {i,
                 QStringLiteral("Name %1").arg(i),
                 QStringLiteral("user%1@example.org").arg(i),
                 QStringLiteral("City %1").arg(i % 100),
                 QStringLiteral("Country %1").arg(i % 20),
                 QStringLiteral("+34 600 %1").arg(i, 6, 10, QLatin1Char('0')),
                 QStringLiteral("Company %1").arg(i % 500),
                 QStringLiteral("Title %1").arg(i % 7),
                 QStringLiteral("C%1").arg(i),
                 QStringLiteral("Some notes for row %1").arg(i),
                 QStringLiteral("More text %1").arg(i),
                 base.addSecs(i * 60),
                 base.addSecs(i * 90),
                 base.addDays(-(i % 20000)),
                 i % 2 == 0,
                 i % 10 == 0,
                 i * 1.25,
                 i % 100 / 7.0,
                 i % 1000,
                 i % 77});
        }
        guard.commit();
        // A single row is enough to read the field definitions, and each field's search class
        // comes from searchFieldClassOf.
        const RecordSet fields = d->db.query(QStringLiteral("SELECT * FROM BIG LIMIT 1"));
        for (const FieldDef& field : fields.fields()) {
            d->columns.append({field.name, {}, searchFieldClassOf(field)});
        }
        return d;
    }();
    return *shared;
}

void searchAllColumns(benchmark::State& state, const char* text)
{
    Database& d = database();
    const QLocale spanish(QLocale::Spanish, QLocale::Spain);
    qint64 found = 0;
    // Each iteration both builds the statement and runs the query, so the measured time covers
    // building, running and reading the rows.
    for (auto _ : state) {
        const SearchStatement statement = SearchStatement::build(
            QStringLiteral("SELECT * FROM BIG\r\n"), d.columns, QString::fromUtf8(text), spanish);
        const RecordSet rows = d.db.query(statement.sql(), statement.params());
        found = rows.recordCount();
        benchmark::DoNotOptimize(found);
    }
    // The counter reports the row count from the last iteration, which is the same for every
    // iteration.
    state.counters["rows_found"] = static_cast<double>(found);
}
// Each case runs for at least two seconds and reports milliseconds; the texts cover a handful of
// matches, no match, a date, a quote with a percent sign, and a short number found in many rows.
BENCHMARK_CAPTURE(searchAllColumns, fewRows, "Name 4242")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(searchAllColumns, noRow, "zzz")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(searchAllColumns, date, "5/3/2020")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(searchAllColumns, apostrophe, "o'neill 50%")->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK_CAPTURE(searchAllColumns, manyRows, "123")->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace

int main(int argc, char** argv)
{
    // The Qt application object is created before any benchmark runs and lives until main returns.
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
