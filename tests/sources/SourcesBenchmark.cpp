// Opening a 100,000-row, 10-column list and walking it to the end, on the SQLite road (a blank
// list in DB.sqlite), the ODBC road (SQLite ODBC driver) and the MySQL road (a MariaDB server
// started by tests/scripts/mariadb.sh); list files (.xlsx of 100,000 rows, .xls of 65,535 rows,
// Access tables) through the list file reader, side by side with Python's openpyxl (read-only)
// and xlrd on the same files. Not part of CTest: run build/bin/sources_benchmark.
#include "platform/sources/ListSource.h"

#include <QCoreApplication>
#include <QDate>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <sys/resource.h>
#include <xlsxwriter.h>

namespace
{
// Rows in every generated source except the .xls file, which holds XlsRows; walk() expects this
// count by default.
constexpr int Rows = 100000;

// Reads the resident size in kB from the VmRSS line of /proc/self/status: "VmRSS:   123456 kB"
// gives 123456. Returns 0 when no such line is found.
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

// One temporary folder for the whole run, made on first use and removed at program exit. Every
// generated file and the MariaDB state folder live under it.
QTemporaryDir& workDir()
{
    static QTemporaryDir dir;
    return dir;
}

QString sqlitePath()
{
    // Built once, on the first call. The lambda creates CUSTOM_BENCH and fills it with a single
    // INSERT over a recursive CTE that counts from 1 to Rows.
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
            // For n = 1000 this gives Empresa 23 (1000 % 977), Ciudad 0, Codigo 01000 and Importe
            // 1250.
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

// Processor time of this process and of its ended children, in seconds: on a busy machine it
// compares readers more fairly than the clock does.
double cpuSeconds()
{
    double total = 0;
    // Adds user and system time for this process and for its waited-for children, so a reader
    // process counts once it has ended; 1 s plus 250000 µs gives 1.25.
    for (const int who : {RUSAGE_SELF, RUSAGE_CHILDREN}) {
        struct rusage usage;
        getrusage(who, &usage);
        total += static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
                 static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
    }
    return total;
}

// Opens the list (the read, timed and counted apart) and walks it to the end as text.
void walk(benchmark::State& state,
          const MailListRow& list,
          const SourceContext& context,
          int expectedRows = Rows,
          int expectedColumns = 10)
{
    long peakDelta = 0;
    double openSeconds = 0;
    double openCpu = 0;
    // Every iteration opens anew. The clock and CPU counters cover only the open, while the memory
    // growth covers the open and the walk together.
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        const long before = residentKb();
        QElapsedTimer timer;
        timer.start();
        RecordSet rows = ListSource::open(list, context);
        openSeconds += timer.nsecsElapsed() / 1e9;
        openCpu += cpuSeconds() - cpuBefore;
        // Summing the text length of every field forces each value to be produced as text, and
        // DoNotOptimize keeps the sum in use.
        qsizetype chars = 0;
        for (rows.first(); !rows.eof(); rows.next()) {
            for (int i = 0; i < rows.fieldCount(); ++i) {
                chars += rows.text(i).size();
            }
        }
        // Keeps the largest growth in resident kB since just before an open, across iterations; it
        // can be negative if memory was returned in between.
        peakDelta = std::max(peakDelta, residentKb() - before);
        // Checked after the walk, once every row has been visited; a mismatch marks the benchmark
        // as failed.
        if (rows.recordCount() != expectedRows || rows.fieldCount() != expectedColumns) {
            state.SkipWithError("wrong row or column count");
        }
        benchmark::DoNotOptimize(chars);
    }
    state.counters["rows"] = expectedRows;
    // Averages per iteration: 5 iterations totalling 2 s of open give open_ms 400.
    state.counters["open_ms"] = openSeconds * 1000.0 / static_cast<double>(state.iterations());
    state.counters["open_cpu_ms"] = openCpu * 1000.0 / static_cast<double>(state.iterations());
    state.counters["rss_growth_MB"] = static_cast<double>(peakDelta) / 1024.0;
}

// The largest resident size of the list file reader reading every sheet of the file once.
double readerPeakMb(const QString& file, const char* sheet)
{
    // Runs the list file reader under /usr/bin/time -f %M, which prints the peak resident size in
    // kB as the last line of stderr; dividing by 1024 gives MB. The reader's SQLite output goes to
    // a temporary folder dropped on return.
    QTemporaryDir out;
    QProcess p;
    p.start(QStringLiteral("/usr/bin/time"),
            {QStringLiteral("-f"),
             QStringLiteral("%M"),
             QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("corvane-listreader")),
             QStringLiteral("excel"),
             QStringLiteral("read"),
             file,
             out.filePath(QStringLiteral("o.sqlite")),
             QString::fromLatin1(sheet)});
    p.waitForFinished(600000);
    return QString::fromUtf8(p.readAllStandardError()).trimmed().section(QLatin1Char('\n'), -1).toDouble() / 1024.0;
}

