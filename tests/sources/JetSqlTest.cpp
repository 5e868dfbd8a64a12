/*
 * Checks that JetSql::toSqlite rewrites Jet-only syntax into text SQLite accepts and leaves
 * everything else as written. Each JetCase pairs a Jet statement with the exact expected result,
 * and its name becomes the test's suffix.
 */
#include "platform/sources/JetSql.h"

#include "SourcesTestSupport.h"

namespace
{
struct JetCase
{
    const char* name;
    const char* jet;
    const char* sqlite;
};

class JetSqlTest : public ::testing::TestWithParam<JetCase>
{
};

TEST_P(JetSqlTest, RewritesWhatSqliteWouldRefuse)
{
    EXPECT_EQ(JetSql::toSqlite(QString::fromUtf8(GetParam().jet)), QString::fromUtf8(GetParam().sqlite));
}

// Dates between # are read month first: #3/1/2015# becomes 2015-03-01, years 99 and 05 become 1999
// and 2005, and 1:05:09 PM becomes 13:05:09. A # inside quotes or brackets and an impossible date
// like 13/45 stay as written, and TOP 10 becomes a trailing LIMIT 10 with the semicolon dropped.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    JetSqlTest,
    ::testing::Values(
        JetCase{"usDate",
                "SELECT * FROM [T] WHERE Alta >= #3/1/2015#",
                "SELECT * FROM [T] WHERE Alta >= '2015-03-01 00:00:00'"},
        JetCase{"isoDateTime",
                "SELECT * FROM [T] WHERE Alta < #2015-03-01 10:30#",
                "SELECT * FROM [T] WHERE Alta < '2015-03-01 10:30:00'"},
        JetCase{"twoDigitYearAndPm",
                "SELECT * FROM [T] WHERE A = #12/31/99 1:05:09 PM# OR A = #1/2/05#",
                "SELECT * FROM [T] WHERE A = '1999-12-31 13:05:09' OR A = '2005-01-02 00:00:00'"},
        JetCase{"quotedTextUntouched",
                "SELECT * FROM [Pedido #1#] WHERE Nota = '#1/2/2015#' AND [#x#] = 1",
                "SELECT * FROM [Pedido #1#] WHERE Nota = '#1/2/2015#' AND [#x#] = 1"},
        JetCase{"notADate", "SELECT * FROM [T] WHERE A = #13/45/2015#", "SELECT * FROM [T] WHERE A = #13/45/2015#"},
        JetCase{"top", "SELECT TOP 10 * FROM [T] ORDER BY Email;", "SELECT * FROM [T] ORDER BY Email LIMIT 10"},
        JetCase{"distinctTop", "select distinct top 2 Email from [T]", "select distinct Email from [T] LIMIT 2"},
        JetCase{"plain", "SELECT * FROM [Sheet1$]", "SELECT * FROM [Sheet1$]"}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
