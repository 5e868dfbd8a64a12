#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Runs commands of the list file reader (corvane-listreader), each in a process of its own that
// was started before it was needed ("corvane-listreader serve": the program started, its
// libraries loaded) and that ends with the command: a command then costs no program start. A new
// waiting reader is started as each one is taken. The process sets the limits asked for on
// itself before it reads the file, writes its output into the files named, and is killed on
// request. Waiting readers end with the program. May be called from any thread.
namespace ReaderService
{
struct Request
{
    QStringList arguments;  // the command, as corvane-listreader takes it
    qint64 memoryBytes = 0; // address space
    qint64 outputBytes = 0; // largest file written
    int cpuSeconds = 0;
    QString stdoutPath;
    QString stderrPath;
};

struct Outcome
{
    bool crashed = false; // ended by a signal (a crash, a limit, or the kill asked for)
    int exitCode = 0;
};

// Runs the command; keepGoing is asked every few milliseconds while it runs, and false kills it.
// Throws SourceError when no reader can be started.
Outcome run(const Request& request, const std::function<bool()>& keepGoing);
} // namespace ReaderService