void BM_SqliteBlankList(benchmark::State& state)
{
    MailListRow list;
    list.ListName = QStringLiteral("bench");
    list.DBType = QStringLiteral("MS Access");
    // Points the MS Access list type at the seeded DB.sqlite with Provider=SQLite.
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
    // A DRIVER= string naming the SQLite3 ODBC driver on the same file; the SQL uses no bracket
    // quoting.
    list.DBConnectionString = QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(sqlitePath());
    list.SQLText = QStringLiteral("SELECT * FROM CUSTOM_BENCH");
    list.EmailField = QStringLiteral("Email");
    walk(state, list, SourceContext{});
}

// Starts a server with the test script, which leaves socket, port, user and password as files in
// the state folder for value() to read. It then creates and fills the bench table. started becomes
// true only when the client exits with 0, and the destructor always calls stop.
struct MariaDb
{
    QString state;
    bool started = false;
    // Returns the trimmed content of the named state file, or an empty string when it cannot be
    // opened.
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
            // A failed start leaves started false, so BM_MariaDb skips with an error; the
            // destructor still runs stop.
            return;
        }
        QProcess client;
        // Connects through the socket with --no-defaults, so no option files are read, and feeds
        // the SQL on stdin. Closing the write channel ends input so the client can exit.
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
    // Function-local static: the server starts on the first call, is shared by all iterations and
    // is stopped at program exit.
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

// Ten columns: text, numbers, dates and booleans.
const char* const Headings[] = {
    "Email", "Nombre", "Empresa", "Ciudad", "Codigo", "Importe", "Cantidad", "Alta", "Activo", "Pais"};

QString xlsxPath()
{
    static const QString path = [] {
        const QString file = workDir().filePath(QStringLiteral("lista.xlsx"));
        // constant_memory makes libxlsxwriter write each row out as it goes, so rows must be
        // written in ascending order, as this loop does. A null tmpdir keeps the default temporary
        // folder.
        lxw_workbook_options options{};
        options.constant_memory = LXW_TRUE;
        options.tmpdir = nullptr;
        lxw_workbook* book = workbook_new_opt(file.toUtf8().constData(), &options);
        lxw_format* date = workbook_add_format(book);
        format_set_num_format(date, "dd/mm/yyyy");
        lxw_worksheet* sheet = workbook_add_worksheet(book, "Lista");
        for (int c = 0; c < 10; ++c) {
            worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), Headings[c], nullptr);
        }
        for (int n = 1; n <= Rows; ++n) {
            const lxw_row_t r = static_cast<lxw_row_t>(n);
            worksheet_write_string(
                sheet, r, 0, QStringLiteral("user%1@example.org").arg(n).toUtf8().constData(), nullptr);
            worksheet_write_string(sheet, r, 1, QStringLiteral("Nombre %1").arg(n).toUtf8().constData(), nullptr);
            worksheet_write_string(
                sheet, r, 2, QStringLiteral("Empresa %1").arg(n % 977).toUtf8().constData(), nullptr);
            worksheet_write_string(sheet, r, 3, QStringLiteral("Ciudad %1").arg(n % 50).toUtf8().constData(), nullptr);
            worksheet_write_string(sheet,
                                   r,
                                   4,
                                   QStringLiteral("%1").arg(n % 99999, 5, 10, QLatin1Char('0')).toUtf8().constData(),
                                   nullptr);
            worksheet_write_number(sheet, r, 5, n * 1.25, nullptr);
            worksheet_write_number(sheet, r, 6, n % 100, nullptr);
            // Months and days cycle: n = 13 gives 2015-02-14. Days stay in 1..28, so every date is
            // valid in every month.
            lxw_datetime when{2015, 1 + n % 12, 1 + n % 28, 0, 0, 0};
            worksheet_write_datetime(sheet, r, 7, &when, date);
            // Alternates TRUE and FALSE, TRUE on row 1.
            worksheet_write_boolean(sheet, r, 8, n % 2, nullptr);
            worksheet_write_string(sheet, r, 9, "España", nullptr);
        }
        workbook_close(book);
        return file;
    }();
    return path;
}

