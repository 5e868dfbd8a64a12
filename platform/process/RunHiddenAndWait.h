#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

// How to run an outside program. The program gets its arguments as a list (never through a
// shell) and its own working folder; the process's current folder is never changed.
struct RunOptions
{
    QString workingDirectory;   // empty: the current folder
    QString standardInputFile;  // empty: no input
    QString standardOutputFile; // empty: the output is dropped
    int timeoutMs = 60000;      // the program is killed when it runs longer
    qint64 maxErrorBytes = 16 * 1024;
    // At least 0: standard output is read through a pipe as it comes, into standardOutputFile or,
    // when that is empty, RunResult::standardOutput, and the program is stopped as soon as it
    // prints more than this.
    qint64 maxOutputBytes = -1;
    // When not empty, the program's whole environment ("NAME=value"); else ours.
    QStringList environment;
    // When above 0, the program's address space (and so its memory) is bounded by it.
    qint64 memoryBytes = 0;
};

// What became of a run. Standard error is kept (its first maxErrorBytes) for the log.
struct RunResult
{
    bool started = false;
    bool timedOut = false;
    bool crashed = false;
    int exitCode = -1;
    // The program printed more than maxOutputBytes and was stopped there.
    bool outputCut = false;
    QByteArray standardOutput; // with maxOutputBytes and no standardOutputFile
    QByteArray standardError;
    QString errorText; // why the program could not start, or empty

    bool succeeded() const
    {
        return started && !timedOut && !crashed && !outputCut && exitCode == 0;
    }
    // One line for a log: what failed, the exit status and the start of standard error.
    QString describe(const QString& program) const;
};

// Runs a program and waits for it, without a window and within a time limit. Safe from any
// thread; needs no event loop.
RunResult RunHiddenAndWait(const QString& program, const QStringList& arguments, const RunOptions& options = {});
