// Opening a small list file (100 rows) the way the program does, beside Python's openpyxl
// (.xlsx) and xlrd (.xls) in the same run: each run opens a fresh copy of the file, so nothing
// read before can help, after a pause as a user leaves between two lists (the program starts its
// next reader meanwhile; --no-pause measures opens back to back). Prints min/median/max of the
// runs in milliseconds and the ratio of the medians. Not part of CTest:
// build/bin/small_list_benchmark [runs] [--no-pause].
#include "platform/sources/ListSource.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <xlsxwriter.h>

namespace
{
// The data row count both writers produce under the heading row; ours() checks that exactly this
// many rows have a non-empty first column.
constexpr int Rows = 100;

struct Figures
{
    double min = 0;
    double median = 0;
    double max = 0;
};

// Takes the list by value because it sorts it. The median is the element at size/2: for 21 runs
// that is index 10, the 11th smallest, and for an even count it is the upper of the two middle
// values. main never asks for fewer than 5 runs, and python() returns before reaching this when
// its count is off.
Figures figures(QList<double> ms)
{
    std::sort(ms.begin(), ms.end());
    return {ms.first(), ms.at(ms.size() / 2), ms.last()};
}

void print(const char* what, const Figures& f)
{
    std::printf("%-44s min %7.1f  median %7.1f  max %7.1f ms\n", what, f.min, f.median, f.max);
}

// Writes one sheet, Clientes, with five headings in row 0 and rows 1..Rows below them: Empresa
// repeats every 7 rows (row 8 gives Empresa 1) and Importe is r * 1.5.
void writeXlsx(const QString& file)
{
    lxw_workbook* book = workbook_new(file.toUtf8().constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Clientes");
    const char* headings[] = {"Email", "Nombre", "Empresa", "Ciudad", "Importe"};
    for (int c = 0; c < 5; ++c) {
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), headings[c], nullptr);
    }
    for (int r = 1; r <= Rows; ++r) {
        worksheet_write_string(sheet, r, 0, QStringLiteral("user%1@example.org").arg(r).toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, r, 1, QStringLiteral("Nombre %1").arg(r).toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, r, 2, QStringLiteral("Empresa %1").arg(r % 7).toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, r, 3, "Madrid", nullptr);
        worksheet_write_number(sheet, r, 4, r * 1.5, nullptr);
    }
    workbook_close(book);
}

bool writeXls(const QString& file)
{
    // Has Python's xlwt write the same sheet as writeXlsx in .xls form. The row count goes in by
    // %1 substitution and the target path as argv[1], and success means exit code 0.
    return QProcess::execute(QStringLiteral("/usr/bin/python3"),
                             {QStringLiteral("-c"),
                              QStringLiteral("import sys, xlwt\n"
                                             "b = xlwt.Workbook(encoding='utf-8'); s = b.add_sheet('Clientes')\n"
                                             "for c, h in enumerate(['Email', 'Nombre', 'Empresa', 'Ciudad', "
                                             "'Importe']): s.write(0, c, h)\n"
                                             "for r in range(1, %1 + 1):\n"
                                             "    for c, v in enumerate(['user%d@example.org' % r, 'Nombre %d' % r, "
                                             "'Empresa %d' % (r % 7), 'Madrid', r * 1.5]): s.write(r, c, v)\n"
                                             "b.save(sys.argv[1])\n")
                                  .arg(Rows),
                              file}) == 0;
}

// Fresh copies of the file, one per run.
QStringList copies(const QString& file, const QString& folder, int runs)
{
    // Counts across calls, so copy names stay unique in the shared folder even when one file is
    // copied for several series; the third copy ever made of clientes.xlsx is
    // copia3-clientes.xlsx.
    static int made = 0;
    QStringList names;
    for (int i = 0; i < runs; ++i) {
        const QString copy =
            QDir(folder).filePath(QStringLiteral("copia%1-%2").arg(++made).arg(QFileInfo(file).fileName()));
        QFile::copy(file, copy);
        names << copy;
    }
    return names;
}

// Milliseconds slept before each open in ours(); main sets it to 0 for --no-pause. The sleep comes
// before the clock starts, so it is never timed.
int pauseMs = 300;

