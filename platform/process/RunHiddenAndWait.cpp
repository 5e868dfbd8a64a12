/*
 * Runs a program and waits for it under a timeout, with an optional cap on its address space.
 * Standard input comes from a file or the null device. Standard output is either read as it
 * arrives, up to a byte cap, into memory or a file, or redirected straight to a file or the null
 * device. Standard error always goes to a temporary file and is read back at the end. The result's
 * flags record how the run ended, and describe() turns them into one message.
 */
#include "platform/process/RunHiddenAndWait.h"

#include "platform/text/TextTable.h"

#include <QFile>
#include <QProcess>
#include <QDeadlineTimer>
#include <QProcessEnvironment>
#include <QTemporaryFile>
#include <sys/resource.h>

// The first case that holds is used, in this order: not started, output cut, timed out, crashed,
// then the exit code. The trimmed standard error is appended to the message whenever there is any.
QString RunResult::describe(const QString& program) const
{
    QString text;
    if (!started) {
        text = Translate(QStringLiteral("No se ha podido iniciar %1: %2")).arg(program, errorText);
    } else if (outputCut) {
        text = Translate(QStringLiteral("%1 escribió más de lo permitido y se detuvo")).arg(program);
    } else if (timedOut) {
        text = Translate(QStringLiteral("%1 no ha terminado a tiempo y se ha detenido")).arg(program);
    } else if (crashed) {
        text = Translate(QStringLiteral("%1 ha terminado de forma anómala")).arg(program);
    } else {
        text = Translate(QStringLiteral("%1 ha terminado con el código de salida %2"))
                   .arg(program, QString::number(exitCode));
    }
    const QString error = QString::fromUtf8(standardError).trimmed();
    if (!error.isEmpty()) {
        text += QStringLiteral(": ") + error;
    }
    return text;
}

namespace
{
// This runs in the child before the program starts. It sets the soft and hard limits to the same
// value, so the program cannot raise its own limit.
void limitAddressSpace(qint64 bytes)
{
    struct rlimit limit;
    limit.rlim_cur = static_cast<rlim_t>(bytes);
    limit.rlim_max = static_cast<rlim_t>(bytes);
    setrlimit(RLIMIT_AS, &limit);
}

// Reads what the program printed so far into the file or the result, up to the limit. False once
// the program printed more than the limit.
class OutputReader
{
public:
    // A file name is set only when standardOutputFile is given. Otherwise output is gathered in
    // result.standardOutput.
    OutputReader(QProcess& process, const RunOptions& options, RunResult& result)
        : m_process(process)
        , m_limit(options.maxOutputBytes)
        , m_result(result)
    {
        if (!options.standardOutputFile.isEmpty()) {
            m_file.setFileName(options.standardOutputFile);
        }
    }

