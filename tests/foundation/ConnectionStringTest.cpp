/*
 * Checks ConnectionString parsing and writing back. A parameterised suite feeds a text, a key to
 * look up and the value expected, covering key case and blanks, three quoting styles with their
 * doubled escapes, empty parts, '=' inside a value, duplicate and missing keys and an unterminated
 * quote; a second test edits a parsed string and checks that toString keeps key order and quoting.
 */
#include "platform/db/ConnectionString.h"

#include <gtest/gtest.h>

struct ParseCase
{
    const char* name;
    const char* text;
    const char* key;
    const char* expected;
};

// Lets gtest print a case by its name in failure output instead of its raw bytes.
void PrintTo(const ParseCase& c, std::ostream* os)
{
    *os << c.name;
}

class ConnectionStringParse : public ::testing::TestWithParam<ParseCase>
{
};

TEST_P(ConnectionStringParse, ReadsTheValue)
{
    const ParseCase& c = GetParam();
    const ConnectionString cs = ConnectionString::parse(QString::fromUtf8(c.text));
    EXPECT_EQ(cs.value(QString::fromUtf8(c.key)), QString::fromUtf8(c.expected));
}

// The last lambda turns each case name into the test name, so names must stay unique and usable as
// identifiers.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    ConnectionStringParse,
    ::testing::Values(
        ParseCase{"Jet",
                  "Provider=Microsoft.Jet.OLEDB.4.0;Data Source=C:\\data\\DB.mdb;Persist Security Info=False",
                  "data source",
                  "C:\\data\\DB.mdb"},
        ParseCase{"KeyCaseAndBlanks",
                  "  PROVIDER = SQLite ; data SOURCE =  /tmp/a b.sqlite  ;",
                  "Data Source",
                  "/tmp/a b.sqlite"},
        ParseCase{
            "DoubleQuoted", "Data Source=\"/x;y/DB.sqlite\";Mode=Share Deny None", "Data Source", "/x;y/DB.sqlite"},
        ParseCase{"DoubledDoubleQuote", "Password=\"a\"\"b;c\";User ID=Admin", "password", "a\"b;c"},
        ParseCase{"SingleQuoted",
                  "Extended Properties='Excel 8.0;HDR=Yes';Data Source=x.xls",
                  "Extended Properties",
                  "Excel 8.0;HDR=Yes"},
        ParseCase{"OdbcBraces", "Driver={MySQL ODBC 8.0 Driver};PWD={p;w}}d};Server=127.0.0.1", "PWD", "p;w}d"},
        ParseCase{
            "OdbcDriverName", "Driver={MySQL ODBC 8.0 Driver};Server=127.0.0.1", "driver", "MySQL ODBC 8.0 Driver"},
        ParseCase{"EmptyParts", ";;Provider=SQLite;;;Data Source=a.sqlite;;", "Data Source", "a.sqlite"},
        ParseCase{"ValueWithEquals", "Extended Properties=HDR=Yes", "Extended Properties", "HDR=Yes"},
        ParseCase{"LastDuplicateWins", "Data Source=a;data source=b", "Data Source", "b"},
        ParseCase{"MissingKey", "Provider=SQLite", "Data Source", ""},
        ParseCase{"UnterminatedQuote", "Data Source=\"abc", "Data Source", "abc"}),
    [](const ::testing::TestParamInfo<ParseCase>& info) { return std::string(info.param.name); });

TEST(ConnectionString, KeepsOrderAndQuotingWhenWrittenBack)
{
    ConnectionString cs = ConnectionString::parse(
        QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0; Data Source=DB.mdb;Extended Properties='a;b';PWD={x}"));
    // Keys keep their written spelling and order; contains matches them ignoring case.
    EXPECT_EQ(cs.keys(), (QStringList{"Provider", "Data Source", "Extended Properties", "PWD"}));
    EXPECT_TRUE(cs.contains(QStringLiteral("pwd")));
    EXPECT_FALSE(cs.contains(QStringLiteral("User ID")));
    // Setting an existing key written in other case keeps its place and spelling, and the new
    // value, holding ';', comes out double-quoted; an unknown key is appended. Every pair ends in
    // ';', and the blank before Data Source is dropped.
    cs.setValue(QStringLiteral("data source"), QStringLiteral("/d;ir/DB.sqlite"));
    cs.setValue(QStringLiteral("Mode"), QStringLiteral("Share Deny None"));
    const QString text = cs.toString();
    EXPECT_EQ(text,
              QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=\"/d;ir/DB.sqlite\";"
                             "Extended Properties='a;b';PWD={x};Mode=Share Deny None;"));
    // What is written back reads the same.
    const ConnectionString again = ConnectionString::parse(text);
    for (const QString& key : cs.keys()) {
        EXPECT_EQ(again.value(key), cs.value(key)) << qPrintable(key);
    }
}
