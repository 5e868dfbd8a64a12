// The real program turns core files off for itself at start: a crash must not write its memory,
// passwords included, into whatever folder it ran in.
#include "tests/common/TestPaths.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>
#include <sys/resource.h>

namespace
{
// The soft limit of core files of a process as /proc shows it ("0", "unlimited", ...).
QString coreLimitOf(qint64 pid)
{
    QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
    if (!limits.open(QIODevice::ReadOnly)) {
        return {};
    }
    for (const QByteArray& line : limits.readAll().split('\n')) {
        if (line.startsWith("Max core file size")) {
            return QString::fromLatin1(line.mid(26).simplified().split(' ').value(0));
        }
    }
    return {};
}

TEST(CoreDumps, TheProgramTurnsThemOffForItself)
{
    // Allowed as far as this process may, so that the program inherits a limit it must lower.
    rlimit core{};
    ASSERT_EQ(getrlimit(RLIMIT_CORE, &core), 0);
    if (core.rlim_max == 0) {
        GTEST_SKIP() << "core files are off for this whole session already";
    }
    core.rlim_cur = core.rlim_max;
    ASSERT_EQ(setrlimit(RLIMIT_CORE, &core), 0);

    QTemporaryDir tmp;
    ASSERT_TRUE(tmp.isValid());
    const QString data = tmp.filePath(QStringLiteral("data"));
    QProcess prepare;
    prepare.setProcessChannelMode(QProcess::MergedChannels);
    prepare.start(testpaths::sourceDir() + QStringLiteral("/scripts/prepare-data.sh"), {testpaths::buildDir(), data});
    ASSERT_TRUE(prepare.waitForFinished(30000));
    ASSERT_EQ(prepare.exitCode(), 0) << prepare.readAll().toStdString();

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* dir : {"home", "config", "cache", "runtime"}) {
        QDir().mkpath(tmp.filePath(QString::fromLatin1(dir)));
    }
    QFile::setPermissions(tmp.filePath(QStringLiteral("runtime")),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert(QStringLiteral("HOME"), tmp.filePath(QStringLiteral("home")));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), tmp.filePath(QStringLiteral("config")));
    env.insert(QStringLiteral("XDG_CACHE_HOME"), tmp.filePath(QStringLiteral("cache")));
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), tmp.filePath(QStringLiteral("runtime")));
    env.remove(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    env.insert(QStringLiteral("CORVANE_DATA"), data);

    QProcess program;
    program.setProcessEnvironment(env);
    program.setWorkingDirectory(data);
    program.setProcessChannelMode(QProcess::ForwardedChannels);
    program.start(QStringLiteral(CORVANE_EXE), {});
    ASSERT_TRUE(program.waitForStarted(30000));
    const qint64 pid = program.processId();

    QString limit;
    const bool off = QTest::qWaitFor(
        [&] {
            limit = coreLimitOf(pid);
            return limit == QStringLiteral("0") || program.state() == QProcess::NotRunning;
        },
        60000);
    program.kill();
    program.waitForFinished(10000);
    EXPECT_TRUE(off);
    EXPECT_EQ(limit, QStringLiteral("0"));
}
} // namespace
