#include "campaigns/PhpStep.h"
#include "platform/process/RunHiddenAndWait.h"
#include "tests/foundation/SecretTestSupport.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <thread>

namespace
{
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
    EXPECT_TRUE(r.started);
    EXPECT_FALSE(r.timedOut);
    EXPECT_FALSE(r.succeeded());
    EXPECT_EQ(r.exitCode, 3);
    EXPECT_EQ(r.standardError, QByteArray("a'b; $HOME"));
    EXPECT_EQ(readFile(options.standardOutputFile).trimmed(), QDir(dir.path()).canonicalPath().toUtf8());
    EXPECT_EQ(QDir::currentPath(), before);
    EXPECT_TRUE(r.describe(QStringLiteral("sh")).contains(QStringLiteral("código de salida 3")));
}

TEST(RunHiddenAndWaitTest, ProgramRunningTooLongIsStopped)
{
    RunOptions options;
    options.timeoutMs = 300;
    QElapsedTimer timer;
    timer.start();
    const RunResult r = RunHiddenAndWait(QStringLiteral("sleep"), {QStringLiteral("30")}, options);
    EXPECT_LT(timer.elapsed(), 10000);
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
    EXPECT_EQ(r.standardError.size(), 1000);
}

TEST(PhpStepTest, PageIsRunAndLinesComeBackWithCrLf)
{
    PhpStep php;
    EXPECT_EQ(php.run(QStringLiteral("<p>Hola <?php echo 'Ana' . ' ' . strlen('ñ'); ?></p>\nadiós")),
              QStringLiteral("<p>Hola Ana 2</p>\r\nadiós\r\n"));
    EXPECT_EQ(php.run(QStringLiteral("sin php\r\n")), QStringLiteral("sin php\r\n"));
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
        FAIL() << "no error";
    } catch (const PhpError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().reason))) << e.message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         PhpStepFailureTest,
                         ::testing::Values(PhpFailure{"syntax", "<?php echo 'a' ?> <?php foo( ?>", "syntax error"},
                                           PhpFailure{"fatal", "<?php undefined_function(); ?>", "undefined function"},
                                           PhpFailure{"exit", "<?php exit(4); ?>", "código de salida 4"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PhpStepMissingTest, PhpThatCannotBeFoundIsAnError)
{
    QTemporaryDir empty;
    EnvOverride path("PATH", QFile::encodeName(empty.path()));
    PhpStep php;
    EXPECT_THROW(php.run(QStringLiteral("<?php echo 1; ?>")), PhpError);
}

TEST(PhpStepTest, TwoStepsAtOnceNeverMixTheirFiles)
{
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
    for (int i = 0; i < 15; ++i) {
        EXPECT_EQ(a.value(i), QStringLiteral("a-%1\r\n").arg(i));
        EXPECT_EQ(b.value(i), QStringLiteral("b-%1\r\n").arg(i));
    }
}
} // namespace
