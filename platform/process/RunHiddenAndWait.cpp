#include "platform/process/RunHiddenAndWait.h"

#include "platform/text/TextTable.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryFile>

QString RunResult::describe(const QString& program) const
{
    QString text;
    if (!started) {
        text = Translate(QStringLiteral("No se ha podido iniciar %1: %2")).arg(program, errorText);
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
    errorFile.close();

    QProcess process;
    process.setProgram(program);
    process.setArguments(arguments);
    if (!options.workingDirectory.isEmpty()) {
        process.setWorkingDirectory(options.workingDirectory);
    }
    if (options.standardInputFile.isEmpty()) {
        process.setStandardInputFile(QProcess::nullDevice());
    } else {
        process.setStandardInputFile(options.standardInputFile);
    }
    process.setStandardOutputFile(options.standardOutputFile.isEmpty() ? QProcess::nullDevice()
                                                                       : options.standardOutputFile);
    process.setStandardErrorFile(errorFile.fileName());
    process.start();
    if (!process.waitForStarted(options.timeoutMs)) {
        result.errorText = process.errorString();
        if (process.state() != QProcess::NotRunning) {
            process.kill();
            process.waitForFinished(-1);
        }
        return result;
    }
    result.started = true;
    // False also when the program had already ended: only one still running has timed out.
    if (!process.waitForFinished(options.timeoutMs) && process.state() != QProcess::NotRunning) {
        result.timedOut = true;
        process.kill();
        process.waitForFinished(-1);
    }
    result.crashed = !result.timedOut && process.exitStatus() == QProcess::CrashExit;
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;

    QFile error(errorFile.fileName());
    if (error.open(QIODevice::ReadOnly)) {
        result.standardError = error.read(options.maxErrorBytes);
    }
    return result;
}
