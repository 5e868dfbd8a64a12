/*
 * Tests the record-key helpers: IncrementCode, IncrementPadded and SplitPrefixDigits through
 * parameter tables, NextTextKey against a real database from SearchDbFixture, and DebugDumpSQL
 * with and without a tracer. Each table row holds an input and the expected output, and gtest runs
 * the test body once per row. The NextTextKey cases show its rule: among the stored values
 * matching the LIKE pattern, take the longest, then the largest of those, and count it up. The
 * DebugDumpSQL tests move the working directory into a temporary directory so any debug.txt lands
 * there, and restore it before asserting.
 */
#include "framework/RecordKeys.h"

#include "platform/db/DbError.h"
#include "tests/common/CaseName.h"
#include "tests/search/SearchDbFixture.h"

#include <QDir>
#include <QFile>
#include <stdexcept>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>

// ---- IncrementCode --------------------------------------------------------------------------

struct CodeCase
{
    const char* code;
    const char* next;
};

class IncrementCodeTest : public ::testing::TestWithParam<CodeCase>
{
};

TEST_P(IncrementCodeTest, CountsTheDigitsUp)
{
    // The expected output must match exactly, so the cases pin down carries, zero padding and
    // growth. For example "A1B9" carries across the letter: the 9 becomes 0 and the 1 becomes 2,
    // giving "A2B0". Input with no digits yields an empty string.
    EXPECT_EQ(IncrementCode(QString::fromUtf8(GetParam().code)), QString::fromUtf8(GetParam().next));
}

// The fourth argument names each generated test after the case's code field.
INSTANTIATE_TEST_SUITE_P(Codes,
                         IncrementCodeTest,
                         ::testing::Values(CodeCase{"", ""},
                                           CodeCase{"ABC", ""},
                                           CodeCase{"0", "1"},
                                           CodeCase{"9", "10"},
                                           CodeCase{"00", "01"},
                                           CodeCase{"007", "008"},
                                           CodeCase{"0999", "1000"},
                                           CodeCase{"41", "42"},
                                           CodeCase{"99", "100"},
                                           CodeCase{"2147483647", "2147483648"},
                                           CodeCase{"123456789012345678", "123456789012345679"},
                                           CodeCase{"CLI0041", "CLI0042"},
                                           CodeCase{"X-09", "X-10"},
                                           CodeCase{"A1B9", "A2B0"},
                                           CodeCase{"B0041", "B0042"},
                                           CodeCase{"FAC2015-0042", "FAC2015-0043"},
                                           // All nines beside letters: the code grows by one digit.
                                           CodeCase{"A9", "A10"},
                                           CodeCase{"A99", "A100"},
                                           CodeCase{"X-999Z", "X-1000Z"},
                                           CodeCase{"A9B9", "A10B0"},
                                           CodeCase{"ñ7", "ñ8"}),
                         caseNamesBy<&CodeCase::code>());

// Eleven nines after a letter, or eleven digits padded to 11, must throw std::invalid_argument
// rather than wrap. "123456789012345678" above shows a code made only of digits has no such limit.
TEST(IncrementCode, ADigitRunBeyond32BitsIsAConversionError)
{
    EXPECT_THROW(IncrementCode(QStringLiteral("A99999999999")), std::invalid_argument);
    EXPECT_THROW(IncrementPadded(QStringLiteral("99999999999"), 11), std::invalid_argument);
}

// ---- IncrementPadded ------------------------------------------------------------------------

struct PaddedCase
{
    const char* digits;
    int width;
    const char* next;
};

class IncrementPaddedTest : public ::testing::TestWithParam<PaddedCase>
{
};

// A width of zero or below means no padding, and a result wider than the width is kept whole, as
// "12345" at width 2 gives "12346".
TEST_P(IncrementPaddedTest, AddsOneAndPadsWithoutCutting)
{
    EXPECT_EQ(IncrementPadded(QString::fromUtf8(GetParam().digits), GetParam().width),
              QString::fromUtf8(GetParam().next));
}

INSTANTIATE_TEST_SUITE_P(Digits,
                         IncrementPaddedTest,
                         ::testing::Values(PaddedCase{"", 4, ""},
                                           PaddedCase{"0041", 4, "0042"},
                                           PaddedCase{"099", 3, "100"},
                                           PaddedCase{"99", 2, "100"},
                                           PaddedCase{"5", 0, "6"},
                                           PaddedCase{"5", -3, "6"},
                                           PaddedCase{"12345", 2, "12346"},
                                           PaddedCase{"7", 6, "000008"}),
                         caseNamesBy<&PaddedCase::digits>());

