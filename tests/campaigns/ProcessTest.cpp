/*
 * The first half checks RunHiddenAndWait with the options a caller can set and what RunResult
 * reports for each. These options are a working folder, a file for standard output, a time limit,
 * byte limits for output and error output, an environment and a memory limit. The second half
 * checks PhpStep::run, which returns the page's output with CRLF line ends. It throws PhpError
 * with a reason when PHP fails, cannot be found or prints without end, and it keeps each run's
 * files apart from a second step running at the same time.
 */
#include "campaigns/PhpStep.h"
#include "platform/process/RunHiddenAndWait.h"
#include "tests/foundation/SecretTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

namespace
{
// An unreadable or missing file gives an empty array, so the comparison fails instead of the test
// stopping.
QByteArray readFile(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

TEST(RunHiddenAndWaitTest, ExitCodeErrorOutputAndWorkingFolderWithoutChangingOurs)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    RunOptions options;
    options.workingDirectory = dir.path();
    options.standardOutputFile = dir.filePath(QStringLiteral("out.txt"));
    // Arguments travel as they are: no shell sees the quote, the semicolon or the $.
    const RunResult r = RunHiddenAndWait(QStringLiteral("/bin/sh"),
                                         {QStringLiteral("-c"),
                                          QStringLiteral("pwd; printf '%s' \"$1\" >&2; exit 3"),
                                          QStringLiteral("sh"),
                                          QStringLiteral("a'b; $HOME")},
                                         options);
    // -c runs the script with sh as $0 and the last argument as $1, which reaches error output
    // unchanged.
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.standardError, QByteArray("a'b; $HOME"));
    // The comparison uses the canonical path of the folder, with pwd's newline trimmed.
    EXPECT_EQ(readFile(options.standardOutputFile).trimmed(), QDir(dir.path()).canonicalPath().toUtf8());
    EXPECT_EQ(QDir::currentPath(), before);
    // describe reports the exit code in its message.
    EXPECT_TRUE(r.describe(QStringLiteral("sh")).contains(QStringLiteral("código de salida 3")));
}

TEST(RunHiddenAndWaitTest, ProgramRunningTooLongIsStopped)
{
    RunOptions options;
    options.timeoutMs = 300;
    QElapsedTimer timer;
    timer.start();
    const RunResult r = RunHiddenAndWait(QStringLiteral("sleep"), {QStringLiteral("30")}, options);
    // 25 s leaves room for a slow machine yet stays short of the 30 s sleep.
    EXPECT_LT(timer.elapsed(), 25000); // well before sleep would end
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
}

TEST(RunHiddenAndWaitTest, MissingProgramIsNotStartedAndSaysWhy)
{
    const RunResult r = RunHiddenAndWait(QStringLiteral("corvane-no-such-program"), {});
    EXPECT_FALSE(r.started);
    EXPECT_FALSE(r.succeeded());
    EXPECT_FALSE(r.describe(QStringLiteral("corvane-no-such-program")).isEmpty());
}

TEST(RunHiddenAndWaitTest, ErrorOutputIsBounded)
{
    RunOptions options;
    options.maxErrorBytes = 1000;
    const RunResult r = RunHiddenAndWait(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("head -c 5000000 /dev/zero >&2")}, options);
    EXPECT_TRUE(r.succeeded());
    // Five million bytes were written but only the first 1000 are kept, and the run still counts
    // as succeeded, unlike the output cut below, which fails it.
    EXPECT_EQ(r.standardError.size(), 1000);
}

// A program that never stops printing is stopped at the limit as it prints: without the cut it
// would run until the (distant) time limit.
TEST(RunHiddenAndWaitTest, OutputIsCutAtTheLimitWhileItIsRead)
{
    QTemporaryDir dir;
    for (const bool toFile : {false, true}) {
        RunOptions options;
        // Ten minutes, so only the cut, not the time limit, can end the run within the test's
        // time.
        options.timeoutMs = 600000;
        // 1 << 20 is 1,048,576 bytes, checked both in memory and in the file.
        options.maxOutputBytes = 1 << 20;
        if (toFile) {
            options.standardOutputFile = dir.filePath(QStringLiteral("out.bin"));
        }
        const RunResult r = RunHiddenAndWait(QStringLiteral("cat"), {QStringLiteral("/dev/zero")}, options);
        EXPECT_TRUE(r.outputCut);
        EXPECT_FALSE(r.timedOut);
        EXPECT_FALSE(r.succeeded());
        const qint64 kept = toFile ? QFileInfo(options.standardOutputFile).size() : r.standardOutput.size();
        EXPECT_EQ(kept, 1 << 20);
    }
}

// Read through a pipe, a program that closes its output and goes on is still stopped in time.
TEST(RunHiddenAndWaitTest, ProgramThatClosesItsOutputIsStoppedInTime)
{
    RunOptions options;
    options.timeoutMs = 300;
    options.maxOutputBytes = 4096;
    const RunResult r = RunHiddenAndWait(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("echo a; exec >&-; exec sleep 30")}, options);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.timedOut);
    // The line printed before the output was closed is still kept.
    EXPECT_EQ(r.standardOutput, QByteArray("a\n"));
}

