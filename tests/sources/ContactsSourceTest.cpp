/*
 * Tests that a "MS Outlook" list reads its contacts from a contacts.vcf file in the data folder
 * and turns each vCard into one row. The columns of that row are the lines of the list's field
 * settings. The fixture writes the file and opens the list through ListSource::open, passing a
 * context whose outlookFields holds those lines. Each test then compares whole columns of the
 * returned RecordSet. The tests cover decoding across vCard 2.1, 3.0 and 4.0, the 255-character
 * cut, and the notice for a missing file. They also cover lenient reading, where bad cards or
 * lines are skipped and reported in the notice while the readable cards still give rows.
 */
#include "platform/sources/ContactsSource.h"

#include "SourcesTestSupport.h"
#include "platform/sources/SourceError.h"

#include <QDir>
#include <QFile>

namespace
{
// The list kind that ListSource::roadOf maps to the contacts road, as the "MS Outlook" case in
// RoadTest shows.
const QString Outlook = QStringLiteral("MS Outlook");

// Three contacts in three vCard versions: folded lines, quoted-printable with a soft break,
// a 2.1 line in Latin-1, escapes, grouped properties.
const QByteArray Cards = "BEGIN:VCARD\r\n"
                         "VERSION:2.1\r\n"
                         "N;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Mu=C3=B1oz;Ana;;;\r\n"
                         "FN;CHARSET=UTF-8;ENCODING=QUOTED-PRINTABLE:Ana Mu=C3=B1oz L=C3=B3pez de la Calle y Ma=\r\n"
                         "r\r\n"
                         "ORG;CHARSET=ISO-8859-1:Compa\xF1\xED"
                         "a S.A.\r\n"
                         "EMAIL;INTERNET;PREF:ana@example.org\r\n"
                         "EMAIL;INTERNET:ana.munoz@example.org\r\n"
                         "ADR;WORK:;;Calle Mayor 1;Madrid;;28013;Espa\xC3\xB1"
                         "a\r\n"
                         "NOTE;ENCODING=QUOTED-PRINTABLE:Primera l=C3=ADnea=0D=0ASegunda\r\n"
                         "END:VCARD\r\n"
                         "\r\n"
                         "BEGIN:VCARD\r\n"
                         "VERSION:3.0\r\n"
                         "N:Ståhl;Bo;;;\r\n"
                         "FN:Bo Ståhl\r\n"
                         "ORG:Nordic\\, AB;Ventas\r\n"
                         "item1.EMAIL;TYPE=INTERNET,pref:bo@exam\r\n"
                         " ple.org\r\n"
                         "ADR;TYPE=HOME:;;Hemgatan 1;Luleå;;97231;Sverige\r\n"
                         "ADR;TYPE=work:;;Storgatan 2;Stockholm;;11122;Sverige\r\n"
                         "NOTE:Línea uno\\nLínea dos\\; fin\r\n"
                         "END:VCARD\r\n"
                         "BEGIN:VCARD\n"
                         "VERSION:4.0\n"
                         "FN:陈伟\n"
                         "N:陈;伟;;;\n"
                         "EMAIL;TYPE=work:chen@example.org\n"
                         "EMAIL;TYPE=home:chen2@example.org\n"
                         "EMAIL:chen3@example.org\n"
                         "EMAIL:chen4@example.org\n"
                         "END:VCARD\n";

// Adds two helpers to SourcesTest: one writes the vCard file and one opens an Outlook list over
// it.
class ContactsSourceTest : public SourcesTest
{
protected:
    // QFile's WriteOnly mode truncates, so each call replaces the whole file rather than
    // appending. The file is closed when f goes out of scope, so the bytes are on disk before
    // open() reads them.
    void writeContacts(const QByteArray& data)
    {
        QFile f(path(QStringLiteral("contacts.vcf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    // The connection string stays empty because the missing-file test shows the file is looked up
    // in context().dataFolder. The fields text becomes the columns, one per line, and email names
    // the address column. The notice receives the reading report and may be null, in which case no
    // report is returned.
    RecordSet open(const QString& fields, const QString& email, QString* notice = nullptr)
    {
        SourceContext c = context();
        c.outlookFields = fields;
        return ListSource::open(list(Outlook, QString(), QStringLiteral("ignored"), email), c, notice);
    }
};

// The settings are every name from contactProperties() joined by CRLF, with a trailing CRLF, so
// the last line is terminated like the others. The column order must equal that list exactly.
TEST_F(ContactsSourceTest, EveryPropertyFromThreeVersions)
{
    writeContacts(Cards);
    QString notice;
    RecordSet rows = open(ContactsSource::contactProperties().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"),
                          QStringLiteral("Email1Address"),
                          &notice);
    // An empty notice means no card and no line was skipped, even though the data mixes CRLF and
    // bare LF line ends.
    EXPECT_TRUE(notice.isEmpty());
    EXPECT_EQ(fieldNames(rows), ContactsSource::contactProperties());
    // FirstName is the second component of N, which comes after the family name: "Muñoz;Ana" gives
    // "Ana".
    EXPECT_EQ(column(rows, QStringLiteral("FirstName")), (QStringList{"Ana", "Bo", "伟"}));
    // "Mar" comes from the quoted-printable soft break: the trailing "=" joins "Ma" with the next
    // physical line "r".
    EXPECT_EQ(column(rows, QStringLiteral("FullName")),
              (QStringList{"Ana Muñoz López de la Calle y Mar", "Bo Ståhl", "陈伟"}));
    // In "Nordic\, AB;Ventas" the escaped comma is kept, and the ";" splits company from
    // department, so only "Nordic, AB" is CompanyName. Chen's card has no ORG and gives "".
    EXPECT_EQ(column(rows, QStringLiteral("CompanyName")), (QStringList{"Compañía S.A.", "Nordic, AB", ""}));
    EXPECT_EQ(column(rows, QStringLiteral("Email1Address")),
              (QStringList{"ana@example.org", "bo@example.org", "chen@example.org"}));
    EXPECT_EQ(column(rows, QStringLiteral("Email2Address")),
              (QStringList{"ana.munoz@example.org", "", "chen2@example.org"}));
    EXPECT_EQ(column(rows, QStringLiteral("Email3Address")), (QStringList{"", "", "chen3@example.org"}));
    // Business address comes from ADR;WORK in 2.1 and TYPE=work in 3.0, so the type matches
    // regardless of case. Bo's HOME address is read past and shows nowhere here.
    EXPECT_EQ(column(rows, QStringLiteral("BusinessAddressStreet")), (QStringList{"Calle Mayor 1", "Storgatan 2", ""}));
    EXPECT_EQ(column(rows, QStringLiteral("BusinessAddressPostalCode")), (QStringList{"28013", "11122", ""}));
    EXPECT_EQ(column(rows, QStringLiteral("BusinessAddressCity")), (QStringList{"Madrid", "Stockholm", ""}));
    // The 2.1 note's =0D=0A decodes to CRLF, while in the 3.0 note "\n" becomes a lone LF and "\;"
    // becomes ";".
    EXPECT_EQ(column(rows, QStringLiteral("Body")),
              (QStringList{"Primera línea\r\nSegunda", "Línea uno\nLínea dos; fin", ""}));
}

// Column names are the settings lines exactly as written, case included. A line that names no
// contact property, here "Cargo", still makes a column that is empty in every row.
TEST_F(ContactsSourceTest, ColumnsAreTheSettingsLinesAndOnlyPropertiesGetData)
{
    writeContacts(Cards);
    RecordSet rows = open(QStringLiteral("FullName\r\nemail1address\r\nCargo"), QStringLiteral("email1address"));
    EXPECT_EQ(fieldNames(rows), (QStringList{"FullName", "email1address", "Cargo"}));
    EXPECT_EQ(rows.recordCount(), 3);
    EXPECT_EQ(column(rows, QStringLiteral("Cargo")), (QStringList{"", "", ""}));
    // The property lookup ignores case: "email1address" is filled with Email1Address data, ending
    // with Chen's first address.
    EXPECT_EQ(column(rows, QStringLiteral("email1address")).last(), QStringLiteral("chen@example.org"));
    // Every column, property or not, reports size 255, matching the cut checked in the next test.
    for (const FieldDef& f : rows.fields()) {
        EXPECT_EQ(f.size, 255);
    }
}

// A 600-character NOTE comes back as exactly 255 characters. The settings here use a bare LF
// separator, which splits into lines just like CRLF does.
TEST_F(ContactsSourceTest, LongValuesAreCutTo255Characters)
{
    writeContacts("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Largo\r\nEMAIL:l@example.org\r\nNOTE:" + QByteArray(600, 'n') +
                  "\r\nEND:VCARD\r\n");
    RecordSet rows = open(QStringLiteral("Email1Address\nBody"), QStringLiteral("Email1Address"));
    EXPECT_EQ(rows.text(QStringLiteral("Body")).size(), 255);
}

// With no contacts.vcf written, open does not throw. Instead the notice names the file and the
// absolute data folder, and the set still has the setting columns, with no rows and eof true at
// once.
TEST_F(ContactsSourceTest, MissingFileNamesTheFileAndItsFolderAndGivesAnOpenEmptySet)
{
    QString notice;
    RecordSet rows = open(QStringLiteral("FullName\r\nEmail1Address"), QStringLiteral("Email1Address"), &notice);
    EXPECT_EQ(notice,
              QStringLiteral("No se encuentra el archivo de contactos \"contacts.vcf\" en la carpeta %1. Las listas "
                             "\"MS Outlook\" leen sus contactos de ese archivo (vCard).")
                  .arg(QDir(context().dataFolder).absolutePath()));
    EXPECT_EQ(fieldNames(rows), (QStringList{"FullName", "Email1Address"}));
    EXPECT_EQ(rows.recordCount(), 0);
    EXPECT_TRUE(rows.eof());
}

// A card as a fixture: "BEGIN:VCARD", the lines given, "END:VCARD".
QByteArray card(const QByteArray& lines, const QByteArray& version = "3.0")
{
    // Always uses CRLF line ends. The default version "3.0" makes backslash an escape, which
    // BackslashIsLiteralInVersion21AndAnEscapeLater contrasts with "2.1".
    return "BEGIN:VCARD\r\nVERSION:" + version + "\r\n" + lines + "END:VCARD\r\n";
}

// One malformed file, the Email1Address values expected from the cards that survive it, and text
// fragments the notice must contain.
struct LenientCase
{
    // Becomes the gtest case name through the lambda that ends INSTANTIATE_TEST_SUITE_P.
    const char* name;
    QByteArray data;
    QStringList emails;          // Email1Address of the contacts read, in order
    QStringList noticeFragments; // what the notice must say
};

// Combines the ContactsSourceTest helpers with a LenientCase parameter.
class LenientContactsTest : public ContactsSourceTest, public ::testing::WithParamInterface<LenientCase>
{
};

TEST_P(LenientContactsTest, ReadsEveryReadableCardAndSaysWhatWasSkipped)
{
    writeContacts(GetParam().data);
    QString notice;
    RecordSet rows = open(QStringLiteral("FullName\r\nEmail1Address"), QStringLiteral("Email1Address"), &notice);
    EXPECT_EQ(column(rows, QStringLiteral("Email1Address")), GetParam().emails);
    // Every notice in these cases must name the file by its full path, not just "contacts.vcf".
    EXPECT_TRUE(notice.contains(path(QStringLiteral("contacts.vcf")))) << notice.toStdString();
    for (const QString& fragment : GetParam().noticeFragments) {
        EXPECT_TRUE(notice.contains(fragment)) << notice.toStdString() << "\nwants: " << fragment.toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    LenientContactsTest,
    ::testing::Values(
        LenientCase{"commentLine",
                    "# exported by hand\r\n" + card("EMAIL:ana@example.org\r\n") + card("EMAIL:bo@example.org\r\n"),
                    {"ana@example.org", "bo@example.org"},
                    {"2 contactos leídos", "se han omitido 0 tarjetas y 1 líneas", "línea 1: no es una propiedad"}},
        LenientCase{"backslashContinuedLine",
                    card("EMAIL:ana@example.org\r\nNOTE:uno \\\r\ndos y tres\r\n"),
                    {"ana@example.org"},
                    {"1 contactos leídos", "línea 5: no es una propiedad"}},
        LenientCase{"propertyWithoutValue",
                    card("EMAIL;TYPE=work\r\nEMAIL:ana@example.org\r\n"),
                    {"ana@example.org"},
                    {"y 1 líneas", "línea 3"}},
        LenientCase{"nestedAgentCard",
                    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Jefa\r\nAGENT:\r\nBEGIN:VCARD\r\nVERSION:2.1\r\n"
                    "EMAIL:asistente@example.org\r\nEND:VCARD\r\nEMAIL:jefa@example.org\r\nEND:VCARD\r\n" +
                        card("EMAIL:bo@example.org\r\n"),
                    {"jefa@example.org", "bo@example.org"},
                    {"se han omitido 1 tarjetas", "línea 5: no se lee una tarjeta dentro de otra"}},
        LenientCase{"agentCardOnTheAgentLine",
                    "BEGIN:VCARD\r\nVERSION:2.1\r\nFN:Jefa\r\nAGENT:BEGIN:VCARD\r\nVERSION:2.1\r\n"
                    "EMAIL:asistente@example.org\r\nEND:VCARD\r\nEMAIL:jefa@example.org\r\nEND:VCARD\r\n" +
                        card("EMAIL:bo@example.org\r\n"),
                    {"jefa@example.org", "bo@example.org"},
                    {"se han omitido 1 tarjetas", "línea 4: no se lee una tarjeta dentro de otra"}},
        LenientCase{"cardWithoutEnd",
                    "BEGIN:VCARD\r\nVERSION:3.0\r\nEMAIL:perdida@example.org\r\n" + card("EMAIL:bo@example.org\r\n") +
                        "BEGIN:VCARD\r\nEMAIL:cortada@example.org\r\n",
                    {"bo@example.org"},
                    {"1 contactos leídos; se han omitido 2 tarjetas",
                     "línea 1: la tarjeta que empieza aquí no tiene END:VCARD",
                     "línea 8: la tarjeta"}},
        LenientCase{"notAVcard",
                    "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n" +
                        card("EMAIL:bo@example.org\r\n"),
                    {"bo@example.org"},
                    {"se han omitido 1 tarjetas", "BEGIN:VCALENDAR no es una vCard"}},
        LenientCase{"linesOutsideCards",
                    "FN:Suelta\r\n" + card("EMAIL:bo@example.org\r\n") + "END:VCARD\r\n",
                    {"bo@example.org"},
                    {"y 2 líneas", "línea 1: una línea fuera", "línea 6: END sin BEGIN"}},
        LenientCase{"binary", QByteArray("\x01\x02\x03\x04 garbage\n\x05:\x06", 16), {}, {"0 contactos leídos"}},
        LenientCase{"manyProblems",
                    QByteArray("nonsense\r\n").repeated(12) + card("EMAIL:bo@example.org\r\n"),
                    {"bo@example.org"},
                    {"y 12 líneas", "línea 5:", "\n..."}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ContactsSourceTest, FirstOfARepeatedPropertyIsKept)
{
    writeContacts(card("N:Primera;Ana;;;\r\nN:Segunda;Eva;;;\r\nFN:Ana Primera\r\nFN:Otra\r\n"
                       "ORG:Primera S.A.\r\nORG:Segunda S.L.\r\nNOTE:preferida\r\nNOTE:otra\r\n"
                       "EMAIL:1@example.org\r\nEMAIL:2@example.org\r\nEMAIL:3@example.org\r\nEMAIL:4@example.org\r\n"));
    QString notice;
    RecordSet rows =
        open(ContactsSource::contactProperties().join(QLatin1Char('\n')), QStringLiteral("Email1Address"), &notice);
    EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
    EXPECT_EQ(column(rows, QStringLiteral("FirstName")), QStringList{"Ana"});
    EXPECT_EQ(column(rows, QStringLiteral("FullName")), QStringList{"Ana Primera"});
    EXPECT_EQ(column(rows, QStringLiteral("CompanyName")), QStringList{"Primera S.A."});
    EXPECT_EQ(column(rows, QStringLiteral("Body")), QStringList{"preferida"});
    EXPECT_EQ(column(rows, QStringLiteral("Email3Address")), QStringList{"3@example.org"});
}

// The same lines are written once as 2.1 and once as 3.0. In 2.1, backslashes in FN and NOTE stay
// as written. In 3.0, "\n" becomes a newline, "\," a comma, and the backslash of "\t" is dropped,
// leaving "C:temp", a newline, then "ew, fin".
TEST_F(ContactsSourceTest, BackslashIsLiteralInVersion21AndAnEscapeLater)
{
    const QByteArray lines = "N:O\\;Neill;Ana;;;\r\nFN:Ana\\nO'Neill\r\nNOTE:C:\\temp\\new\\, fin\r\n"
                             "EMAIL:ana@example.org\r\n";
    writeContacts(card(lines, "2.1") + card(lines, "3.0"));
    RecordSet rows = open(QStringLiteral("FirstName\nFullName\nBody"), QStringLiteral("FullName"));
    EXPECT_EQ(column(rows, QStringLiteral("Body")), (QStringList{"C:\\temp\\new\\, fin", "C:temp\new, fin"}));
    EXPECT_EQ(column(rows, QStringLiteral("FullName")), (QStringList{"Ana\\nO'Neill", "Ana\nO'Neill"}));
    // In 2.1 too "\;" keeps a semicolon inside a component of a structured value.
    EXPECT_EQ(column(rows, QStringLiteral("FirstName")), (QStringList{"Ana", "Ana"}));
}

// An agent's card that ends on the AGENT line itself (escaped in 3.0, folded into it in 2.1) is
// part of that line: the outer card goes on.
TEST_F(ContactsSourceTest, AgentCardWholeOnItsLineKeepsTheOuterCard)
{
    // The 3.0 form escapes the nested card's line breaks as "\n" inside one value. The 2.1 form
    // starts each nested line with a space, so unfolding joins them into the AGENT line. Either
    // way no BEGIN:VCARD starts a physical line, unlike the nestedAgentCard case.
    const QByteArray agents[] = {
        "AGENT:BEGIN:VCARD\\nFN:Asistente\\nEMAIL:asistente@example.org\\nEND:VCARD\r\n",
        "AGENT:\r\n BEGIN:VCARD\r\n VERSION:2.1\r\n EMAIL:asistente@example.org\r\n END:VCARD\r\n",
    };
    // Each pass rewrites contacts.vcf, so the two forms are checked separately.
    for (const QByteArray& agent : agents) {
        writeContacts(card("FN:Jefa\r\n" + agent + "EMAIL:jefa@example.org\r\n") + card("EMAIL:bo@example.org\r\n"));
        QString notice;
        RecordSet rows = open(QStringLiteral("FullName\r\nEmail1Address"), QStringLiteral("Email1Address"), &notice);
        EXPECT_EQ(column(rows, QStringLiteral("Email1Address")), (QStringList{"jefa@example.org", "bo@example.org"}))
            << agent.constData();
        EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
    }
}

// "\\;" in a 2.1 structured value is an escaped backslash, then the separator.
TEST_F(ContactsSourceTest, EscapedBackslashBeforeASeparatorInVersion21)
{
    // In the file, "Dominio\\;" is an escaped backslash followed by the separator, so the family
    // name is "Dominio\" and the given name is "Ana". With no FN line, FullName is built as given
    // name, space, family name: "Ana Dominio\". ORG likewise yields "Pruebas\" and drops the
    // department "Ventas".
    writeContacts(card("N:Dominio\\\\;Ana;;;\r\nORG:Pruebas\\\\;Ventas\r\nEMAIL:ana@example.org\r\n", "2.1"));
    RecordSet rows = open(QStringLiteral("FirstName\nFullName\nCompanyName"), QStringLiteral("FullName"));
    EXPECT_EQ(column(rows, QStringLiteral("FirstName")), QStringList{"Ana"});
    EXPECT_EQ(column(rows, QStringLiteral("FullName")), QStringList{"Ana Dominio\\"});
    EXPECT_EQ(column(rows, QStringLiteral("CompanyName")), QStringList{"Pruebas\\"});
}

TEST_F(ContactsSourceTest, OverlongFoldedLineIsReadPastAndTheCardKept)
{
    // A photo of about 1 MB folded into lines of 75 characters, before the address.
    QByteArray photo = "PHOTO;ENCODING=b;TYPE=JPEG:";
    // 14000 lines of 75 characters each unfold into one PHOTO value of about 1 MB. Reading must
    // get past that logical line without skipping the card, so the EMAIL after it still fills
    // Email1.
    const QByteArray chunk(74, 'A');
    for (int i = 0; i < 14000; ++i) {
        // Each chunk is followed by CRLF and a space, which makes the next physical line a
        // continuation. The final "AAAA\r\n" has no space after it, so it ends the PHOTO line.
        photo += chunk + "\r\n ";
    }
    photo += "AAAA\r\n";
    writeContacts(card(photo + "EMAIL:foto@example.org\r\n") + card("EMAIL:bo@example.org\r\n"));
    QString notice;
    RecordSet rows = open(QStringLiteral("Email1Address"), QStringLiteral("Email1Address"), &notice);
    EXPECT_TRUE(notice.isEmpty()) << notice.toStdString();
    EXPECT_EQ(column(rows, QStringLiteral("Email1Address")), (QStringList{"foto@example.org", "bo@example.org"}));
}
} // namespace
