/*
 * Sets each culture on TextTable, opens a list that cannot be read, and compares the SourceError
 * message with the expected text in that language. SetUp loads the idioma database before every
 * test and TearDown resets the culture, so no language carries into the next test. Each expected
 * string combines the program's list frame with the reason, and the test changes the culture
 * between opens of the same row.
 */
#include "platform/sources/ListSource.h"
#include "platform/sources/SourceError.h"
#include "platform/text/TextTable.h"
#include "tests/common/TestPaths.h"
#include "tests/sources/SourcesTestSupport.h"

#include <QFile>
#include <gtest/gtest.h>

namespace
{
// A list that cannot be read says why in the user's language: the program's own frame, and the
// reason the list file reader (a process of its own) gives.
class SourceLanguageTest : public SourcesTest
{
protected:
    void SetUp() override
    {
        TextTable::instance().load(testpaths::idiomaDatabase());
    }
    void TearDown() override
    {
        TextTable::instance().setCultureName({});
    }

    // Returns the message of the SourceError that open throws, or an empty string when open
    // succeeds, so an unexpected success fails the comparison. Other exception types propagate.
    QString errorOf(const MailListRow& row)
    {
        try {
            ListSource::open(row, context());
        } catch (const SourceError& e) {
            return e.message();
        }
        return {};
    }
};

TEST_F(SourceLanguageTest, TheReadersRefusalAndTheProgramsFrameFollowTheLanguage)
{
    const QString file = path(QStringLiteral("socios.mdb"));
    QFile text(file);
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    // Writes semicolon-separated text under an .mdb name, so the reader refuses the file's
    // content, and the expected message carries the file path at %1.
    text.write("Nombre;Email\nAna;ana@example.com\n");
    text.close();
    const MailListRow row = list(QStringLiteral("MS Access"), accessString(file), QStringLiteral("SELECT * FROM [T]"));
    const struct
    {
        const char* language;
        const char* expected;
    } cases[] = {{"Español", "Lista \"Prueba\": No es una base de datos de Access: %1"},
                 {"English", "List \"Prueba\": Not an Access database: %1"},
                 {"Deutsch", "Liste \"Prueba\": Keine Access-Datenbank: %1"}};
    for (const auto& c : cases) {
        TextTable::instance().setCultureName(QString::fromUtf8(c.language));
        // Changes the culture before each open of the same row, so each message must follow the
        // culture current at that open.
        EXPECT_EQ(errorOf(row), QString::fromUtf8(c.expected).arg(file)) << c.language;
    }
}

TEST_F(SourceLanguageTest, AListWithoutAConnectionSaysSoInTheLanguage)
{
    // An empty connection string fails before any file is involved. The French case also checks
    // that language's own quotation marks and its space before the colon.
    MailListRow row = list(QStringLiteral("MS Access"), QString(), QStringLiteral("SELECT * FROM [T]"));
    TextTable::instance().setCultureName(QStringLiteral("English"));
    EXPECT_EQ(errorOf(row), QStringLiteral("List \"Prueba\": The list has no connection string."));
    TextTable::instance().setCultureName(QStringLiteral("Français"));
    EXPECT_EQ(errorOf(row), QStringLiteral("Liste « Prueba » : La liste n'a pas de chaîne de connexion."));
}
} // namespace