// 65,535 rows (the heading and 65,534 recipients) written by xlwt.
constexpr int XlsRows = 65534;

QString xlsPath()
{
    static const QString path = [] {
        const QString file = workDir().filePath(QStringLiteral("lista.xls"));
        // Takes the target path and row count as argv[1] and argv[2] and writes the same ten
        // columns as xlsxPath, with dates shown as DD/MM/YYYY.
        const char* script = R"(
import sys, datetime, xlwt
book = xlwt.Workbook(encoding='utf-8')
date = xlwt.easyxf(num_format_str='DD/MM/YYYY')
s = book.add_sheet('Lista')
for c, h in enumerate(['Email', 'Nombre', 'Empresa', 'Ciudad', 'Codigo', 'Importe', 'Cantidad', 'Alta', 'Activo', 'Pais']):
    s.write(0, c, h)
for n in range(1, int(sys.argv[2]) + 1):
    s.write(n, 0, 'user%d@example.org' % n); s.write(n, 1, 'Nombre %d' % n); s.write(n, 2, 'Empresa %d' % (n % 977))
    s.write(n, 3, 'Ciudad %d' % (n % 50)); s.write(n, 4, '%05d' % (n % 99999)); s.write(n, 5, n * 1.25)
    s.write(n, 6, n % 100); s.write(n, 7, datetime.date(2015, 1 + n % 12, 1 + n % 28), date)
    s.write(n, 8, bool(n % 2)); s.write(n, 9, 'España')
book.save(sys.argv[1])
)";
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"), QString::fromUtf8(script), file, QString::number(XlsRows)});
        return file;
    }();
    return path;
}

// Every file list is an MS Excel list named bench with Email as its address field; only the
// connection and the SQL vary.
MailListRow fileList(const QString& connection, const QString& sql)
{
    MailListRow list;
    list.ListName = QStringLiteral("bench");
    list.DBType = QStringLiteral("MS Excel");
    list.DBConnectionString = connection;
    list.SQLText = sql;
    list.EmailField = QStringLiteral("Email");
    return list;
}

void BM_XlsxFile(benchmark::State& state)
{
    walk(state,
         fileList(QStringLiteral(
                      "Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%1;Extended Properties=\"Excel 12.0;HDR=YES\"")
                      .arg(xlsxPath()),
                  QStringLiteral("SELECT * FROM [Lista$]")),
         SourceContext{});
    // Measured once after the timed loop in a separate reader process, so it adds nothing to
    // open_ms.
    state.counters["reader_peak_MB"] = readerPeakMb(xlsxPath(), "lista");
}

void BM_XlsFile(benchmark::State& state)
{
    walk(state,
         fileList(
             QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Extended Properties=\"Excel 8.0;HDR=YES\"")
                 .arg(xlsPath()),
             QStringLiteral("SELECT * FROM [Lista$]")),
         SourceContext{},
         XlsRows);
    state.counters["reader_peak_MB"] = readerPeakMb(xlsPath(), "lista");
}

