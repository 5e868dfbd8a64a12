#include "audience/bounces/SubjectKeywords.h"

#include "tests/common/CaseName.h"

#include <gtest/gtest.h>

// The keyword rules of the bounce pass: words split at line breaks and at every blank, tabs kept
// inside words, empty words never matching, case ignored, substrings found inside longer words.
namespace
{
struct KeywordCase
{
    const char* keywords;
    const char* subject;
    bool matches;
};

class SubjectKeywords : public ::testing::TestWithParam<KeywordCase>
{
};

TEST_P(SubjectKeywords, Match)
{
    const KeywordCase c = GetParam();
    EXPECT_EQ(subjectHasKeyword(QString::fromUtf8(c.subject), QString::fromUtf8(c.keywords)), c.matches)
        << "keywords [" << c.keywords << "] subject [" << c.subject << "]";
}

INSTANTIATE_TEST_SUITE_P(
    Rules,
    SubjectKeywords,
    ::testing::Values(KeywordCase{"alta subscribe", "Quiero el ALTA", true},
                      KeywordCase{"alta subscribe", "please SubScribe me", true},
                      KeywordCase{"alta", "altavoz nuevo", true},
                      KeywordCase{"alta subscribe", "hola", false},
                      // Two blanks: the two words and an empty one between them, which never matches.
                      KeywordCase{"alta  baja", "BAJA", true},
                      KeywordCase{"alta  baja", "otra cosa", false},
                      KeywordCase{"  ", "cualquier cosa", false},
                      KeywordCase{"", "cualquier cosa", false},
                      KeywordCase{"alta", "", false},
                      // A tab is not a separator: it belongs to the word.
                      KeywordCase{"alta\tbaja", "alta", false},
                      KeywordCase{"alta\tbaja", "Re: ALTA\tBAJA ya", true},
                      // Line breaks of every kind separate.
                      KeywordCase{"alta\r\nbaja", "la baja", true},
                      KeywordCase{"alta\nbaja", "la baja", true},
                      KeywordCase{"alta\rbaja", "la baja", true},
                      KeywordCase{"suscripción", "SUSCRIPCIÓN", true},
                      KeywordCase{"ÑANDÚ", "un ñandú", true}),
    caseNamesBy<&KeywordCase::subject>());
} // namespace