// ---- SplitPrefixDigits ----------------------------------------------------------------------

struct SplitCase
{
    const char* key;
    const char* prefix;
    const char* digits;
};

class SplitPrefixDigitsTest : public ::testing::TestWithParam<SplitCase>
{
};

// The split point is the last non-digit, so digits that come before a later letter stay in the
// prefix, as "A1B" gives prefix "A1B" and no digits.
TEST_P(SplitPrefixDigitsTest, SplitsAtTheLastNonDigit)
{
    QString prefix;
    QString digits;
    SplitPrefixDigits(QString::fromUtf8(GetParam().key), prefix, digits);
    EXPECT_EQ(prefix, QString::fromUtf8(GetParam().prefix));
    EXPECT_EQ(digits, QString::fromUtf8(GetParam().digits));
}

INSTANTIATE_TEST_SUITE_P(Keys,
                         SplitPrefixDigitsTest,
                         ::testing::Values(SplitCase{"FAC2015-0042", "FAC2015-", "0042"},
                                           SplitCase{"123", "", "123"},
                                           SplitCase{"ABC", "ABC", ""},
                                           SplitCase{"A1B", "A1B", ""},
                                           SplitCase{"", "", ""},
                                           SplitCase{"B0041", "B", "0041"}),
                         caseNamesBy<&SplitCase::key>());

// ---- NextTextKey on a real database ---------------------------------------------------------

struct NextKeyCase
{
    const char* name;
    QStringList values;
    const char* pattern;
    const char* next;
};

// gtest prints a parameter through this when it describes a case, so only the readable name
// appears.
void PrintTo(const NextKeyCase& c, std::ostream* os)
{
    *os << c.name;
}

class NextTextKeyTest : public SearchDbFixture, public ::testing::WithParamInterface<NextKeyCase>
{
protected:
    // The Num column is not filled by the parameterised cases; the text column Code is the one
    // searched.
    void SetUp() override
    {
        SearchDbFixture::SetUp();
        m_db.execute(QStringLiteral("CREATE TABLE CODES (Code VARCHAR(20), Num INTEGER)"));
    }
};

TEST_P(NextTextKeyTest, ReturnsTheNextValueOfTheLongestKeys)
{
    for (const QString& value : GetParam().values) {
        // Values are bound as parameters, so the quote in "O'B01" is stored as it is.
        m_db.execute(QStringLiteral("INSERT INTO CODES (Code) VALUES (?)"), {value});
    }
    EXPECT_EQ(NextTextKey(QStringLiteral("CODES"), QStringLiteral("Code"), QString::fromUtf8(GetParam().pattern), m_db),
              QString::fromUtf8(GetParam().next));
}

// "LongestWins" shows length before value: A10 and A42 outrank A7 because they are longer, so the
// answer is A42 plus one, "A43". An empty pattern matches every row, a quote in the pattern stays
// plain text, and LIKE here ignores letter case while the result keeps the stored case.
INSTANTIATE_TEST_SUITE_P(Tables,
                         NextTextKeyTest,
                         ::testing::Values(NextKeyCase{"EmptyTable", {}, "", ""},
                                           NextKeyCase{"LongestWins", {"A7", "A10", "A42"}, "", "A43"},
                                           NextKeyCase{"HundredAfterNinetyNine", {"A99", "A100"}, "", "A101"},
                                           NextKeyCase{"AllNinesGrow", {"A98", "A99"}, "", "A100"},
                                           NextKeyCase{"WithinPrefix", {"B0041", "C9999", "B12"}, "B%", "B0042"},
                                           NextKeyCase{"PatternMatchesNothing", {"A1", "A2"}, "Z%", ""},
                                           NextKeyCase{"LikeIgnoresCase", {"cli0007"}, "CLI%", "cli0008"},
                                           NextKeyCase{"QuoteInPatternIsPlainText", {"O'B01", "OB07"}, "O'B%", "O'B02"},
                                           NextKeyCase{"KeysWithoutDigits", {"ABC"}, "", ""}),
                         [](const ::testing::TestParamInfo<NextKeyCase>& info) {
                             return std::string(info.param.name);
                         });

