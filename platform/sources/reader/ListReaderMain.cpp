// corvane-listreader: reads an Access or Excel file for the program, in a process of its own, so
// that a damaged file that crashes or hangs a parsing library costs only this process. The
// program sets its limits and reads what it writes:
//
//   corvane-listreader [--language=NAME] access|excel tables FILE
//       stdout: "ok", then one table name per line
//   corvane-listreader [--language=NAME] [--row-bytes=N] [--held-bytes=N] access|excel read FILE OUTPUT NAME...
//       copies the tables whose lower-case names are among NAME... ("*": every table) into the
//       new SQLite file OUTPUT (sheets as "Sheet1$", with "Sheet1" as a second name); stdout:
//       "ok", then the names of all the file's tables, one per line. A row whose text passes N
//       bytes ends it with status 5; rows that would need more than N bytes in the program (see
//       OutputBounds) end it with status 6.
//
// A file it cannot read: stdout "error", then the reason on the next line, exit status 3; the
// reason is in the language NAME of the text table beside it (Spanish without it).
// Anything on stderr, another status or a signal means the file damaged a library.
//
//   corvane-listreader serve
//       started before it is needed, waits on its standard input for one command (see
//       ReaderService for the request), runs it as above and ends: a command then does not wait
//       for a program to start and load its libraries.
#include "platform/sources/SourceError.h"
#include "platform/sources/reader/AccessFile.h"
#include "platform/sources/reader/ReaderTexts.h"
#include "platform/sources/reader/TableWriter.h"
#include "platform/sources/reader/Workbook.h"

#include <QFile>
#include <QStringList>
#include <QXmlStreamReader>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <malloc.h>
#include <sqlite3.h>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <vector>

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

// Copies the tables asked for ("*": all of them); the names of all the file's tables.
QStringList read(
    bool access, const QString& path, const QString& output, const QStringList& wanted, const OutputBounds& bounds)
{
    OutputDatabase out(output, bounds);
    const bool all = wanted.contains(QStringLiteral("*"));
    if (access) {
        const AccessFile file(path);
        const QStringList names = file.tableNames();
        for (const QString& table : names) {
            if (all || wanted.contains(table.toLower())) {
                file.copyTable(table, out);
            }
        }
        return names;
    }
    // Left to the end of the process, which follows at once (see main).
    Workbook* book = Workbook::open(path).release();
    QStringList names;
    for (const QString& sheet : book->sheetNames()) {
        const QString dollar = sheet + QLatin1Char('$');
        names.append(dollar);
        if (!all && !wanted.contains(sheet.toLower()) && !wanted.contains(dollar.toLower())) {
            continue;
        }
        // Sheets answer to "Sheet1$", as the Excel providers name them, and to their plain name.
        writeSheet(out, dollar, book->readSheet(sheet));
        if (!out.hasTable(sheet)) {
            out.addAlias(sheet, dollar);
        }
    }
    return names;
}

// Takes the leading "--name=value" options off the arguments.
OutputBounds takeOptions(int& argc, char**& argv, QString& language)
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
        } else if (std::strncmp(option, "--language=", 11) == 0) {
            language = QString::fromUtf8(value + 1);
        }
        argv[1] = argv[0];
        ++argv;
        --argc;
    }
    return bounds;
}

