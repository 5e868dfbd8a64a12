// corvane-listreader: reads an Access or Excel file for the program, in a process of its own, so
// that a damaged file that crashes or hangs a parsing library costs only this process. The
// program sets its limits and reads what it writes:
//
//   corvane-listreader access|excel tables FILE
//       stdout: "ok", then one table name per line
//   corvane-listreader [--row-bytes=N] [--held-bytes=N] access|excel read FILE OUTPUT NAME...
//       copies the tables whose lower-case names are among NAME... into the new SQLite file OUTPUT
//       (sheets as "Sheet1$", with "Sheet1" as a second name); stdout: "ok". A row whose text
//       passes N bytes ends it with status 5; rows that would need more than N bytes in the
//       program (see OutputBounds) end it with status 6.
//
// A file it cannot read: stdout "error", then the reason on the next line, exit status 3.
// Anything on stderr, another status or a signal means the file damaged a library.
#include "platform/sources/SourceError.h"
#include "platform/sources/reader/AccessFile.h"
#include "platform/sources/reader/TableWriter.h"
#include "platform/sources/reader/Workbook.h"

#include <QFile>
#include <QStringList>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <malloc.h>

#if defined(__SANITIZE_ADDRESS__)
// The program bounds this process's memory with setrlimit, which AddressSanitizer's shadow memory
// cannot live with; bound it through the sanitizer instead. Libraries keep a little memory for
// good, which is no fault of the file.
extern "C" const char* __asan_default_options()
{
    return "hard_rss_limit_mb=2048:detect_leaks=0";
}
#endif

namespace
{
constexpr int ExitRefused = 3;
constexpr int ExitRowTooLarge = 5;
constexpr int ExitTablesTooLarge = 6;

void say(const QString& text)
{
    const QByteArray utf8 = text.toUtf8() + '\n';
    std::fwrite(utf8.constData(), 1, static_cast<size_t>(utf8.size()), stdout);
}

QStringList tables(bool access, const QString& path)
{
    if (access) {
        return AccessFile(path).tableNames();
    }
    QStringList names;
    for (const QString& sheet : Workbook::open(path)->sheetNames()) {
        names.append(sheet + QLatin1Char('$'));
    }
    return names;
}

void read(
    bool access, const QString& path, const QString& output, const QStringList& wanted, const OutputBounds& bounds)
{
    OutputDatabase out(output, bounds);
    if (access) {
        const AccessFile file(path);
        for (const QString& table : file.tableNames()) {
            if (wanted.contains(table.toLower())) {
                file.copyTable(table, out);
            }
        }
        return;
    }
    // Left to the end of the process, which follows at once (see main).
    Workbook* book = Workbook::open(path).release();
    for (const QString& sheet : book->sheetNames()) {
        const QString dollar = sheet + QLatin1Char('$');
        if (!wanted.contains(sheet.toLower()) && !wanted.contains(dollar.toLower())) {
            continue;
        }
        // Sheets answer to "Sheet1$", as the Excel providers name them, and to their plain name.
        writeSheet(out, dollar, book->readSheet(sheet));
        if (!out.hasTable(sheet)) {
            out.addAlias(sheet, dollar);
        }
    }
}

// Takes the leading "--name=value" options off the arguments.
OutputBounds takeBounds(int& argc, char**& argv)
{
    OutputBounds bounds;
    while (argc > 1 && std::strncmp(argv[1], "--", 2) == 0) {
        const char* option = argv[1];
        const char* value = std::strchr(option, '=');
        const qint64 number = value ? std::strtoll(value + 1, nullptr, 10) : -1;
        if (std::strncmp(option, "--row-bytes=", 12) == 0) {
            bounds.rowBytes = number;
        } else if (std::strncmp(option, "--held-bytes=", 13) == 0) {
            bounds.heldBytes = number;
        }
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    return bounds;
}
} // namespace

int main(int argc, char** argv)
{
    const OutputBounds bounds = takeBounds(argc, argv);
    if (argc < 4 || (std::strcmp(argv[1], "access") != 0 && std::strcmp(argv[1], "excel") != 0)) {
        std::fputs("usage: corvane-listreader access|excel tables FILE | read FILE OUTPUT NAME...\n", stderr);
        return 2;
    }
    const bool access = std::strcmp(argv[1], "access") == 0;
    // libmdb takes and frees a block of a megabyte for every text value it reads: keep such blocks
    // in the heap rather than mapping and unmapping them each time.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    const QString path = QFile::decodeName(argv[3]);
    try {
        if (std::strcmp(argv[2], "tables") == 0) {
            const QStringList names = tables(access, path);
            say(QStringLiteral("ok"));
            for (const QString& name : names) {
                say(name);
            }
        } else if (std::strcmp(argv[2], "read") == 0 && argc >= 5) {
            QStringList wanted;
            for (int i = 5; i < argc; ++i) {
                wanted.append(QString::fromUtf8(argv[i]));
            }
            read(access, path, QFile::decodeName(argv[4]), wanted, bounds);
            say(QStringLiteral("ok"));
            // The output is committed and closed; freeing a large workbook string by string would
            // cost a good part of the read, for nothing.
            std::fflush(stdout);
            std::_Exit(0);
        } else {
            std::fputs("unknown command\n", stderr);
            return 2;
        }
    } catch (const OutputTooLarge& e) {
        return e.row ? ExitRowTooLarge : ExitTablesTooLarge; // the program says why, in the user's language
    } catch (const SourceError& e) {
        say(QStringLiteral("error"));
        say(QString(e.message()).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        return ExitRefused;
    } catch (const std::bad_alloc&) {
        return 4; // the memory limit: the program reports it
    } catch (const std::exception& e) {
        say(QStringLiteral("error"));
        say(QString::fromUtf8(e.what()).replace(QLatin1Char('\n'), QLatin1Char(' ')));
        return ExitRefused;
    }
    std::fflush(stdout);
    return 0;
}