// No tool here writes Access files: the largest table of the fixtures (Order Details of nwind.mdb,
// 2,155 rows, read 20 times over as 20 lists) stands in for a large one.
void BM_AccessFile(benchmark::State& state)
{
    MailListRow list;
    list.ListName = QStringLiteral("bench");
    list.DBType = QStringLiteral("MS Access");
    list.DBConnectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;")
                                  .arg(QStringLiteral(CORVANE_FIXTURES_DIR "/access/nwind.mdb"));
    list.SQLText = QStringLiteral("SELECT * FROM [Order Details]");
    list.EmailField = QStringLiteral("OrderID");
    double seconds = 0;
    double cpu = 0;
    // Each iteration opens the same table 20 times, as 20 lists, and counts every row of every
    // set; the total must be 20 × 2155 = 43,100.
    for (auto _ : state) {
        const double cpuBefore = cpuSeconds();
        QElapsedTimer timer;
        timer.start();
        qsizetype rows = 0;
        for (int i = 0; i < 20; ++i) {
            RecordSet set = ListSource::open(list, SourceContext{});
            for (set.first(); !set.eof(); set.next()) {
                benchmark::DoNotOptimize(set.text(0));
                ++rows;
            }
        }
        seconds += timer.nsecsElapsed() / 1e9;
        cpu += cpuSeconds() - cpuBefore;
        if (rows != 20 * 2155) {
            state.SkipWithError("wrong row count");
        }
    }
    state.counters["rows"] = 20 * 2155;
    state.counters["open_cpu_ms"] = cpu * 1000.0 / static_cast<double>(state.iterations());
    state.counters["open_ms"] = seconds * 1000.0 / static_cast<double>(state.iterations());
}

// No tool here writes Access files: a table of 100,002 rows is made from DateTestDatabase.mdb by
// repeating the one data page of its table DateTest (6 rows, 6 columns: numbers, dates, texts),
// listing the copies in a usage map of the kind large tables have, and raising the row count.
QString largeMdbPath()
{
    static const QString path = [] {
        const QString file = workDir().filePath(QStringLiteral("grande.mdb"));
        // The script edits a byte copy of the fixture and asserts two values it expects before
        // writing. A different fixture therefore stops it with an error instead of producing a
        // file.
        const char* script = R"(
# A 100,002-row Jet 4 table for benchmarks: DateTestDatabase.mdb's one data page of DateTest
# (6 rows) repeated, listed in a reference usage map, with the row count of the table definition raised.
import sys, struct
src, dst, pages = sys.argv[1], sys.argv[2], int(sys.argv[3])
d = bytearray(open(src, 'rb').read()); pg = 4096
tdef, data_pg, map_at, map_len = 0x12000, 20, 0x13fbb, 69
assert d[map_at] == 0 and struct.unpack('<I', d[tdef+16:tdef+20])[0] == 6
page = bytes(d[data_pg*pg:(data_pg+1)*pg])
first = len(d) // pg
for i in range(pages - 1):
    d += page
last = first + pages - 2
bitlen = (pg - 4) * 8
maps = last // bitlen + 1
assert maps <= (map_len - 1) // 4
map_pages = []
for m in range(maps):
    bm = bytearray(pg); bm[0] = 0x05
    for p in [data_pg] + list(range(first, last + 1)):
        if p // bitlen == m:
            i = p % bitlen; bm[4 + i // 8] |= 1 << (i % 8)
    map_pages.append(len(d) // pg); d += bm
row = bytearray(map_len); row[0] = 1
for m, p in enumerate(map_pages):
    row[1 + 4*m:5 + 4*m] = struct.pack('<I', p)
d[map_at:map_at + map_len] = row
d[tdef+16:tdef+20] = struct.pack('<I', 6 * pages)
open(dst, 'wb').write(d)
)";
        // 16667 pages of 6 rows each give the 6 × 16667 = 100,002 rows that BM_AccessLargeTable
        // expects.
        QProcess::execute(QStringLiteral("/usr/bin/python3"),
                          {QStringLiteral("-c"),
                           QString::fromUtf8(script),
                           QStringLiteral(CORVANE_FIXTURES_DIR "/access/DateTestDatabase.mdb"),
                           file,
                           QStringLiteral("16667")});
        return file;
    }();
    return path;
}

void BM_AccessLargeTable(benchmark::State& state)
{
    MailListRow list;
    list.ListName = QStringLiteral("bench");
    list.DBType = QStringLiteral("MS Access");
    list.DBConnectionString = QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;").arg(largeMdbPath());
    list.SQLText = QStringLiteral("SELECT * FROM [DateTest]");
    list.EmailField = QStringLiteral("ShortTextCol");
    // The table has 6 columns, so both expected counts are passed instead of the defaults.
    walk(state, list, SourceContext{}, 6 * 16667, 6);
}

// Python's readers on the same files, timed inside the script (load and walk every row); their
// peak memory is the Python process's own.
// Defines peak_mb() for the scripts.
const char* const peakOfThisProcess = R"(
def peak_mb():
    # VmHWM belongs to this process's own memory: ru_maxrss would also hold the peak of the
    # program that started it (Linux keeps it across fork and exec).
    with open("/proc/self/status") as f:
        return next(int(l.split()[1]) for l in f if l.startswith("VmHWM:")) / 1024
)";

