/*
 * Drives one run of the corvane executable through the end-to-end driver it preloads. Commands go
 * to the program's standard input as one line of tab-separated fields. Everything the program
 * prints, standard output and error together, is split into lines and kept. The driver's answers
 * are the lines that begin with "e2e: ok NAME" or "e2e: fail NAME:". started() must come first,
 * since it waits for the "ready" answer. close() or finished() ends the run, and the destructor
 * kills any process still running.
 */
#include "tests/e2e/ProgramRun.h"

#include "tests/common/TestPaths.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <cstdio>

namespace
{
// Marks the driver's answers among the program's own output.
const QString prefix = QStringLiteral("e2e: ");
}

// Finds KEY=VALUE as a whole token, at the start or after whitespace; the value runs to the next
// whitespace. For "maxStallMs=12 waitMs=2040", value("waitMs") gives "2040", and a key that is
// absent gives a null string.
QString ProgramRun::Answer::value(const QString& key) const
{
    const QRegularExpression re(QStringLiteral("(?:^|\\s)%1=(\\S*)").arg(QRegularExpression::escape(key)));
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1) : QString();
}

// start() returns before the program is up; started() does the waiting. The working folder is the
// data folder, and the two output channels are merged.
ProgramRun::ProgramRun(const QString& dataFolder, const QProcessEnvironment& env)
{
    m_process.setProcessEnvironment(env);
    m_process.setWorkingDirectory(dataFolder);
    m_process.setProcessChannelMode(QProcess::MergedChannels);
    m_process.start(QStringLiteral(CORVANE_EXE), {});
}

// Runs the script with the build folder and the target folder and waits up to 60 s. A timeout, a
// crash or a nonzero exit returns "prepare-data.sh failed: " followed by whatever the script
// printed.
QString ProgramRun::prepareDataFolder(const QString& folder)
{
    QProcess prepare;
    prepare.setProcessChannelMode(QProcess::MergedChannels);
    prepare.start(testpaths::sourceDir() + QStringLiteral("/scripts/prepare-data.sh"), {testpaths::buildDir(), folder});
    if (!prepare.waitForFinished(60000) || prepare.exitStatus() != QProcess::NormalExit || prepare.exitCode() != 0) {
        return QStringLiteral("prepare-data.sh failed: ") + QString::fromUtf8(prepare.readAll());
    }
    return {};
}

// The home, config, cache and runtime folders are created under `home`. The runtime folder is made
// owner-only. The session bus address, LANG and LC_ALL are removed, LC_CTYPE becomes POSIX, and Qt
// is told to draw offscreen.
QProcessEnvironment ProgramRun::environment(const QString& home, const QString& dataFolder)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QDir root(home);
    for (const char* dir : {"home", "config", "cache", "runtime"}) {
        root.mkpath(QString::fromLatin1(dir));
    }
    QFile::setPermissions(root.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), root.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), root.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), root.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), root.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.remove(QStringLiteral("LC_ALL"));
    env.remove(QStringLiteral("LANG"));
    env.insert(QStringLiteral("LC_CTYPE"), QStringLiteral("POSIX"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
    env.insert(QStringLiteral("CORVANE_DATA"), dataFolder);
    env.insert(QStringLiteral("CORVANE_E2E"), QStringLiteral("1"));
    env.insert(QStringLiteral("LD_PRELOAD"), QStringLiteral(CORVANE_E2E_DRIVER));
    // Under AddressSanitizer the runtime is linked first, the driver comes after it; leaks and
    // sized deletes of the libraries beneath (Chromium inside Qt WebEngine, fontconfig) are
    // theirs, not the program's.
    const QString asan = env.value(QStringLiteral("ASAN_OPTIONS"));
    // Any ASAN_OPTIONS the caller set are kept, with ':' before the three added here.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               (asan.isEmpty() ? QString() : asan + QLatin1Char(':')) +
                   QStringLiteral("verify_asan_link_order=0:detect_leaks=0:new_delete_type_mismatch=0"));
    return env;
}

// Kills only a process that is still running, and waits at most 5 s for it to go.
ProgramRun::~ProgramRun()
{
    if (m_process.state() != QProcess::NotRunning) {
        m_process.kill();
        m_process.waitForFinished(5000);
    }
}

