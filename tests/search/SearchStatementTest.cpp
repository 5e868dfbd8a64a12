/*
 * Runs the conditions SearchStatement builds from a text and a list of typed columns against a
 * PEOPLE table in a fresh database copy, and compares the Ids of the rows returned. PeopleFixture
 * creates and fills that table before each test, and run() executes a statement's SQL with its
 * bound values. The parameterized cases walk the field classes, LIKE wildcards, yes and no words,
 * Spanish short dates and the list SQL the search is added to. The other tests check baseSQLOf,
 * condition() on its own, tryStrToDate under two locales and how searchFieldsOf classifies the
 * declared column types.
 */
#include "framework/SearchStatement.h"

#include "framework/ShortDate.h"
#include "platform/db/DbError.h"
#include "tests/common/CaseName.h"
#include "tests/search/SearchDbFixture.h"

#include <QSet>
#include <optional>

// Search conditions run against real rows: each case picks columns and a text, and names the
// rows the search must return (or that no condition comes out at all).
namespace
{
using Column = SearchStatement::Column;

// An empty origin makes the condition name the column by its plain name, as in "[Priority] = 0"
// further down; qualifiedName gives "PEOPLE.Name" as its origin instead.
const Column nameColumn{QStringLiteral("Name"), {}, SearchFieldClass::WideString};
const Column notesColumn{QStringLiteral("Notes"), {}, SearchFieldClass::Memo};
const Column bornColumn{QStringLiteral("Born"), {}, SearchFieldClass::DateTime};
const Column activeColumn{QStringLiteral("Active"), {}, SearchFieldClass::Boolean};
const Column scoreColumn{QStringLiteral("Score"), {}, SearchFieldClass::Float};
const Column visitsColumn{QStringLiteral("Visits"), {}, SearchFieldClass::Integer};
const Column qualifiedName{QStringLiteral("Name"), QStringLiteral("PEOPLE.Name"), SearchFieldClass::WideString};

// Read day first, so "5/3/2015" is 5 March; ShortDate.FollowsTheLocalesOrder shows the month-first
// order under a US locale.
const QLocale spanish(QLocale::Spanish, QLocale::Spain);
} // namespace

class PeopleFixture : public SearchDbFixture
{
protected:
    void SetUp() override
    {
        SearchDbFixture::SetUp();
        // These declared types are what searchFieldsOf classifies in the last test, so they must
        // stay in step with the SearchFieldClass values expected there.
        m_db.execute(QStringLiteral("CREATE TABLE PEOPLE (Id INTEGER PRIMARY KEY, Name VARCHAR(50), Notes TEXT, "
                                    "Born DATETIME, Active BOOLEAN, Score REAL, Visits INTEGER)"));
        // Rows 1, 6 and 7 hold 5 March 2015 at 10:30, midnight and noon, so a date search must
        // match the whole day; row 5 is NULL everywhere and no case expects it.
        m_db.execute(QStringLiteral("INSERT INTO PEOPLE VALUES "
                                    "(1, 'O''Brien', 'abc', '2015-03-05 10:30:00', 1, 12.5, 0),"
                                    "(2, '100% Cotton', 'abc', '2015-03-15 00:00:00', 0, 3.25, 7),"
                                    "(3, 'Ana_Belén', NULL, '2020-12-31 23:59:59', 0, NULL, 1),"
                                    "(4, 'Anabel', NULL, NULL, 1, 40, 15),"
                                    "(5, NULL, NULL, NULL, NULL, NULL, NULL),"
                                    "(6, NULL, NULL, '2015-03-05', NULL, -0.5, -3),"
                                    "(7, NULL, NULL, 42068.5, NULL, NULL, NULL)")); // a day number: 5 March 2015, noon
    }

    // Ids go into a set, so the order in which the rows come back does not affect any comparison.
    QSet<int> run(const SearchStatement& statement)
    {
        RecordSet rows = m_db.query(statement.sql(), statement.params());
        QSet<int> ids;
        for (rows.first(); !rows.eof(); rows.next()) {
            ids.insert(rows.value(QStringLiteral("Id")).toInt());
        }
        return ids;
    }
};

struct SearchCase
{
    const char* name;
    QList<Column> columns;
    const char* text;
    // Rows found; nullopt: no condition (the dialog's "valores incorrectos").
    std::optional<QSet<int>> found;
    // Default list SQL; a case can give its own to test what becomes of the list's WHERE, ORDER BY
    // and LIMIT.
    const char* listSQL = "SELECT * FROM PEOPLE\r\n";
};

