#include "platform/sources/ReaderService.h"

#include "platform/sources/ListFileReader.h"
#include "platform/sources/SourceError.h"
#include "platform/text/TextTable.h"

#include <QByteArray>
#include <QFileInfo>
#include <condition_variable>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{
constexpr int PollMs = 10;

// A reader started ahead of its command. Its standard input is one end of a socket pair; closing
// ours without a request ends it.
struct Reader
{
    pid_t pid = -1;
    int socket = -1;
    int ended = -1; // a pidfd: readable once the reader has ended (-1 when the kernel has none)

    ~Reader()
    {
        if (socket >= 0) {
            close(socket);
        }
        if (ended >= 0) {
            close(ended);
        }
        if (pid > 0) {
            waitpid(pid, nullptr, 0);
        }
    }
};

std::unique_ptr<Reader> startReader()
{
    const QByteArray program = ListFileReader::readerPath().toUtf8();
    if (access(program.constData(), X_OK) != 0) {
        throw SourceError(
            Translate(QStringLiteral("Falta el lector de archivos de listas: %1")).arg(QString::fromUtf8(program)));
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) {
        throw SourceError(
            Translate(QStringLiteral("No se puede iniciar el lector de archivos de listas: %1")).arg(strerror(errno)));
    }
    // The reader chooses the character sets of Access files itself.
    std::vector<char*> environment;
    for (char** e = environ; *e; ++e) {
        if (std::strncmp(*e, "MDB_JET3_CHARSET=", 17) != 0 && std::strncmp(*e, "MDBICONV=", 9) != 0) {
            environment.push_back(*e);
        }
    }
    environment.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, pair[1], 0);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    char* argv[] = {const_cast<char*>(program.constData()), const_cast<char*>("serve"), nullptr};
    auto reader = std::make_unique<Reader>();
    const int failed = posix_spawn(&reader->pid, program.constData(), &actions, nullptr, argv, environment.data());
    posix_spawn_file_actions_destroy(&actions);
    close(pair[1]);
    if (failed != 0) {
        close(pair[0]);
        reader->pid = -1;
        throw SourceError(
            Translate(QStringLiteral("No se puede iniciar el lector de archivos de listas: %1")).arg(strerror(failed)));
    }
    reader->socket = pair[0];
    reader->ended = static_cast<int>(syscall(SYS_pidfd_open, reader->pid, 0));
    return reader;
}

// The waiting reader: one, taken by the next command and replaced once that command has ended,
// by a thread of its own (started earlier, its start would take the processor from the command;
// started by the command, the command would wait for the start).
class Spare
{
public:
    static Spare& instance()
    {
        static Spare spare;
        return spare;
    }

    ~Spare()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_stopping = true;
        }
        m_wake.notify_all();
        m_starter.join();
    }

    std::unique_ptr<Reader> take()
    {
        {
            const std::lock_guard lock(m_mutex);
            if (m_waiting) {
                return std::move(m_waiting);
            }
        }
        return startReader();
    }

    void replenish()
    {
        {
            const std::lock_guard lock(m_mutex);
            m_wanted = true;
        }
        m_wake.notify_one();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_wanted = false;
    bool m_stopping = false;
    std::unique_ptr<Reader> m_waiting;
    std::thread m_starter{[this] { startWhenWanted(); }};

    void startWhenWanted()
    {
        std::unique_lock lock(m_mutex);
        for (;;) {
            m_wake.wait(lock, [this] { return m_stopping || m_wanted; });
            if (m_stopping) {
                return;
            }
            m_wanted = false;
            if (m_waiting) {
                continue;
            }
            lock.unlock();
            std::unique_ptr<Reader> next;
            try {
                next = startReader();
            } catch (const SourceError&) {
                // The next command starts its own, and says why it cannot.
            }
            lock.lock();
            if (!m_waiting) {
                m_waiting = std::move(next);
            }
        }
    }
};

bool sendAll(int socket, const QByteArray& data)
{
    const char* at = data.constData();
    qsizetype left = data.size();
    while (left > 0) {
        const ssize_t n = send(socket, at, static_cast<size_t>(left), MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        at += n;
        left -= n;
    }
    return true;
}

void appendField(QByteArray& message, const QByteArray& field)
{
    const quint32 length = static_cast<quint32>(field.size());
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(field);
}

// A count, then that many fields, each a length and its bytes: the memory, output and
// processor-time limits, the files for stdout and stderr, then the command's arguments.
QByteArray requestMessage(const ReaderService::Request& request)
{
    QByteArray message;
    const quint32 count = static_cast<quint32>(5 + request.arguments.size());
    message.append(reinterpret_cast<const char*>(&count), sizeof count);
    appendField(message, QByteArray::number(request.memoryBytes));
    appendField(message, QByteArray::number(request.outputBytes));
    appendField(message, QByteArray::number(request.cpuSeconds));
    appendField(message, request.stdoutPath.toUtf8());
    appendField(message, request.stderrPath.toUtf8());
    for (const QString& argument : request.arguments) {
        appendField(message, argument.toUtf8());
    }
    return message;
}
} // namespace

ReaderService::Outcome ReaderService::run(const Request& request, const std::function<bool()>& keepGoing)
{
    const QByteArray message = requestMessage(request);
    std::unique_ptr<Reader> reader = Spare::instance().take();
    // A waiting reader that was ended from outside is replaced once.
    if (!sendAll(reader->socket, message)) {
        reader = Spare::instance().take();
        if (!sendAll(reader->socket, message)) {
            throw SourceError(Translate(QStringLiteral("El lector de archivos de listas no acepta su orden.")));
        }
    }
    bool killed = false;
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(reader->pid, &status, WNOHANG);
        if (done == reader->pid) {
            reader->pid = -1;
            break;
        }
        if (done < 0 && errno != EINTR) {
            throw SourceError(
                Translate(QStringLiteral("Se ha perdido el lector de archivos de listas: %1")).arg(strerror(errno)));
        }
        if (!killed && !keepGoing()) {
            killed = true;
            kill(reader->pid, SIGKILL);
        }
        struct pollfd ended = {reader->ended, POLLIN, 0};
        if (reader->ended >= 0) {
            poll(&ended, 1, PollMs);
        } else {
            usleep(PollMs * 1000);
        }
    }
    Spare::instance().replenish();
    Outcome outcome;
    outcome.crashed = WIFSIGNALED(status);
    outcome.exitCode = outcome.crashed ? WTERMSIG(status) : WEXITSTATUS(status);
    return outcome;
}