// m_pending keeps a partial last line until its newline arrives, so a line split across two reads
// is stored once, whole.
void ProgramRun::readLines()
{
    m_pending += m_process.readAll();
    qsizetype nl;
    while ((nl = m_pending.indexOf('\n')) >= 0) {
        m_output.append(QString::fromUtf8(m_pending.left(nl)));
        m_pending.remove(0, nl + 1);
    }
}

// Scanning starts again from the first stored line on each call. A matched answer is rewritten
// with "(seen) " in front, so it no longer starts with the prefix and a later command of the same
// name waits for its own answer. "ok NAME" must be the whole rest of the line or be followed by a
// space, so "ok start" does not match "ok startx". The call returns false when the program has
// ended or the deadline passed, with the reason in answer.
bool ProgramRun::nextAnswer(const QString& cmd, int timeoutMs, Answer& answer)
{
    QDeadlineTimer deadline(timeoutMs);
    qsizetype scanned = 0;
    for (;;) {
        readLines();
        for (; scanned < m_output.size(); ++scanned) {
            const QString& line = m_output.at(scanned);
            if (!line.startsWith(prefix)) {
                continue;
            }
            const QString rest = line.mid(prefix.size());
            const QString ok = QStringLiteral("ok ") + cmd;
            const QString fail = QStringLiteral("fail ") + cmd + QLatin1Char(':');
            if (rest == ok || rest.startsWith(ok + QLatin1Char(' '))) {
                answer = {true, rest.mid(ok.size()).trimmed()};
                m_output[scanned] = QStringLiteral("(seen) ") + line;
                return true;
            }
            if (rest.startsWith(fail)) {
                answer = {false, rest.mid(fail.size()).trimmed()};
                m_output[scanned] = QStringLiteral("(seen) ") + line;
                return true;
            }
        }
        if (m_process.state() == QProcess::NotRunning) {
            readLines();
            answer = {false, QStringLiteral("the program ended (exit code %1)").arg(m_process.exitCode())};
            return false;
        }
        if (deadline.hasExpired()) {
            answer = {false, QStringLiteral("no answer within %1 s").arg(timeoutMs / 1000)};
            return false;
        }
        // Polls in steps of 100 ms, so the deadline and the end of the process are noticed within
        // about that time.
        m_process.waitForReadyRead(100);
    }
}

bool ProgramRun::started(int timeoutMs)
{
    // The 60 s for the process to start are fixed; timeoutMs covers only the wait for "ready".
    if (!m_process.waitForStarted(60000)) {
        m_error = QStringLiteral("corvane did not start: ") + m_process.errorString();
        return false;
    }
    Answer answer;
    nextAnswer(QStringLiteral("ready"), timeoutMs, answer);
    if (!answer.ok) {
        m_error = QStringLiteral("the main window did not come up: ") + answer.text;
    }
    return answer.ok;
}

ProgramRun::Answer ProgramRun::command(const QStringList& fields, int timeoutMs)
{
    // The answer is awaited under the first field, so "stall" commands are answered as "stall".
    m_process.write(fields.join(QLatin1Char('\t')).toUtf8() + '\n');
    Answer answer;
    nextAnswer(fields.value(0), timeoutMs, answer);
    // With CORVANE_E2E_VERBOSE set, each command's outcome is printed as it comes.
    if (qEnvironmentVariableIsSet("CORVANE_E2E_VERBOSE")) {
        std::printf("%s -> %s %s\n", qPrintable(fields.value(0)), answer.ok ? "ok" : "fail", qPrintable(answer.text));
    }
    return answer;
}

int ProgramRun::close(int timeoutMs)
{
    // The answer to "close" is not checked; the exit code returned by finished() is what tells.
    command({QStringLiteral("close")}, 60000);
    return finished(timeoutMs);
}

int ProgramRun::finished(int timeoutMs)
{
    // Closing standard input first gives the program an end of input while it is asked to end.
    m_process.closeWriteChannel();
    if (m_process.state() != QProcess::NotRunning && !m_process.waitForFinished(timeoutMs)) {
        return -1;
    }
    readLines();
    // A crash gives -1, like a timeout.
    return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
}

QString ProgramRun::tail() const
{
    // At most the last 40 lines; fewer when the program wrote fewer.
    return m_output.mid(std::max<qsizetype>(0, m_output.size() - 40)).join(QLatin1Char('\n'));
}
