#pragma once

#include "platform/process/RunHiddenAndWait.h"

#include <QString>
#include <QTemporaryDir>
#include <memory>
#include <stdexcept>

// A PHP run that gave no usable page: php missing, a PHP error, a time-out, or no output.
class PhpError : public std::runtime_error
{
public:
    explicit PhpError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }
    const QString& message() const
    {
        return m_message;
    }

private:
    QString m_message;
};

// Runs a page text through php-cli. The work file "file" lives in a private temporary folder of
// this object, which is php's working folder and home, so that two senders (or a sender and the
// editor) never share it; the process's current folder is never changed. php gets a minimal
// environment (none of our variables), bounded memory and time, and its output is read as it
// comes and stopped at maxOutputBytes. One thread at a time.
class PhpStep
{
public:
    PhpStep();
    ~PhpStep();

    // Whether a campaign's own text (before any merge) holds a PHP block.
    static bool containsPhp(const QString& text);

    // The page as php printed it. The text is written as lines (CR LF after each, UTF-8 with a
    // byte-order mark); the output is read back by its byte-order mark (UTF-8 without one) and
    // its lines each end in CR LF. A text that opens no PHP tag comes back so without running
    // php, as php would print it. Throws PhpError when php cannot run or fails.
    QString run(const QString& text);

    // How php is run, here and by the editor's PHP tools: in the private folder (its working
    // folder, home and temporary folder), with a minimal environment, bounded memory and time, and
    // its output read through a pipe and stopped past maxOutput.
    static RunOptions runOptions(const QString& folder, qint64 maxOutput);
    // php's arguments: its own memory and time limits, then these.
    static QStringList arguments(const QStringList& script);

    static constexpr int timeoutMs = 60000;
    static constexpr qint64 maxOutputBytes = 32 * 1024 * 1024;
    // php's own limit, and the address space of its process (php itself maps about 70 MB).
    static constexpr const char* memoryLimit = "256M";
    static constexpr qint64 memoryBytes = 768LL * 1024 * 1024;

private:
    QString workFolder();
    QString program();

    std::unique_ptr<QTemporaryDir> m_folder;
    QString m_program;
};
