// Time and peak memory of this program while it reads or refuses hostile lists with the default
// limits: the widest .xlsx row there can be (1,999 values of Excel's longest text, 65 MB, read), an
// .xlsx of 4 columns x 4,100 rows that all name one 32 KB shared string (537 MB of text from a
// small file), and a blank list whose one row holds 30 values of 30 MB. Not part of CTest: run
// build/bin/list_bounds_benchmark [RUNS].
#include "platform/sources/ListSource.h"
#include "platform/sources/SourceError.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <algorithm>
#include <cstdio>
#include <vector>
#include <xlsxwriter.h>

namespace
{
// Returns the process's resident-memory high-water mark in kB, taken from the VmHWM line of
// /proc/self/status; 0 when the line is absent or the file cannot be read.
long peakResidentKb()
{
    QFile f(QStringLiteral("/proc/self/status"));
    f.open(QIODevice::ReadOnly);
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.startsWith("VmHWM:")) {
            // A line reads like "VmHWM:   123456 kB": dropping the six-character label, trimming
            // and taking the first space-separated token leaves 123456.
            return line.mid(6).trimmed().split(' ').first().toLong();
        }
    }
    return 0;
}

// Starts a new peak (Linux: writing 5 to clear_refs resets VmHWM).
void resetPeak()
{
    QFile f(QStringLiteral("/proc/self/clear_refs"));
    // If the file cannot be opened the peak is not reset, so a run's figure can carry the highest
    // peak of an earlier run.
    if (f.open(QIODevice::WriteOnly)) {
        f.write("5");
    }
}

// Row 0 gets the headings C0, C1, ... and rows 1 to rows of every column get the same
// 32,767-character text; false when the workbook cannot be created or saved.
bool writeRepeatedXlsx(const QString& file, int rows, int columns)
{
    lxw_workbook* book = workbook_new(file.toUtf8().constData());
    if (!book) {
        return false;
    }
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Hoja1");
    const QByteArray text(32767, 'x');
    for (int c = 0; c < columns; ++c) {
        worksheet_write_string(sheet, 0, static_cast<lxw_col_t>(c), ("C" + QByteArray::number(c)).constData(), nullptr);
        for (int r = 1; r <= rows; ++r) {
            worksheet_write_string(
                sheet, static_cast<lxw_row_t>(r), static_cast<lxw_col_t>(c), text.constData(), nullptr);
        }
    }
    // libxlsxwriter writes the file when the workbook is closed, so a write error shows up here.
    return workbook_close(book) == LXW_NO_ERROR;
}

// Builds CUSTOM_ANCHA with 30 TEXT columns and one row in which SQLite's printf('%.*c', 30000000,
// 'x') gives every value 30,000,000 characters: 900 MB in one row.
bool writeWideRowDatabase(const QString& file)
{
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("bench"));
        db.setDatabaseName(file);
        QStringList columns;
        QStringList values;
        for (int c = 0; c < 30; ++c) {
            columns << QStringLiteral("C%1 TEXT").arg(c);
            values << QStringLiteral("printf('%.*c', 30000000, 'x')");
        }
        // The INSERT runs only once the database has opened and the table has been created.
        ok = db.open() &&
             QSqlQuery(db).exec(QStringLiteral("CREATE TABLE CUSTOM_ANCHA (%1)").arg(columns.join(u','))) &&
             QSqlQuery(db).exec(QStringLiteral("INSERT INTO CUSTOM_ANCHA VALUES (%1)").arg(values.join(u',')));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("bench"));
    return ok;
}

struct Case
{
    const char* name;
    MailListRow list;
};

MailListRow listOf(const QString& type, const QString& connection, const QString& sql)
{
    MailListRow row;
    row.ListName = QStringLiteral("Hostil");
    row.DBType = type;
    row.DBConnectionString = connection;
    row.SQLText = sql;
    return row;
}
} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // A first argument below 1 or not a number (atoi gives 0) still makes one run; without it,
    // five runs.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    QTemporaryDir dir;
    const QString wide = dir.filePath(QStringLiteral("ancha.xlsx"));
    const QString expanding = dir.filePath(QStringLiteral("expande.xlsx"));
    // 1,999 columns x 32,767 characters = 65,501,233 bytes in one row; 4,100 rows x 4 columns =
    // 16,400 cells naming one string, 537,378,800 bytes once expanded.
    if (!writeRepeatedXlsx(wide, 1, 1999) || !writeRepeatedXlsx(expanding, 4100, 4) ||
        !writeWideRowDatabase(dir.filePath(QStringLiteral("DB.sqlite")))) {
        std::fprintf(stderr, "cannot write the fixtures\n");
        return 1;
    }
    // HDR=YES makes the first row of the sheet give the column names.
    const auto excel = [](const QString& path) {
        return QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%1;Extended Properties=\"Excel "
                              "12.0;HDR=YES\"")
            .arg(path);
    };
    const std::vector<Case> cases{
        {"xlsx, one row of 1,999 x 32 KB",
         listOf(QStringLiteral("MS Excel"), excel(wide), QStringLiteral("SELECT * FROM [Hoja1$]"))},
        {"xlsx, shared strings to 537 MB",
         listOf(QStringLiteral("MS Excel"), excel(expanding), QStringLiteral("SELECT * FROM [Hoja1$]"))},
        {"blank list, one row of 30 x 30 MB",
         listOf(QStringLiteral("MS Access"),
                QStringLiteral("Provider=SQLite;Data Source=DB.sqlite;"),
                QStringLiteral("SELECT * FROM [CUSTOM_ANCHA]"))},
    };
    SourceContext context;
    // The blank-list case names its database only as DB.sqlite, the file writeWideRowDatabase made
    // in this folder.
    context.dataFolder = dir.path();
    context.requireEmailField = false;
    std::printf("%d runs each, default limits (deadline %d s); peak is this program's resident memory\n",
                runs,
                context.queryLimits.seconds);
    for (const Case& c : cases) {
        std::vector<double> seconds;
        std::vector<long> peaks;
        QString outcome;
        // Each run opens the list afresh; only the last run's outcome is printed.
        for (int run = 0; run < runs; ++run) {
            resetPeak();
            QElapsedTimer timer;
            timer.start();
            try {
                outcome = QStringLiteral("accepted, %1 rows").arg(ListSource::open(c.list, context).recordCount());
            } catch (const SourceError& e) {
                outcome = QStringLiteral("refused: ") + e.message().left(110);
            }
            seconds.push_back(timer.nsecsElapsed() / 1e9);
            peaks.push_back(peakResidentKb() / 1024);
        }
        // Times and peaks are sorted apart, so a printed min, median or max may come from
        // different runs; index size/2 is the median, run 3 of 5 by default.
        std::sort(seconds.begin(), seconds.end());
        std::sort(peaks.begin(), peaks.end());
        std::printf("%-34s time min %6.2f median %6.2f max %6.2f s; peak min %5ld median %5ld max %5ld MB\n  %s\n",
                    c.name,
                    seconds.front(),
                    seconds[seconds.size() / 2],
                    seconds.back(),
                    peaks.front(),
                    peaks[peaks.size() / 2],
                    peaks.back(),
                    qPrintable(outcome));
    }
    return 0;
}