// gtest prints a parameter through this overload, so failures show the case name instead of the
// struct's raw bytes.
void PrintTo(const SearchCase& c, std::ostream* os)
{
    *os << c.name;
}

class SearchConditionTest : public PeopleFixture, public ::testing::WithParamInterface<SearchCase>
{
};

TEST_P(SearchConditionTest, FindsTheMatchingRows)
{
    const SearchCase& c = GetParam();
    const QString text = QString::fromUtf8(c.text);
    const SearchStatement statement =
        SearchStatement::build(SearchStatement::baseSQLOf(QString::fromUtf8(c.listSQL)), c.columns, text, spanish);
    // A nullopt case only checks that no condition came out; nothing is run against the table.
    if (!c.found) {
        EXPECT_FALSE(statement.isValid()) << statement.sql().toStdString();
        return;
    }
    ASSERT_TRUE(statement.isValid());
    // The text travels as a value only.
    if (text.contains(QLatin1Char('\''))) {
        // Checked only for texts with an apostrophe, the ones that would break a string literal if
        // pasted into the SQL; such a text must not appear in sql() as written.
        EXPECT_FALSE(statement.sql().contains(text)) << statement.sql().toStdString();
    }
    EXPECT_EQ(run(statement), *c.found) << statement.sql().toStdString();
}

// Worked cases: "n_b" finds Anabel through n-a-b but not Ana_Belén, where n is followed by a and
// then the underscore; numbers are matched in STR's text, so "2.5" finds " 12.5" but not " 3.25",
// and "1_" finds " 15" but not " 1"; "3/2015" is no date, so beside the name column only the name
// condition remains and finds nothing; with "where Id = 1 OR Id = 2" the list condition must stay
// whole when the search is added, or row 1 would come back through "Id = 1".
INSTANTIATE_TEST_SUITE_P(
    FieldClasses,
    SearchConditionTest,
    ::testing::Values(
        SearchCase{"TextWithApostrophe", {nameColumn}, "o'b", QSet<int>{1}},
        SearchCase{"TextInjectionIsPlainText", {nameColumn}, "x' OR 1=1 --", QSet<int>{}},
        // The user's '%' and '_' are LIKE's wildcards.
        SearchCase{"PercentIsAWildcard", {nameColumn}, "%", QSet<int>{1, 2, 3, 4}},
        SearchCase{"PercentBetweenWords", {nameColumn}, "100%ton", QSet<int>{2}},
        SearchCase{"UnderscoreIsOneCharacter", {nameColumn}, "n_b", QSet<int>{4}},
        SearchCase{"UnderscoreMatchesItself", {nameColumn}, "a_b", QSet<int>{3}},
        // Letter case is folded beyond ASCII, accents kept.
        SearchCase{"AccentedCapitalMatchesSmall", {nameColumn}, "BELÉN", QSet<int>{3}},
        SearchCase{"AccentIsNotDropped", {nameColumn}, "belen", QSet<int>{}},
        SearchCase{"BackslashIsLiteral", {nameColumn}, "\\", QSet<int>{}},
        SearchCase{"EmptyTextMatchesEveryNonNullText", {nameColumn}, "", QSet<int>{1, 2, 3, 4}},
        SearchCase{"EmptyTextOnNumbers", {visitsColumn, scoreColumn}, "", QSet<int>{1, 2, 3, 4, 6}},
        SearchCase{"NothingFound", {nameColumn}, "zzz", QSet<int>{}},
        SearchCase{"IntegerAsText", {visitsColumn}, "1", QSet<int>{3, 4}},
        SearchCase{"IntegerWithTextThatIsNoNumber", {visitsColumn}, "abc", QSet<int>{}},
        // Numbers are searched in the text STR writes: a blank or a minus sign in front.
        SearchCase{"IntegerNegative", {visitsColumn}, "-3", QSet<int>{6}},
        SearchCase{"IntegerLeadingBlank", {visitsColumn}, " 15", QSet<int>{4}},
        SearchCase{"FloatWithoutLeadingZero", {scoreColumn}, "-.5", QSet<int>{6}},
        SearchCase{"FloatLeadingBlank", {scoreColumn}, " 40", QSet<int>{4}},
        SearchCase{"IntegerNo", {visitsColumn}, "no", QSet<int>{1}},
        SearchCase{"IntegerSiWithAccent", {visitsColumn}, "sí", QSet<int>{3}},
        SearchCase{"IntegerSi", {visitsColumn}, "si", QSet<int>{3}},
        SearchCase{"IntegerN", {visitsColumn}, "n", QSet<int>{3}},
        SearchCase{"IntegerSino", {visitsColumn}, "sino", QSet<int>{1}},
        SearchCase{"Float", {scoreColumn}, "2.5", QSet<int>{1}},
        SearchCase{"FloatWithPercent", {scoreColumn}, "%", QSet<int>{1, 2, 4, 6}},
        SearchCase{"IntegerWithUnderscore", {visitsColumn}, "1_", QSet<int>{4}},
        SearchCase{"SpanishDate", {bornColumn}, "5/3/2015", QSet<int>{1, 6, 7}},
        SearchCase{"TwoDigitYear", {bornColumn}, "15/03/15", QSet<int>{2}},
        SearchCase{"DashedDate", {bornColumn}, "31-12-2020", QSet<int>{3}},
        SearchCase{"PartialDateGivesNoCondition", {bornColumn}, "3/2015", std::nullopt},
        SearchCase{"WordInADateColumnGivesNoCondition", {bornColumn}, "mañana", std::nullopt},
        SearchCase{"ImpossibleDateGivesNoCondition", {bornColumn}, "31/2/2015", std::nullopt},
        SearchCase{"DateColumnBesideTextColumn", {nameColumn, bornColumn}, "3/2015", QSet<int>{}},
        SearchCase{"BooleanGivesNoCondition", {activeColumn}, "1", std::nullopt},
        SearchCase{"MemoGivesNoCondition", {notesColumn}, "abc", std::nullopt},
        SearchCase{"NoColumns", {}, "abc", std::nullopt},
        SearchCase{"AnyColumnMatches", {nameColumn, visitsColumn}, "7", QSet<int>{2}},
        SearchCase{"QualifiedOrigin", {qualifiedName}, "cotton", QSet<int>{2}},
        SearchCase{
            "ListConditionIsKept", {nameColumn}, "an", QSet<int>{4}, "SELECT * FROM PEOPLE WHERE Active = 1\r\n"},
        SearchCase{"ListConditionWithOrCannotSwallowTheSearch",
                   {nameColumn},
                   "cotton",
                   QSet<int>{2},
                   "SELECT * FROM PEOPLE\r\nwhere Id = 1 OR Id = 2"},
        SearchCase{"OrderByIsDropped", {nameColumn}, "an", QSet<int>{3, 4}, "SELECT * FROM PEOPLE ORDER BY Name DESC"},
        SearchCase{"LimitZeroIsDropped", {nameColumn}, "an", QSet<int>{3, 4}, "SELECT * FROM PEOPLE LIMIT 0 "}),
    [](const ::testing::TestParamInfo<SearchCase>& info) { return std::string(info.param.name); });