// Each iteration starts a new interpreter with peak_mb() prepended to the script. The script
// prints wall seconds, peak MB and CPU seconds on one line: seconds and CPU are summed over
// iterations and the peak is the maximum. A nonzero exit or fewer than three fields ends the
// benchmark with an error.
void python(benchmark::State& state, const char* script, const QString& file)
{
    double seconds = 0;
    double cpu = 0;
    double peak = 0;
    for (auto _ : state) {
        QProcess p;
        p.start(QStringLiteral("/usr/bin/python3"),
                {QStringLiteral("-c"), QString::fromUtf8(peakOfThisProcess) + QString::fromUtf8(script), file});
        p.waitForFinished(600000);
        const QStringList out = QString::fromUtf8(p.readAllStandardOutput()).split(QLatin1Char(' '));
        if (p.exitCode() != 0 || out.size() < 3) {
            state.SkipWithError("the Python reader failed");
            return;
        }
        seconds += out.at(0).toDouble();
        peak = std::max(peak, out.at(1).toDouble());
        cpu += out.at(2).toDouble();
    }
    state.counters["open_ms"] = seconds * 1000.0 / static_cast<double>(state.iterations());
    state.counters["open_cpu_ms"] = cpu * 1000.0 / static_cast<double>(state.iterations());
    state.counters["peak_MB"] = peak;
}

void BM_OpenpyxlReadOnly(benchmark::State& state)
{
    python(state,
           R"(
import sys, time, openpyxl
t, c = time.perf_counter(), time.process_time()
wb = openpyxl.load_workbook(sys.argv[1], read_only=True)
n = sum(1 for row in wb.active.iter_rows(values_only=True))
print(time.perf_counter() - t, peak_mb(), time.process_time() - c)
)",
           xlsxPath());
}

void BM_Xlrd(benchmark::State& state)
{
    python(state,
           R"(
import sys, time, xlrd
t, c = time.perf_counter(), time.process_time()
s = xlrd.open_workbook(sys.argv[1]).sheet_by_index(0)
n = sum(1 for r in range(s.nrows) if s.row_values(r))
print(time.perf_counter() - t, peak_mb(), time.process_time() - c)
)",
           xlsPath());
}
} // namespace

// Fixed iteration counts replace the library's own choice. The benchmarks run in this order, so
// each generated file is made on first use by the first benchmark that needs it.
BENCHMARK(BM_XlsxFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_OpenpyxlReadOnly)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_XlsFile)->Unit(benchmark::kMillisecond)->Iterations(1);
BENCHMARK(BM_Xlrd)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AccessFile)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AccessLargeTable)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_SqliteBlankList)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_SqliteOdbc)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_MariaDb)->Unit(benchmark::kMillisecond)->Iterations(5);