// The NULL row is ignored, and 98 is both longest and largest, so the result is "99".
TEST_F(SearchDbFixture, NextTextKeyOnANumericColumnIsOneMoreThanTheLargestLongest)
{
    m_db.execute(QStringLiteral("CREATE TABLE NUMS (Num INTEGER)"));
    for (int n : {7, 15, 98}) {
        m_db.execute(QStringLiteral("INSERT INTO NUMS VALUES (?)"), {n});
    }
    m_db.execute(QStringLiteral("INSERT INTO NUMS VALUES (NULL)"));
    EXPECT_EQ(NextTextKey(QStringLiteral("NUMS"), QStringLiteral("Num"), QStringLiteral("%"), m_db),
              QStringLiteral("99"));
}

TEST_F(SearchDbFixture, NextTextKeyOnTheProgramsOwnTable)
{
    // The fixture's database already has a MAILINGS table, and a null pattern acts like an empty
    // one, so 10 is the longest key and 11 follows.
    m_db.execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName) VALUES (9, 'a'), (10, 'b')"));
    EXPECT_EQ(NextTextKey(QStringLiteral("MAILINGS"), QStringLiteral("ID_MAILINGS"), QString(), m_db),
              QStringLiteral("11"));
}

TEST_F(SearchDbFixture, NextTextKeyPassesDatabaseErrorsOn)
{
    // A missing table or column reaches the caller as DbError rather than an empty result.
    EXPECT_THROW(NextTextKey(QStringLiteral("NO_SUCH_TABLE"), QStringLiteral("Code"), QString(), m_db), DbError);
    EXPECT_THROW(NextTextKey(QStringLiteral("MAILINGS"), QStringLiteral("NoSuchColumn"), QStringLiteral("A%"), m_db),
                 DbError);
    // A name with a quote in it stays a name.
    EXPECT_THROW(NextTextKey(QStringLiteral("MAILINGS\" WHERE 1=1 --"), QStringLiteral("ID_MAILINGS"), QString(), m_db),
                 DbError);
}

// ---- DebugDumpSQL ---------------------------------------------------------------------------

TEST(DebugDumpSQL, WritesNothingWithoutADebugger)
{
    // Under a debugger the dump would be written, which would make this check meaningless.
    if (debuggerAttached()) {
        GTEST_SKIP() << "running under a debugger";
    }
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    DebugDumpSQL(QStringLiteral("SELECT 1"));
    const bool written = QFile::exists(QStringLiteral("debug.txt"));
    // The old directory is restored before the assertion so a failure does not leave later tests
    // in the temporary directory.
    QDir::setCurrent(saved);
    EXPECT_FALSE(written);
}

TEST(DebugDumpSQL, WritesTheStatementWhileTraced)
{
    QTemporaryDir dir;
    const QString saved = QDir::currentPath();
    QDir::setCurrent(dir.path());
    // The child inherits the changed working directory, so its debug.txt is written into the
    // temporary directory that the parent later reads.
    const pid_t child = fork();
    if (child == 0) {
        // The parent becomes this process's tracer, as a debugger would.
        if (ptrace(PTRACE_TRACEME, 0, nullptr, nullptr) != 0) {
            // Exit code 2 tells the parent that tracing was refused, so it skips instead of
            // failing. _exit skips the destructors, so the child's copy of QTemporaryDir does not
            // delete the shared directory.
            _exit(2);
        }
        DebugDumpSQL(QStringLiteral("SELECT MAX(x) AS Numero FROM T "));
        // Exit code 0 means debuggerAttached saw the parent as tracer; 1 means it did not.
        _exit(debuggerAttached() ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    // The directory is restored before ASSERT_TRUE, which returns early on failure.
    QDir::setCurrent(saved);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 2) {
        GTEST_SKIP() << "ptrace is not allowed here";
    }
    EXPECT_EQ(WEXITSTATUS(status), 0);
    QFile dump(dir.filePath(QStringLiteral("debug.txt")));
    ASSERT_TRUE(dump.open(QIODevice::ReadOnly));
    // The file must hold the statement byte for byte, including its trailing space.
    EXPECT_EQ(dump.readAll(), QByteArray("SELECT MAX(x) AS Numero FROM T "));
}
