#include "platform/sources/ListFileReader.h"

#include "platform/sources/SourceError.h"
#include "platform/sources/SourceTable.h"
#include "platform/sources/SqliteSelect.h"
#include "platform/text/TextTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <sys/resource.h>

namespace
{
constexpr int ExitRefused = 3;
constexpr int ExitOutOfMemory = 4;
constexpr int ExitRowTooLarge = 5;
constexpr int ExitTablesTooLarge = 6;
// What the child may print: table names. A library that talks on stderr has met a damaged file.
constexpr qint64 MaxStdout = 4 * 1024 * 1024;

struct Outcome
{
    QStringList lines; // stdout of a child that ended well
};

[[noreturn]] void damaged(const QString& path, const QString& why)
{
    throw SourceError(QStringLiteral("the file %1 is damaged: %2").arg(path, why));
}

void setLimit(int resource, qint64 value)
{
    struct rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(value);
    limit.rlim_max = static_cast<rlim_t>(value);
    setrlimit(resource, &limit);
}

Outcome runReader(ListFileReader::Format format,
                  const QString& path,
                  const QStringList& arguments,
                  const ListFileReader::Limits& limits,
                  const QueryLimits* query = nullptr)
{
    const std::function<bool()> cancelled = query ? query->cancelled : std::function<bool()>();
    const QString program = ListFileReader::readerPath();
    if (!QFileInfo(program).isExecutable()) {
        throw SourceError(QStringLiteral("the list file reader is missing: %1").arg(program));
    }
    QProcess child;
    child.setProgram(program);
    QStringList bounds;
    if (query) {
        // The reader refuses, as it writes them, a row or tables the program would refuse to hold.
        bounds << QStringLiteral("--row-bytes=%1").arg(query->rowBytes)
               << QStringLiteral("--held-bytes=%1").arg(query->resultBytes / 2);
    }
    child.setArguments(
        bounds +
        QStringList{format == ListFileReader::Format::Access ? QStringLiteral("access") : QStringLiteral("excel")} +
        arguments);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("MDB_JET3_CHARSET")); // the reader chooses from the file
    environment.remove(QStringLiteral("MDBICONV"));
    child.setProcessEnvironment(environment);
    child.setStandardInputFile(QProcess::nullDevice());
    const qint64 memory = limits.memoryBytes;
    const qint64 output = limits.outputBytes;
    const qint64 cpu = limits.seconds + 5;
    child.setChildProcessModifier([memory, output, cpu] {
#if !defined(__SANITIZE_ADDRESS__) // its shadow memory needs a huge address space; the reader bounds itself
        setLimit(RLIMIT_AS, memory);
#else
        (void)memory;
#endif
        setLimit(RLIMIT_FSIZE, output);
        setLimit(RLIMIT_CPU, cpu);
        setLimit(RLIMIT_CORE, 0);
    });
    child.start();
    if (!child.waitForStarted(10000)) {
        throw SourceError(QStringLiteral("the list file reader cannot be started: %1").arg(child.errorString()));
    }
    QElapsedTimer clock;
    clock.start();
    QString stopped;
    QByteArray errors;
    QThread* const thread = QThread::currentThread();
    while (child.state() != QProcess::NotRunning && !child.waitForFinished(20)) {
        if (thread->isInterruptionRequested() || (cancelled && cancelled())) {
            child.kill();
            child.waitForFinished(-1);
            throw SourceError(QStringLiteral("reading the list was cancelled"));
        }
        errors += child.readAllStandardError();
        if (!errors.isEmpty()) {
            stopped = QStringLiteral("its library reported: %1")
                          .arg(QString::fromUtf8(errors.left(300)).section(QLatin1Char('\n'), 0, 0).trimmed());
        } else if (clock.elapsed() > limits.seconds * 1000LL) {
            stopped = QStringLiteral("reading it took longer than %1 seconds").arg(limits.seconds);
        } else if (child.bytesAvailable() > MaxStdout) {
            stopped = QStringLiteral("its reader wrote more than was asked");
        }
        if (!stopped.isEmpty()) {
            child.kill();
            child.waitForFinished(-1);
            damaged(path, stopped);
        }
    }
    // The limit holds to the millisecond, not to the poll above: a read that ended between two
    // looks but past the limit is refused all the same.
    if (clock.elapsed() > limits.seconds * 1000LL) {
        damaged(path, QStringLiteral("reading it took longer than %1 seconds").arg(limits.seconds));
    }
    errors += child.readAllStandardError();
    const QByteArray out = child.readAllStandardOutput();
    if (child.exitStatus() == QProcess::CrashExit) {
        // A crash, or a limit of the system (memory, file size, processor time) that ends it by a signal.
        damaged(path, QStringLiteral("reading it crashed its library or passed a limit of time, memory or size"));
    }
    if (!errors.isEmpty()) {
        damaged(path,
                QStringLiteral("its library reported: %1")
                    .arg(QString::fromUtf8(errors.left(300)).section(QLatin1Char('\n'), 0, 0).trimmed()));
    }
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    switch (child.exitCode()) {
    case 0:
        if (lines.value(0) != QLatin1String("ok")) {
            damaged(path, QStringLiteral("its reader ended without an answer"));
        }
        return {lines.mid(1)};
    case ExitRefused:
        throw SourceError(lines.value(1, QStringLiteral("the file %1 cannot be read").arg(path)));
    case ExitOutOfMemory:
        damaged(path, QStringLiteral("reading it needed more than %1 MB of memory").arg(limits.memoryBytes >> 20));
    case ExitRowTooLarge:
        throw SourceError(Translate(QStringLiteral("Una fila de %1 tiene más de %2 MB de texto; ninguna lista lo "
                                                   "necesita y no se lee."))
                              .arg(path)
                              .arg(query ? query->rowBytes >> 20 : 0));
    case ExitTablesTooLarge:
        throw SourceError(Translate(QStringLiteral("Las tablas de %1 necesitarían más de %2 MB de memoria; elija "
                                                   "menos filas o columnas."))
                              .arg(path)
                              .arg(query ? (query->resultBytes / 2) >> 20 : 0));
    default:
        damaged(path, QStringLiteral("its reader ended with status %1").arg(child.exitCode()));
    }
}
} // namespace

QString ListFileReader::readerPath()
{
    // Beside the running program, which is how it is installed and built (build/bin).
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(self).dir().filePath(QStringLiteral("corvane-listreader"));
}

QStringList ListFileReader::tableNames(Format format, const QString& path, const Limits& limits)
{
    return runReader(format, path, {QStringLiteral("tables"), path}, limits).lines;
}

RecordSet ListFileReader::open(
    Format format, const QString& path, const QString& select, const Limits& limits, const QueryLimits& query)
{
    QTemporaryDir work(QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-list-XXXXXX")));
    if (!work.isValid()) {
        throw SourceError(QStringLiteral("cannot create a temporary folder: %1").arg(work.errorString()));
    }
    const QString output = work.filePath(QStringLiteral("list.sqlite"));
    // The reader's time counts against the list's deadline; the SELECT gets what is left of it.
    QElapsedTimer clock;
    clock.start();
    Limits reading = limits;
    reading.seconds = std::min(limits.seconds, query.seconds);
    runReader(
        format, path, QStringList{QStringLiteral("read"), path, output} + referencedNames(select), reading, &query);
    QueryLimits selecting = query;
    selecting.seconds = static_cast<int>(std::max<qint64>(0, (query.seconds * 1000LL - clock.elapsed() + 999) / 1000));
    return SqliteSelect::openFile(output).run(select, selecting);
}