// One command, as the program's arguments name it; the exit status.
int runCommand(int argc, char** argv)
{
    QString language;
    const OutputBounds bounds = takeOptions(argc, argv, language);
    if (argc < 4 || (std::strcmp(argv[1], "access") != 0 && std::strcmp(argv[1], "excel") != 0)) {
        std::fputs("usage: corvane-listreader access|excel tables FILE | read FILE OUTPUT NAME...\n", stderr);
        return 2;
    }
    const bool access = std::strcmp(argv[1], "access") == 0;
    const QString path = QFile::decodeName(argv[3]);
    loadReaderTexts(language);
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
            const QStringList names = read(access, path, QFile::decodeName(argv[4]), wanted, bounds);
            say(QStringLiteral("ok"));
            for (const QString& name : names) {
                say(name);
            }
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

bool readAll(int fd, void* data, size_t size)
{
    auto* at = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = ::read(fd, at, size);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void setLimit(int resource, long long value)
{
    if (value > 0) {
        struct rlimit limit;
        limit.rlim_cur = static_cast<rlim_t>(value);
        limit.rlim_max = static_cast<rlim_t>(value);
        setrlimit(resource, &limit);
    }
}

void redirect(int target, const std::string& file, int flags)
{
    const int fd = open(file.c_str(), flags | O_CLOEXEC, 0600);
    if (fd >= 0) {
        dup2(fd, target);
        close(fd);
    }
}

// A request: a count, then that many fields, each a length and its bytes: the memory, output and
// processor-time limits, the files for stdout and stderr, then the command's arguments.
bool readRequest(std::vector<std::string>& fields)
{
    quint32 count = 0;
    if (!readAll(0, &count, sizeof count) || count < 6 || count > 10000) {
        return false;
    }
    fields.assign(count, {});
    for (std::string& field : fields) {
        quint32 length = 0;
        if (!readAll(0, &length, sizeof length) || length > (1u << 20)) {
            return false;
        }
        field.resize(length);
        if (length > 0 && !readAll(0, field.data(), length)) {
            return false;
        }
    }
    return true;
}

// Maps every page of the program's and its libraries' code now: a new process would otherwise
// take a page fault for each page its command runs through for the first time.
void populateCode()
{
#ifndef MADV_POPULATE_READ
    constexpr int MADV_POPULATE_READ = 22;
#endif
    FILE* maps = std::fopen("/proc/self/maps", "r");
    if (!maps) {
        return;
    }
    char line[512];
    while (std::fgets(line, sizeof line, maps)) {
        unsigned long from = 0;
        unsigned long to = 0;
        char permissions[5] = {};
        if (std::sscanf(line, "%lx-%lx %4s", &from, &to, permissions) == 3 && permissions[2] == 'x') {
            madvise(reinterpret_cast<void*>(from), to - from, MADV_POPULATE_READ);
        }
    }
    std::fclose(maps);
}

// Runs once through what every command uses (SQLite, Qt's XML reader), so that their first use
// costs nothing when the request has come.
void warmUp()
{
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE, nullptr) == SQLITE_OK) {
        sqlite3_exec(db,
                     "PRAGMA page_size = 65536; CREATE TABLE t (a TEXT, b REAL); BEGIN; "
                     "INSERT INTO t VALUES ('x', 1.5); COMMIT; SELECT * FROM t;",
                     nullptr,
                     nullptr,
                     nullptr);
    }
    sqlite3_close(db);
    QXmlStreamReader xml(QByteArrayLiteral("<?xml version=\"1.0\"?><a xmlns:r=\"x\"><b r:id=\"1\">t</b></a>"));
    while (!xml.atEnd()) {
        xml.readNext();
    }
}

// Waits, ready to work, for one request; runs it in this process, then ends. The end of the input
// before a request ends it too.
int serve()
{
    // What every command starts with, done before the request comes.
    populateCode();
    warmUp();
    std::vector<std::string> fields;
    if (!readRequest(fields)) {
        return 0;
    }
#if !defined(__SANITIZE_ADDRESS__) // see __asan_default_options
    setLimit(RLIMIT_AS, std::atoll(fields[0].c_str()));
#endif
    setLimit(RLIMIT_FSIZE, std::atoll(fields[1].c_str()));
    setLimit(RLIMIT_CPU, std::atoll(fields[2].c_str()));
    setLimit(RLIMIT_CORE, 0);
    redirect(0, "/dev/null", O_RDONLY);
    redirect(1, fields[3], O_WRONLY | O_CREAT | O_TRUNC);
    redirect(2, fields[4], O_WRONLY | O_CREAT | O_TRUNC);
    std::vector<char*> argv{const_cast<char*>("corvane-listreader")};
    for (size_t i = 5; i < fields.size(); ++i) {
        argv.push_back(fields[i].data());
    }
    argv.push_back(nullptr);
    const int status = runCommand(static_cast<int>(argv.size() - 1), argv.data());
    std::fflush(stdout);
    std::fflush(stderr);
    return status;
}
} // namespace

int main(int argc, char** argv)
{
    // libmdb takes and frees a block of a megabyte for every text value it reads: keep such blocks
    // in the heap rather than mapping and unmapping them each time.
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    if (argc == 2 && std::strcmp(argv[1], "serve") == 0) {
        return serve();
    }
    return runCommand(argc, argv);
}