// build() accepts a column name the table lacks; the error only appears when the database runs the
// query, as a DbError.
TEST_F(PeopleFixture, AColumnThatDoesNotExistIsADatabaseError)
{
    const SearchStatement statement =
        SearchStatement::build(QStringLiteral("SELECT * FROM PEOPLE"),
                               {{QStringLiteral("Missing"), {}, SearchFieldClass::WideString}},
                               QStringLiteral("a"),
                               spanish);
    EXPECT_THROW(m_db.query(statement.sql(), statement.params()), DbError);
}

// baseSQLOf cuts the text where ORDER BY starts and keeps the line break before it; SQL without
// ORDER BY comes back unchanged.
TEST(SearchStatement, BaseSqlEndsBeforeOrderBy)
{
    EXPECT_EQ(SearchStatement::baseSQLOf(QStringLiteral("SELECT * FROM MAILINGS\r\nORDER BY CampaignName\r\n")),
              QStringLiteral("SELECT * FROM MAILINGS\r\n"));
    EXPECT_EQ(SearchStatement::baseSQLOf(QStringLiteral("SELECT * FROM MAILINGS\r\n")),
              QStringLiteral("SELECT * FROM MAILINGS\r\n"));
}

// Yes and no words become fixed comparisons with 1 and 0 and bind nothing, so params, where bound
// values would go, stays empty.
TEST(SearchStatement, YesAndNoGiveFixedComparisons)
{
    QVariantList params;
    const SearchStatement::Column priority{QStringLiteral("Priority"), {}, SearchFieldClass::Integer};
    EXPECT_EQ(SearchStatement::condition(priority, QStringLiteral("no"), spanish, params),
              QStringLiteral("[Priority] = 0 "));
    EXPECT_EQ(SearchStatement::condition(priority, QStringLiteral("sí"), spanish, params),
              QStringLiteral("[Priority] = 1 "));
    EXPECT_TRUE(params.isEmpty());
}