// With tablesFirst the table names are read before the open, and both fall inside the timed span.
Figures ours(const QStringList& files, bool tablesFirst)
{
    QList<double> ms;
    for (const QString& file : files) {
        QThread::msleep(static_cast<unsigned long>(pauseMs));
        MailListRow list;
        list.ListName = QStringLiteral("Prueba");
        list.DBType = QStringLiteral("MS Excel");
        list.DBConnectionString = QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%1;Extended "
                                                 "Properties=\"Excel 12.0 Xml;HDR=YES\"")
                                      .arg(file);
        list.SQLText = QStringLiteral("SELECT * FROM [Clientes$]");
        list.EmailField = QStringLiteral("Email");
        QElapsedTimer clock;
        clock.start();
        if (tablesFirst) {
            ListSource::tableNames(list, SourceContext{});
        }
        RecordSet rows = ListSource::open(list, SourceContext{});
        // Every data row has an address in column 0, so any other total is reported on stderr with
        // the file name, without stopping the series.
        int walked = 0;
        for (rows.first(); !rows.eof(); rows.next()) {
            walked += !rows.text(0).isEmpty();
        }
        // nsecsElapsed / 1e6 gives fractional milliseconds, the same unit the Python side prints.
        ms << clock.nsecsElapsed() / 1e6;
        if (walked != Rows) {
            std::fprintf(stderr, "%s: %d rows\n", qPrintable(file), walked);
        }
    }
    return figures(ms);
}

// The Python reader over the same copies, timed inside one interpreter.
Figures python(const char* reader, const QStringList& files)
{
    // The reader snippet defines walk(f). The appended loop times each file inside one
    // interpreter, so interpreter start and module import stay outside the figures. It prints one
    // millisecond value per file on a single space-separated line.
    const QString script = QString::fromUtf8(reader) + QStringLiteral(R"(
ms = []
for f in sys.argv[1:]:
    t = time.perf_counter()
    n = walk(f)
    ms.append((time.perf_counter() - t) * 1000)
print(' '.join('%.3f' % m for m in ms))
)");
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), QStringList{QStringLiteral("-c"), script} + files);
    p.waitForFinished(600000);
    QList<double> ms;
    for (const QByteArray& m : p.readAllStandardOutput().trimmed().split(' ')) {
        ms << m.toDouble();
    }
    // A count differing from the number of files, as when the script dies and prints nothing, is
    // reported with the script's stderr, and all-zero figures are returned.
    if (ms.size() != files.size()) {
        std::fprintf(stderr, "the Python reader failed: %s\n", p.readAllStandardError().constData());
        return {};
    }
    return figures(ms);
}

const char* const Openpyxl = R"(
import sys, time, openpyxl
def walk(f):
    wb = openpyxl.load_workbook(f, read_only=True)
    return sum(1 for row in wb.active.iter_rows(values_only=True))
)";

const char* const Xlrd = R"(
import sys, time, xlrd
def walk(f):
    s = xlrd.open_workbook(f).sheet_by_index(0)
    return sum(1 for r in range(s.nrows) if s.row_values(r))
)";
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // Runs default to 21. A given count below 5, including text that does not parse and so reads
    // as 0, is raised to 5.
    const int runs = argc > 1 ? std::max(5, QString::fromUtf8(argv[1]).toInt()) : 21;
    if (app.arguments().contains(QStringLiteral("--no-pause"))) {
        pauseMs = 0;
    }
    QTemporaryDir dir;
    const QString xlsx = dir.filePath(QStringLiteral("clientes.xlsx"));
    const QString xls = dir.filePath(QStringLiteral("clientes.xls"));
    writeXlsx(xlsx);
    if (!writeXls(xls)) {
        std::fprintf(stderr, "python3-xlwt is needed\n");
        return 1;
    }
    std::printf("%d rows, %d runs, each on a fresh copy, %d ms apart\n", Rows, runs, pauseMs);
    // Once untimed: the program's first read starts what later reads reuse.
    ours(copies(xlsx, dir.path(), 1), false);

    // The series run one after another in this order, each on copies made just before it, so no
    // series opens a file another has already read.
    const Figures xlsxOurs = ours(copies(xlsx, dir.path(), runs), false);
    const Figures xlsxEditor = ours(copies(xlsx, dir.path(), runs), true);
    const Figures xlsxPython = python(Openpyxl, copies(xlsx, dir.path(), runs));
    const Figures xlsOurs = ours(copies(xls, dir.path(), runs), false);
    const Figures xlsPython = python(Xlrd, copies(xls, dir.path(), runs));
    print(".xlsx: ListSource::open", xlsxOurs);
    print(".xlsx: table names, then ListSource::open", xlsxEditor);
    print(".xlsx: openpyxl (read-only) load and walk", xlsxPython);
    print(".xls:  ListSource::open", xlsOurs);
    print(".xls:  xlrd load and walk", xlsPython);
    // A ratio above 1 means the program's median is slower than the Python reader's. A failed
    // Python series leaves a median of 0 in the divisor.
    std::printf(".xlsx median ratio to openpyxl: open %.2fx, table names and open %.2fx\n",
                xlsxOurs.median / xlsxPython.median,
                xlsxEditor.median / xlsxPython.median);
    std::printf(".xls  median ratio to xlrd: open %.2fx\n", xlsOurs.median / xlsPython.median);
    return 0;
}
