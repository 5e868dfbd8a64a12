#include "platform/sources/ListFileReader.h"

#include "platform/sources/ListFileCache.h"
#include "platform/sources/ReaderService.h"
#include "platform/sources/SourceError.h"
#include "platform/sources/SourceTable.h"
#include "platform/sources/SqliteSelect.h"
#include "platform/text/TextTable.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>

namespace
{
constexpr int ExitRefused = 3;
constexpr int ExitOutOfMemory = 4;
constexpr int ExitRowTooLarge = 5;
constexpr int ExitTablesTooLarge = 6;
// What the child may print: table names. A library that talks on stderr has met a damaged file.
constexpr qint64 MaxStdout = 4 * 1024 * 1024;
constexpr int ErrorGraceMs = 2000;

struct Outcome
{
    QStringList lines; // stdout of a child that ended well
};

[[noreturn]] void damaged(const QString& path, const QString& why)
{
    throw SourceError(Translate(QStringLiteral("El archivo %1 está dañado: %2")).arg(path, why));
}

// What a library wrote on stderr, as one line: GLib's warnings begin with a blank line and a
// process number, time and domain before the words that matter.
QString libraryNote(const QByteArray& errors)
{
    static const QRegularExpression glibPrefix(
        QStringLiteral("^(?:\\(\\S+:\\d+\\): )?(?:\\S+-)?(?:WARNING|CRITICAL|ERROR|MESSAGE|INFO|DEBUG) \\*\\*: "
                       "(?:\\d\\d:\\d\\d:\\d\\d\\.\\d+: )?"));
    const QStringList lines = QString::fromUtf8(errors.left(2000)).split(QLatin1Char('\n'));
    QStringList words;
    for (const QString& line : lines) {
        const QString text = QString(line).remove(glibPrefix).trimmed();
        if (!text.isEmpty()) {
            words.append(text);
        }
        if (words.size() == 2) {
            break;
        }
    }
    const QString note = words.join(QLatin1Char(' ')).left(300);
    return note.isEmpty() ? Translate(QStringLiteral("su biblioteca de lectura ha informado de un error"))
                          : Translate(QStringLiteral("su biblioteca de lectura ha informado: %1")).arg(note);
}

// A file the reader wrote, at most as much as is ever read of it.
QByteArray readFile(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.read(MaxStdout + 1) : QByteArray();
}

Outcome runReader(ListFileReader::Format format,
                  const QString& path,
                  const QStringList& arguments,
                  const ListFileReader::Limits& limits,
                  const QueryLimits* query = nullptr)
{
    const std::function<bool()> cancelled = query ? query->cancelled : std::function<bool()>();
    QTemporaryDir work(QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-reader-XXXXXX")));
    if (!work.isValid()) {
        throw SourceError(
            Translate(QStringLiteral("No se puede crear una carpeta temporal: %1")).arg(work.errorString()));
    }
    // Its refusals reach the user: in the user's language.
    QStringList bounds{QStringLiteral("--language=%1").arg(TextTable::instance().cultureName())};
    if (query) {
        // The reader refuses, as it writes them, a row or tables the program would refuse to hold.
        bounds << QStringLiteral("--row-bytes=%1").arg(query->rowBytes)
               << QStringLiteral("--held-bytes=%1").arg(query->resultBytes / 2);
    }
    ReaderService::Request request;
    request.arguments =
        bounds +
        QStringList{format == ListFileReader::Format::Access ? QStringLiteral("access") : QStringLiteral("excel")} +
        arguments;
    request.memoryBytes = limits.memoryBytes;
    request.outputBytes = limits.outputBytes;
    request.cpuSeconds = limits.seconds + 5;
    request.stdoutPath = work.filePath(QStringLiteral("stdout"));
    request.stderrPath = work.filePath(QStringLiteral("stderr"));

    QElapsedTimer clock;
    clock.start();
    QString stopped;
    bool stoppedByUser = false;
    // A library that warns is given a moment to let the reader end: its own reason is clearer.
    QElapsedTimer sinceErrors;
    QThread* const thread = QThread::currentThread();
    const ReaderService::Outcome outcome = ReaderService::run(request, [&] {
        if (thread->isInterruptionRequested() || (cancelled && cancelled())) {
            stoppedByUser = true;
            return false;
        }
        if (!sinceErrors.isValid() && QFileInfo(request.stderrPath).size() > 0) {
            sinceErrors.start();
        }
        if (sinceErrors.isValid() && sinceErrors.elapsed() > ErrorGraceMs) {
            stopped = libraryNote(readFile(request.stderrPath));
        } else if (clock.elapsed() > limits.seconds * 1000LL) {
            stopped = Translate(QStringLiteral("la lectura ha tardado más de %1 segundos")).arg(limits.seconds);
        } else if (QFileInfo(request.stdoutPath).size() > MaxStdout) {
            stopped = Translate(QStringLiteral("su lector ha devuelto más datos de los pedidos"));
        }
        return stopped.isEmpty();
    });
    if (stoppedByUser) {
        throw SourceError(Translate(QStringLiteral("Se ha cancelado la lectura de la lista.")));
    }
    if (!stopped.isEmpty()) {
        damaged(path, stopped);
    }
    // The limit holds to the millisecond, not to the poll above: a read that ended between two
    // looks but past the limit is refused all the same.
    if (clock.elapsed() > limits.seconds * 1000LL) {
        damaged(path, Translate(QStringLiteral("la lectura ha tardado más de %1 segundos")).arg(limits.seconds));
    }
    const QByteArray errors = readFile(request.stderrPath);
    const QByteArray out = readFile(request.stdoutPath);
    if (outcome.crashed) {
        // A crash, or a limit of the system (memory, file size, processor time) that ends it by a signal.
        damaged(path,
                Translate(QStringLiteral(
                    "su lectura ha hecho fallar la biblioteca o ha superado un límite de tiempo, memoria o tamaño")));
    }
    const QStringList lines = QString::fromUtf8(out).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    if (!errors.isEmpty()) {
        if (outcome.exitCode == ExitRefused && lines.size() > 1) {
            throw SourceError(QStringLiteral("%1 (%2)").arg(lines.at(1), libraryNote(errors)));
        }
        damaged(path, libraryNote(errors));
    }
    switch (outcome.exitCode) {
    case 0:
        if (lines.value(0) != QLatin1String("ok")) {
            damaged(path, Translate(QStringLiteral("su lector ha terminado sin dar respuesta")));
        }
        return {lines.mid(1)};
    case ExitRefused:
        throw SourceError(lines.value(1, Translate(QStringLiteral("No se puede leer el archivo %1.")).arg(path)));
    case ExitOutOfMemory:
        damaged(
            path,
            Translate(QStringLiteral("su lectura necesitaba más de %1 MB de memoria")).arg(limits.memoryBytes >> 20));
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
        damaged(path, Translate(QStringLiteral("su lector ha terminado con el código %1")).arg(outcome.exitCode));
    }
}
} // namespace

QString ListFileReader::readerPath()
{
    // Beside the running program, which is how it is installed and built (build/bin).
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    return QFileInfo(self).dir().filePath(QStringLiteral("corvane-listreader"));
}

namespace
{
// Reads every table of a small file into the cache; what is kept, or what was read when the file
// changed meanwhile (valid while `work` lives).
ListFileCache::Entry readWhole(ListFileReader::Format format,
                               const ListFileCache::Stamp& stamp,
                               const ListFileReader::Limits& limits,
                               const QueryLimits* query,
                               QTemporaryDir& work)
{
    const QString output = work.filePath(QStringLiteral("list.sqlite"));
    const QStringList tables =
        runReader(
            format, stamp.path, {QStringLiteral("read"), stamp.path, output, QStringLiteral("*")}, limits, query)
            .lines;
    return ListFileCache::keep(stamp, output, tables);
}

QTemporaryDir workFolder()
{
    QTemporaryDir work(QDir(QDir::tempPath()).filePath(QStringLiteral("corvane-list-XXXXXX")));
    if (!work.isValid()) {
        throw SourceError(
            Translate(QStringLiteral("No se puede crear una carpeta temporal: %1")).arg(work.errorString()));
    }
    return work;
}
} // namespace

QStringList ListFileReader::tableNames(Format format, const QString& path, const Limits& limits)
{
    const std::optional<ListFileCache::Stamp> stamp = ListFileCache::stampOf(path, static_cast<int>(format));
    if (stamp) {
        if (const auto kept = ListFileCache::find(*stamp)) {
            return kept->tables;
        }
        if (ListFileCache::isSmall(*stamp)) {
            QTemporaryDir work = workFolder();
            return readWhole(format, *stamp, limits, nullptr, work).tables;
        }
    }
    return runReader(format, path, {QStringLiteral("tables"), path}, limits).lines;
}

RecordSet ListFileReader::open(
    Format format, const QString& path, const QString& select, const Limits& limits, const QueryLimits& query)
{
    QTemporaryDir work = workFolder();
    // The reader's time counts against the list's deadline; the SELECT gets what is left of it.
    QElapsedTimer clock;
    clock.start();
    Limits reading = limits;
    reading.seconds = std::min(limits.seconds, query.seconds);
    const auto selecting = [&] {
        QueryLimits left = query;
        left.seconds = static_cast<int>(std::max<qint64>(0, (query.seconds * 1000LL - clock.elapsed() + 999) / 1000));
        left.namedSeconds = query.seconds;
        return left;
    };
    const std::optional<ListFileCache::Stamp> stamp = ListFileCache::stampOf(path, static_cast<int>(format));
    if (stamp) {
        std::optional<ListFileCache::Entry> kept = ListFileCache::find(*stamp);
        if (!kept && ListFileCache::isSmall(*stamp)) {
            kept = readWhole(format, *stamp, reading, &query, work);
        }
        if (kept) {
            return SqliteSelect::openFile(kept->database).run(select, selecting());
        }
    }
    const QString output = work.filePath(QStringLiteral("list.sqlite"));
    runReader(
        format, path, QStringList{QStringLiteral("read"), path, output} + referencedNames(select), reading, &query);
    return SqliteSelect::openFile(output).run(select, selecting());
}