struct DateCase
{
    const char* text;
    QDate date; // invalid: not a date
};

class ShortDateTest : public ::testing::TestWithParam<DateCase>
{
};

TEST_P(ShortDateTest, ReadsTheLocalesShortDate)
{
    const std::optional<QDate> date = tryStrToDate(QString::fromUtf8(GetParam().text), spanish);
    if (GetParam().date.isValid()) {
        ASSERT_TRUE(date.has_value());
        EXPECT_EQ(*date, GetParam().date);
    } else {
        // The streamed message dereferences date, but gtest only builds it when the expectation
        // fails, that is when date holds a value.
        EXPECT_FALSE(date.has_value()) << date->toString(Qt::ISODate).toStdString();
    }
}

// Worked: "1/1/99" gives 1999 while "5/3/15" gives 2015; "5/3" takes the current year; "29/2/2015"
// is refused since 2015 is no leap year; surrounding blanks are allowed, but a time after the date
// or a doubled separator makes the whole text no date.
INSTANTIATE_TEST_SUITE_P(Texts,
                         ShortDateTest,
                         ::testing::Values(DateCase{"5/3/2015", QDate(2015, 3, 5)},
                                           DateCase{" 05/03/2015 ", QDate(2015, 3, 5)},
                                           DateCase{"5.3.2015", QDate(2015, 3, 5)},
                                           DateCase{"5/3/15", QDate(2015, 3, 5)},
                                           DateCase{"1/1/99", QDate(1999, 1, 1)},
                                           DateCase{"5/3", QDate(QDate::currentDate().year(), 3, 5)},
                                           DateCase{"3/2015", QDate()},
                                           DateCase{"29/2/2015", QDate()},
                                           DateCase{"", QDate()},
                                           DateCase{"abc", QDate()},
                                           DateCase{"5/3/2015 10:00", QDate()},
                                           DateCase{"5//3/2015", QDate()}),
                         caseNamesBy<&DateCase::text>());

TEST(ShortDate, FollowsTheLocalesOrder)
{
    // Under a US locale the month comes first, so "3/5/2015" is the same day Spanish writes
    // "5/3/2015".
    EXPECT_EQ(tryStrToDate(QStringLiteral("3/5/2015"), QLocale(QLocale::English, QLocale::UnitedStates)),
              QDate(2015, 3, 5));
}

TEST_F(PeopleFixture, FieldKindsFollowTheDeclaredColumnTypes)
{
    // Classes come from the types declared in CREATE TABLE, as the query's result reports them.
    const QList<SearchField> fields = searchFieldsOf(m_db.query(QStringLiteral("SELECT * FROM PEOPLE")));
    QHash<QString, SearchFieldClass> kinds;
    // Until a caller changes them, as the dialog test does, each label equals the field name and
    // every field is visible.
    for (const SearchField& field : fields) {
        kinds.insert(field.name, field.fieldClass);
        EXPECT_EQ(field.displayLabel, field.name);
        EXPECT_TRUE(field.visible);
    }
    EXPECT_EQ(kinds.value(QStringLiteral("Name")), SearchFieldClass::WideString);
    EXPECT_EQ(kinds.value(QStringLiteral("Notes")), SearchFieldClass::Memo);
    EXPECT_EQ(kinds.value(QStringLiteral("Born")), SearchFieldClass::DateTime);
    EXPECT_EQ(kinds.value(QStringLiteral("Active")), SearchFieldClass::Boolean);
    EXPECT_EQ(kinds.value(QStringLiteral("Score")), SearchFieldClass::Float);
    EXPECT_EQ(kinds.value(QStringLiteral("Visits")), SearchFieldClass::Integer);
    // Blobs are never searched.
    m_db.execute(QStringLiteral("CREATE TABLE FILES (Data BLOB)"));
    // FILES has only the BLOB column, so field 0 is it, and a BLOB gets the Other class, which the
    // dialog does not offer.
    EXPECT_EQ(searchFieldsOf(m_db.query(QStringLiteral("SELECT * FROM FILES"))).value(0).fieldClass,
              SearchFieldClass::Other);
}