TEST(RunHiddenAndWaitTest, EnvironmentAndMemoryAreOnlyWhatIsGiven)
{
    RunOptions options;
    options.maxOutputBytes = 4096;
    options.environment = {QStringLiteral("ONLY=this")};
    options.memoryBytes = 256LL << 20;
    const RunResult r = RunHiddenAndWait(
        QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("env | grep -v '^PWD='; ulimit -v")}, options);
    EXPECT_TRUE(r.succeeded()) << r.describe(QStringLiteral("sh")).toStdString();
    EXPECT_EQ(r.standardOutput, QByteArray("ONLY=this\n262144\n"));
}

TEST(PhpStepTest, PageIsRunAndLinesComeBackWithCrLf)
{
    PhpStep php;
    // strlen counts bytes, so ñ in UTF-8 gives 2; the \n becomes \r\n and a final \r\n is added
    // after adiós.
    EXPECT_EQ(php.run(QStringLiteral("<p>Hola <?php echo 'Ana' . ' ' . strlen('ñ'); ?></p>\nadiós")),
              QStringLiteral("<p>Hola Ana 2</p>\r\nadiós\r\n"));
    // A text already ending in CRLF comes back with no line break added.
    EXPECT_EQ(php.run(QStringLiteral("sin php\r\n")), QStringLiteral("sin php\r\n"));
}

// None of our variables reaches the page; its home, temporary and working folder are its own.
TEST(PhpStepTest, PageRunsInItsOwnFolderWithAMinimalEnvironment)
{
    EnvOverride secret("CORVANE_TEST_SECRET", "s3cret");
    PhpStep php;
    // The page prints none when the variable set above is absent. It prints own when its working
    // folder is both its HOME and its temporary folder and sits directly inside the system's
    // canonical temporary folder.
    const QString page = QStringLiteral("<?php echo getenv('CORVANE_TEST_SECRET') === false ? 'none' : 'leak', ' ', "
                                        "getcwd() === getenv('HOME') && getcwd() === sys_get_temp_dir() && "
                                        "dirname(getcwd()) === '%1' ? 'own' : 'shared'; ?>")
                             .arg(QDir(QDir::tempPath()).canonicalPath());
    EXPECT_EQ(php.run(page), QStringLiteral("none own\r\n"));
}

struct PhpFailure
{
    const char* name;
    const char* text;
    const char* reason;
};

void PrintTo(const PhpFailure& c, std::ostream* os)
{
    *os << c.name;
}

class PhpStepFailureTest : public ::testing::TestWithParam<PhpFailure>
{
};

TEST_P(PhpStepFailureTest, FailureGivesTheReason)
{
    PhpStep php;
    try {
        php.run(QString::fromUtf8(GetParam().text));
        // Reached only if run returned instead of throwing.
        FAIL() << "no error";
    } catch (const PhpError& e) {
        // The reason is looked for inside the message, which may hold more than the reason alone.
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().reason))) << e.message().toStdString();
    }
}

// The memory case asks for 400 MiB and expects PHP's Allowed memory size error; the endless output
// case expects the 32 MB limit to stop it.
INSTANTIATE_TEST_SUITE_P(Cases,
                         PhpStepFailureTest,
                         ::testing::Values(PhpFailure{"syntax", "<?php echo 'a' ?> <?php foo( ?>", "syntax error"},
                                           PhpFailure{"fatal", "<?php undefined_function(); ?>", "undefined function"},
                                           PhpFailure{"exit", "<?php exit(4); ?>", "código de salida 4"},
                                           PhpFailure{"memory",
                                                      "<?php $a = str_repeat('x', 400 * 1024 * 1024); echo strlen($a); ?>",
                                                      "Allowed memory size"},
                                           // Stopped at the limit as it prints, long before its time is up.
                                           PhpFailure{"endlessOutput",
                                                      "<?php for (;;) { echo str_repeat('x', 65536); } ?>",
                                                      "más de 32 MB"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhpStepMissingTest, PhpThatCannotBeFoundIsAnError)
{
    QTemporaryDir empty;
    // PATH names only an empty folder, so no php can be found.
    EnvOverride path("PATH", QFile::encodeName(empty.path()));
    PhpStep php;
    EXPECT_THROW(php.run(QStringLiteral("<?php echo 1; ?>")), PhpError);
}

TEST(PhpStepTest, TwoStepsAtOnceNeverMixTheirFiles)
{
    // Each thread has its own PhpStep and runs 15 pages that echo its name and counter.
    const auto work = [](const QString& who, QStringList* out) {
        PhpStep php;
        for (int i = 0; i < 15; ++i) {
            out->append(php.run(QStringLiteral("<?php echo '%1-%2'; ?>").arg(who).arg(i)));
        }
    };
    QStringList a;
    QStringList b;
    std::thread ta(work, QStringLiteral("a"), &a);
    std::thread tb(work, QStringLiteral("b"), &b);
    ta.join();
    tb.join();
    // value(i) gives an empty string past the end, so a missing result fails the comparison rather
    // than reading out of range.
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(a.value(i), QStringLiteral("a-%1\r\n").arg(i));
        EXPECT_EQ(b.value(i), QStringLiteral("b-%1\r\n").arg(i));
    }
}
} // namespace
