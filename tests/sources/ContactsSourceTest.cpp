#include "platform/sources/ContactsSource.h"

#include "SourcesTestSupport.h"
#include "platform/sources/SourceError.h"

#include <QFile>

namespace
{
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

class ContactsSourceTest : public SourcesTest
{
protected:
    void writeContacts(const QByteArray& data)
    {
        QFile f(path(QStringLiteral("contacts.vcf")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
    }

    RecordSet open(const QString& fields, const QString& email, QString* notice = nullptr)
    {
        SourceContext c = context();
        c.outlookFields = fields;
        return ListSource::open(list(Outlook, QString(), QStringLiteral("ignored"), email), c, notice);
    }
};

TEST_F(ContactsSourceTest, EveryPropertyFromThreeVersions)
{
    writeContacts(Cards);
    QString notice;
    RecordSet rows = open(ContactsSource::contactProperties().join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"),
                          QStringLiteral("Email1Address"),
                          &notice);
    EXPECT_TRUE(notice.isEmpty());
    EXPECT_EQ(fieldNames(rows), ContactsSource::contactProperties());
    EXPECT_EQ(column(rows, QStringLiteral("FirstName")), (QStringList{"Ana", "Bo", "伟"}));
    EXPECT_EQ(column(rows, QStringLiteral("FullName")),
              (QStringList{"Ana Muñoz López de la Calle y Mar", "Bo Ståhl", "陈伟"}));
    EXPECT_EQ(column(rows, QStringLiteral("CompanyName")), (QStringList{"Compañía S.A.", "Nordic, AB", ""}));
    EXPECT_EQ(column(rows, QStringLiteral("Email1Address")),
              (QStringList{"ana@example.org", "bo@example.org", "chen@example.org"}));
    EXPECT_EQ(column(rows, QStringLiteral("Email2Address")),
              (QStringList{"ana.munoz@example.org", "", "chen2@example.org"}));
    EXPECT_EQ(column(rows, QStringLiteral("Email3Address")), (QStringList{"", "", "chen3@example.org"}));
    EXPECT_EQ(column(rows, QStringLiteral("BusinessAddressStreet")), (QStringList{"Calle Mayor 1", "Storgatan 2", ""}));
    EXPECT_EQ(column(rows, QStringLiteral("BusinessAddressPostalCode")), (QStringList{"28013", "11122", ""}));
    EXPECT_EQ(column(rows, QStringLiteral("BusinessAddressCity")), (QStringList{"Madrid", "Stockholm", ""}));
    EXPECT_EQ(column(rows, QStringLiteral("Body")),
              (QStringList{"Primera línea\r\nSegunda", "Línea uno\nLínea dos; fin", ""}));
}

TEST_F(ContactsSourceTest, ColumnsAreTheSettingsLinesAndOnlyPropertiesGetData)
{
    writeContacts(Cards);
    RecordSet rows = open(QStringLiteral("FullName\r\nemail1address\r\nCargo"), QStringLiteral("email1address"));
    EXPECT_EQ(fieldNames(rows), (QStringList{"FullName", "email1address", "Cargo"}));
    EXPECT_EQ(rows.recordCount(), 3);
    EXPECT_EQ(column(rows, QStringLiteral("Cargo")), (QStringList{"", "", ""}));
    EXPECT_EQ(column(rows, QStringLiteral("email1address")).last(), QStringLiteral("chen@example.org"));
    for (const FieldDef& f : rows.fields()) {
        EXPECT_EQ(f.size, 255);
    }
}

TEST_F(ContactsSourceTest, LongValuesAreCutTo255Characters)
{
    writeContacts("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Largo\r\nEMAIL:l@example.org\r\nNOTE:" + QByteArray(600, 'n') +
                  "\r\nEND:VCARD\r\n");
    RecordSet rows = open(QStringLiteral("Email1Address\nBody"), QStringLiteral("Email1Address"));
    EXPECT_EQ(rows.text(QStringLiteral("Body")).size(), 255);
}

TEST_F(ContactsSourceTest, MissingFileGivesTheMessageAndAnOpenEmptySet)
{
    QString notice;
    RecordSet rows = open(QStringLiteral("FullName\r\nEmail1Address"), QStringLiteral("Email1Address"), &notice);
    EXPECT_EQ(notice, QStringLiteral("Microsoft Outlook no instalado. Outlook Express no está soportado."));
    EXPECT_EQ(fieldNames(rows), (QStringList{"FullName", "Email1Address"}));
    EXPECT_EQ(rows.recordCount(), 0);
    EXPECT_TRUE(rows.eof());
}

struct BrokenCase
{
    const char* name;
    const char* data;
    const char* expected;
};

class BrokenContactsTest : public ContactsSourceTest, public ::testing::WithParamInterface<BrokenCase>
{
};

TEST_P(BrokenContactsTest, GivesAnErrorNamingTheLine)
{
    writeContacts(QByteArray(GetParam().data));
    try {
        open(QStringLiteral("FullName\r\nEmail1Address"), QStringLiteral("Email1Address"));
        FAIL();
    } catch (const SourceError& e) {
        EXPECT_TRUE(e.message().contains(QString::fromUtf8(GetParam().expected))) << e.message().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases,
    BrokenContactsTest,
    ::testing::Values(BrokenCase{"lineWithoutColon", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN Ana\r\nEND:VCARD\r\n", "line 3"},
                      BrokenCase{"noEnd", "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana\r\n", "line 1"},
                      BrokenCase{"outsideCard", "FN:Ana\r\nBEGIN:VCARD\r\nEND:VCARD\r\n", "line 1"},
                      BrokenCase{"notVcard", "BEGIN:VCALENDAR\r\nEND:VCALENDAR\r\n", "not a vCard"},
                      BrokenCase{"binary", "\x01\x02\x03\x04 garbage", "line 1"}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