    bool openFile()
    {
        // With no file named, there is nothing to open and this succeeds. A named file is emptied
        // first.
        return m_file.fileName().isEmpty() || m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    QString fileError() const
    {
        return QStringLiteral("%1: %2").arg(m_file.fileName(), m_file.errorString());
    }

    // For example, with a limit of 10 and 8 bytes already taken, a 5-byte chunk is cut to 2 bytes,
    // outputCut is set and take() returns false.
    bool take()
    {
        QByteArray chunk = m_process.readAllStandardOutput();
        if (chunk.size() > m_limit - m_taken) {
            chunk.truncate(m_limit - m_taken);
            m_result.outputCut = true;
        }
        m_taken += chunk.size();
        if (m_file.isOpen()) {
            m_file.write(chunk);
        } else {
            m_result.standardOutput += chunk;
        }
        return !m_result.outputCut;
    }

private:
    QProcess& m_process;
    const qint64 m_limit;
    RunResult& m_result;
    QFile m_file;
    qint64 m_taken = 0;
};

// The unbounded wait makes sure the killed process has ended before QProcess is destroyed or its
// exit status is read.
void stop(QProcess& process)
{
    process.kill();
    process.waitForFinished(-1);
}
} // namespace

RunResult RunHiddenAndWait(const QString& program, const QStringList& arguments, const RunOptions& options)
{
    RunResult result;
    // Standard error goes to a file, so that a program writing without end cannot fill memory.
    QTemporaryFile errorFile;
    if (!errorFile.open()) {
        result.errorText = Translate(QStringLiteral("no hay archivo temporal para su salida de errores: %1"))
                               .arg(errorFile.errorString());
        return result;
    }
    // The file is closed so the child can write to it by name. The file itself is kept until
    // errorFile is destroyed.
    errorFile.close();

    // A negative maxOutputBytes means standard output is not read here at all.
    const bool readOutput = options.maxOutputBytes >= 0;
    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.workingDirectory.isEmpty()) {
        process.setWorkingDirectory(options.workingDirectory);
    }
    // The environment starts out empty, so the program sees only the listed entries. "A=b=c" gives
    // A the value "b=c", and an entry with no '=' gives an empty value.
    if (!options.environment.isEmpty()) {
        QProcessEnvironment environment;
        for (const QString& entry : options.environment) {
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        }
        process.setProcessEnvironment(environment);
    }
    if (options.memoryBytes > 0) {
        const qint64 memory = options.memoryBytes;
        process.setChildProcessModifier([memory] { limitAddressSpace(memory); });
    }
    if (options.standardInputFile.isEmpty()) {
        process.setStandardInputFile(QProcess::nullDevice());
    } else {
        process.setStandardInputFile(options.standardInputFile);
    }
    if (!readOutput) {
        process.setStandardOutputFile(options.standardOutputFile.isEmpty() ? QProcess::nullDevice()
                                                                           : options.standardOutputFile);
    }
    process.setStandardErrorFile(errorFile.fileName());
    OutputReader output(process, options, result);
    if (readOutput && !output.openFile()) {
        result.errorText = output.fileError();
        return result;
    }
    // The deadline starts before the program does, so reading and waiting share what is left of
    // one timeout.
    const QDeadlineTimer deadline(options.timeoutMs);
    process.start();
    if (!process.waitForStarted(options.timeoutMs)) {
        result.errorText = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            stop(process);
        }
        return result;
    }
    result.started = true;
    if (readOutput) {
        // Read as it comes, so that a program printing without end is stopped at the limit, not after.
        while (process.state() != QProcess::NotRunning) {
            // The wait is clamped to at least 1 ms, so an expired deadline gives a short wait
            // instead of a zero one.
            const bool more = process.waitForReadyRead(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
            if (!output.take()) {
                stop(process);
                break;
            }
            if (!more && process.state() != QProcess::NotRunning) {
                // Its output is closed, or the time is up: only its end is left to wait for.
                process.waitForFinished(static_cast<int>(qMax<qint64>(1, deadline.remainingTime())));
            }
            if (deadline.hasExpired() && process.state() != QProcess::NotRunning) {
                result.timedOut = true;
                stop(process);
                break;
            }
        }
        // This last read picks up output written just before the program ended. It is skipped once
        // the cap was hit.
        if (!result.outputCut) {
            output.take();
        }
    } else if (!process.waitForFinished(options.timeoutMs) && process.state() != QProcess::NotRunning) {
        // False also when the program had already ended: only one still running has timed out.
        result.timedOut = true;
        stop(process);
    }
    // A program killed here ends with CrashExit, so runs stopped for the timeout or the output cap
    // are not reported as crashes.
    result.crashed = !result.timedOut && !result.outputCut && process.exitStatus() == QProcess::CrashExit;
    // Any exit that is not normal, including one killed here, reports -1.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;

    QFile error(errorFile.fileName());
    if (error.open(QIODevice::ReadOnly)) {
        // At most maxErrorBytes of standard error are read, and the rest of the file is ignored.
        result.standardError = error.read(options.maxErrorBytes);
    }
    return result;
}
