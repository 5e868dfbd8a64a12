/*
 * Tests of the campaign sender's set-up stage, built on the CampaignTest fixture: each test writes
 * accounts, recipient lists and campaign rows to the test database, starts the campaign through
 * the host, then checks the host's recorded events, the campaign row, the log rows and the
 * messages the test mail server received. A set-up that fails must report exactly one SetupFailed
 * event, give back the grid row and leave the campaign row untouched. A set-up that succeeds must
 * report UpdateCampaign on the window's thread before anything is logged. Parameterised suites
 * cover where a run resumes from RecNo, and check that every kind of list source yields the same
 * three recipients. The last tests cover ODBC password references and Stop during a list query
 * that never returns.
 */
#include "campaigns/TQvSendCampaign.h"
#include "platform/db/DbError.h"
#include "platform/db/TransactionGuard.h"
#include "platform/secrets/SecretStore.h"
#include "platform/sources/OdbcSource.h"
#include "tests/campaigns/CampaignFixture.h"
#include "tests/common/MailServers.h"
#include "tests/common/TestPaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QThread>
#include <gtest/gtest.h>
#include <ostream>
#include <xlsxwriter.h>

namespace
{
// Adds nothing to CampaignTest; it only gives these tests their own suite name.
class SenderSetupTest : public CampaignTest
{
};

// Each case breaks one thing the set-up needs; the error reaches the window, the thread ends
// without sending and the campaign row is not touched.
TEST_F(SenderSetupTest, ErrorsReachTheCallerAndNothingRuns)
{
    const int account = addAccount();
    // A two-recipient list shared by the cases that must fail before the list matters.
    const int list = addRecipients(2);
    // A list whose EmailField names a column its source lacks.
    const int withoutEmailColumn =
        addSqliteList({QStringLiteral("Correo")}, {{address(QStringLiteral("a"))}}, QStringLiteral("c.sqlite"));
    // The source has only a Correo column, so looking up the Email address column must fail.
    m_db.execute(QStringLiteral("UPDATE MAILLISTS SET EmailField = 'Email' WHERE ID_MAILLISTS = ?"),
                 {withoutEmailColumn});
    // Every campaign is created while this list is built, before any run; ids 999 and 777 are
    // expected to have no campaign row and no list row.
    const QList<QPair<const char*, int>> cases{
        {"no such campaign", 999},
        {"campaign without account", addCampaign(account, list, {{QStringLiteral("ID_ACCOUNTS"), QVariant()}})},
        {"campaign without list", addCampaign(account, list, {{QStringLiteral("ID_MAILLISTS"), QVariant()}})},
        {"list row missing", addCampaign(account, 777)},
        {"list source failing",
         addCampaign(account,
                     addList({{QStringLiteral("DBType"), QStringLiteral("...")},
                              {QStringLiteral("DBConnectionString"),
                               QStringLiteral("Provider=SQLite;Data Source=%1").arg(path(QStringLiteral("no.sqlite")))},
                              {QStringLiteral("SQLText"), QStringLiteral("SELECT * FROM [Clientes]")},
                              {QStringLiteral("EmailField"), QStringLiteral("Email")}}))},
        {"address column missing", addCampaign(account, withoutEmailColumn)},
        {"password reference that cannot be resolved",
         addCampaign(addAccount({{QStringLiteral("SMTPAut"), true},
                                 {QStringLiteral("SMTPUserName"), QStringLiteral("u")},
                                 {QStringLiteral("SMTPPassword"), QStringLiteral("@kr:00112233deadbeef")}}),
                     list)}};

    // For each case, the campaign row is snapshotted and the event list cleared, so the size check
    // below counts only this run's events.
    for (const auto& [name, id] : cases) {
        SCOPED_TRACE(name);
        const QVariantMap before = campaignRow(id);
        m_host->events.clear();
        ASSERT_TRUE(run(id));
        // No sender may still be counted as running once the set-up has failed.
        EXPECT_EQ(m_host->runningSenders(), 0);
        ASSERT_EQ(m_host->events.size(), 1);
        EXPECT_EQ(m_host->events.at(0).logType, QStringLiteral("SetupFailed"));
        EXPECT_TRUE(m_host->events.at(0).error);
        EXPECT_FALSE(m_host->events.at(0).logText.isEmpty());
        // HandleSenderEvent clears start on the grid row only when it receives SetupFailed, so
        // this proves the event reached the host.
        EXPECT_FALSE(m_host->row(id).start) << "the grid row is given back";
        // The whole campaign row must equal the snapshot taken before the run.
        EXPECT_EQ(campaignRow(id), before);
        EXPECT_TRUE(logRows(id).isEmpty());
    }
    // SenderFinished is counted once per case, so every failed set-up still ends its thread
    // through the normal finish call.
    EXPECT_EQ(m_host->finishedCalls, int(cases.size()));
    // No message carrying this test's tag may have been delivered by any case.
    EXPECT_TRUE(receivedWithTag(m_tag).isEmpty());
}

TEST_F(SenderSetupTest, StartWrittenAndShownBeforeTheBodyRuns)
{
    // The campaign starts out paused, so the first report must show that starting cleared the
    // pause.
    const int id = addCampaign(addAccount(), addRecipients(1), {{QStringLiteral("Pause"), true}});
    // onEvent runs after the event has been appended, so a size of 1 means this is the first
    // report.
    m_host->onEvent = [&](const TestSenderHost::Event& e) {
        if (m_host->events.size() == 1) {
            // The set-up's report, handled in the window's thread; the row already says so.
            EXPECT_EQ(QThread::currentThread(), QCoreApplication::instance()->thread());
            EXPECT_EQ(e.logType, QStringLiteral("UpdateCampaign"));
            EXPECT_TRUE(e.campaign.start);
            EXPECT_FALSE(e.campaign.pause);
            const QVariantMap row = campaignRow(id);
            // Finished is accepted as well as Start, because the sending thread may move on while
            // the window thread handles the event.
            EXPECT_TRUE(row.value(QStringLiteral("Start")).toBool() || row.value(QStringLiteral("Finished")).toBool());
        }
    };
    ASSERT_TRUE(run(id));
    ASSERT_GE(m_host->events.size(), 2);
    const QList<LogRow> rows = logRows(id);
    ASSERT_FALSE(rows.isEmpty());
    // Nothing is logged before the SMTP server step.
    EXPECT_EQ(rows.first().type, QStringLiteral("SMTPServer"));
}

TEST_F(SenderSetupTest, AccountAndCampaignGiveTheMessageHeadersAndLogin)
{
    m_settingsCC.clear();
    // The account stores only the reference returned by SecretStore::put; the login must use the
    // password it resolves to.
    const QString smtpRef = SecretStore::put(mailservers::servers().smtpPassword);
    const int account = addAccount({{QStringLiteral("SMTPAut"), true},
                                    {QStringLiteral("SMTPUserName"), mailservers::servers().smtpUser},
                                    {QStringLiteral("SMTPPassword"), smtpRef},
                                    {QStringLiteral("EmailName"), QStringLiteral("Tienda Núñez")},
                                    {QStringLiteral("ReplyToEmail"), address(QStringLiteral("respuestas"))}});
    // An account with default values, to compare against the one with authentication and a reply
    // address.
    const int plain = addAccount();
    const int list = addRecipients(1);
    // The test expects Priority 2 to produce the header X-Priority: 1, and ConfirmReading to add
    // Disposition-Notification-To.
    const int high =
        addCampaign(account, list, {{QStringLiteral("Priority"), 2}, {QStringLiteral("ConfirmReading"), true}});
    // Only this campaign's subject starts with Normal; the loop uses that to tell the two messages
    // apart.
    const int normal = addCampaign(plain, list, {{QStringLiteral("Subject"), QStringLiteral("Normal %1").arg(m_tag)}});
    ASSERT_TRUE(run(high));
    ASSERT_TRUE(run(normal));

    const QList<ReceivedMessage> messages = received();
    // One message per campaign, since the list holds a single recipient.
    ASSERT_EQ(messages.size(), 2);
    for (const ReceivedMessage& m : messages) {
        const QJsonObject dump = mimeDump(m.raw);
        const QJsonObject headers = dump.value(QStringLiteral("headers")).toObject();
        const bool isHigh =
            !headers.value(QStringLiteral("subject")).toArray().at(0).toString().startsWith(QStringLiteral("Normal"));
        SCOPED_TRACE(isHigh ? "priority account" : "plain account");
        // Only the message from the authenticating account may have logged in, and with the
        // configured user.
        EXPECT_EQ(m.auth, isHigh);
        EXPECT_EQ(m.authUser, isHigh ? mailservers::servers().smtpUser : QString());
        EXPECT_EQ(m.mailFrom, address(QStringLiteral("remitente")));
        // The same display name and address are expected on both messages.
        EXPECT_EQ(headers.value(QStringLiteral("from")).toArray().at(0).toString(),
                  QStringLiteral("Tienda Núñez <%1>").arg(address(QStringLiteral("remitente"))));
        EXPECT_EQ(headers.contains(QStringLiteral("x-priority")), isHigh);
        if (isHigh) {
            EXPECT_EQ(headers.value(QStringLiteral("x-priority")).toArray().at(0).toString(), QStringLiteral("1"));
            EXPECT_EQ(headers.value(QStringLiteral("reply-to")).toArray().at(0).toString(),
                      address(QStringLiteral("respuestas")));
            EXPECT_TRUE(headers.contains(QStringLiteral("disposition-notification-to")));
        } else {
            EXPECT_FALSE(headers.contains(QStringLiteral("reply-to")));
            EXPECT_FALSE(headers.contains(QStringLiteral("disposition-notification-to")));
        }
        // Every MIME part must declare utf-8, which the non-ASCII display name depends on.
        for (const QJsonValue& part : dump.value(QStringLiteral("parts")).toArray()) {
            EXPECT_EQ(part.toObject().value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
        }
    }
}

// One RecNo scenario: the list size, the stored RecNo, the recipients expected to be sent (numbers
// n for address rn), and RecNo after the run.
struct PositionCase
{
    const char* name;
    int rows;
    int recNo;
    QStringList sentTo; // recipients by number
    int finalRecNo;
};

// Lets GoogleTest print the case name in failure messages.
void PrintTo(const PositionCase& c, std::ostream* os)
{
    *os << c.name;
}

class PositioningTest : public CampaignTest, public ::testing::WithParamInterface<PositionCase>
{
};

TEST_P(PositioningTest, RunStartsAfterRecNoAndEndsFinished)
{
    const PositionCase& c = GetParam();
    const int id = addCampaign(addAccount(), addRecipients(c.rows), {{QStringLiteral("RecNo"), c.recNo}});
    ASSERT_TRUE(run(id));
    QStringList expected;
    // Builds the expected addresses, e.g. "6" becomes address("r6").
    for (const QString& n : c.sentTo) {
        expected << address(QStringLiteral("r") + n);
    }
    // The received keys are compared in order against the expected list, which is in ascending
    // recipient order.
    EXPECT_EQ(receivedCounts().keys(), QStringList(expected.begin(), expected.end()));
    const QVariantMap row = campaignRow(id);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("Start")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("Pause")).toBool());
    // RecNo is not clamped: pastTheEnd keeps 9 with only 3 rows.
    EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), c.finalRecNo);
    // Completed counts only this run's sends; afterRecNo expects 2, not 7.
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), c.sentTo.size());
}

// Example afterRecNo: 7 rows with RecNo 5 sends r6 and r7, ends with RecNo 7 and Completed 2. Each
// instance is named after its case.
INSTANTIATE_TEST_SUITE_P(Cases,
                         PositioningTest,
                         ::testing::Values(PositionCase{"fromTheStart", 3, 0, {"1", "2", "3"}, 3},
                                           PositionCase{"afterRecNo", 7, 5, {"6", "7"}, 7},
                                           PositionCase{"oneRowNotYetSent", 1, 0, {"1"}, 1},
                                           PositionCase{"oneRowAlreadySent", 1, 1, {}, 1},
                                           PositionCase{"pastTheEnd", 3, 9, {}, 9},
                                           PositionCase{"emptyList", 0, 0, {}, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Every road a list can take gives the same three recipients to the sender (the MySQL road is
// tested with its server in MySqlListTest).
struct SourceCase
{
    const char* name;
    // Builds the list on the given fixture and returns its list id.
    std::function<int(CampaignTest&)> makeList;
    // The column the subject's [[...]] placeholder names; the contacts source exposes the name as
    // FullName.
    const char* nameField;
};

void PrintTo(const SourceCase& c, std::ostream* os)
{
    *os << c.name;
}

// The using declarations place these CampaignTest members in the public section, so the free
// builder functions below can call them.
class SourceKindTest : public CampaignTest, public ::testing::WithParamInterface<SourceCase>
{
public:
    using CampaignTest::addList;
    using CampaignTest::address;
    using CampaignTest::addSqliteList;
    using CampaignTest::connectionString;
    using CampaignTest::m_db;
    using CampaignTest::path;
};

TEST_P(SourceKindTest, RecipientsOfEveryRoadAreSent)
{
    // For example, the subject template Hola [[Nombre]] <tag> must become Hola Ana <tag> for Ana's
    // row.
    const int id = addCampaign(addAccount(),
                               GetParam().makeList(*this),
                               {{QStringLiteral("Subject"),
                                 QStringLiteral("Hola [[%1]] %2").arg(QLatin1String(GetParam().nameField), m_tag)}});
    ASSERT_TRUE(run(id));
    QStringList subjects;
    for (const ReceivedMessage& m : received()) {
        const QJsonObject headers = mimeDump(m.raw).value(QStringLiteral("headers")).toObject();
        subjects << headers.value(QStringLiteral("subject")).toArray().at(0).toString();
    }
    // Sorted because the order in which messages arrive is not fixed.
    subjects.sort();
    EXPECT_EQ(subjects,
              (QStringList{QStringLiteral("Hola Ana %1").arg(m_tag),
                           QStringLiteral("Hola Bo %1").arg(m_tag),
                           QStringLiteral("Hola Chen %1").arg(m_tag)}));
    EXPECT_EQ(campaignRow(id).value(QStringLiteral("Completed")).toInt(), 3);
}

// The three rows, each an address followed by a name, that every source must yield.
QList<QStringList> threeRows(CampaignTest& t)
{
    // The cast holds only because each builder is called through makeList(*this) on a
    // SourceKindTest.
    auto& s = static_cast<SourceKindTest&>(t);
    return {{s.address(QStringLiteral("ana")), QStringLiteral("Ana")},
            {s.address(QStringLiteral("bo")), QStringLiteral("Bo")},
            {s.address(QStringLiteral("chen")), QStringLiteral("Chen")}};
}

int ownDatabaseList(CampaignTest& t)
{
    auto& s = static_cast<SourceKindTest&>(t);
    // The table and its three rows are committed together before the list row refers to them.
    TransactionGuard guard(s.m_db);
    s.m_db.execute(QStringLiteral("CREATE TABLE CUSTOM_CLIENTES (Email VARCHAR(255), Nombre VARCHAR(255))"));
    for (const QStringList& r : threeRows(t)) {
        s.m_db.execute(QStringLiteral("INSERT INTO CUSTOM_CLIENTES VALUES (?, ?)"), {r.at(0), r.at(1)});
    }
    guard.commit();
    // The list reads from the program's own database, through the fixture's connection string.
    return s.addList({{QStringLiteral("DBType"), QStringLiteral("MS Access")},
                      {QStringLiteral("DBConnectionString"), s.connectionString()},
                      {QStringLiteral("SQLText"), QStringLiteral("SELECT * FROM [CUSTOM_CLIENTES]")},
                      {QStringLiteral("EmailField"), QStringLiteral("Email")}});
}

int odbcList(CampaignTest& t)
{
    auto& s = static_cast<SourceKindTest&>(t);
    // Writes the SQLite file that the driver connection below opens.
    s.addSqliteList({QStringLiteral("Email"), QStringLiteral("Nombre")}, threeRows(t), QStringLiteral("odbc.sqlite"));
    return s.addList({{QStringLiteral("DBType"), QStringLiteral("...")},
                      {QStringLiteral("DBConnectionString"),
                       QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(s.path(QStringLiteral("odbc.sqlite")))},
                      {QStringLiteral("SQLText"), QStringLiteral("SELECT * FROM Clientes")},
                      {QStringLiteral("EmailField"), QStringLiteral("Email")}});
}

int excelList(CampaignTest& t)
{
    auto& s = static_cast<SourceKindTest&>(t);
    // libxlsxwriter needs a path in the local 8-bit encoding.
    const QByteArray file = QFile::encodeName(s.path(QStringLiteral("lista.xlsx")));
    lxw_workbook* book = workbook_new(file.constData());
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Hoja1");
    // Row 0 holds the headers; HDR=YES in the connection string makes them the column names, which
    // is why EmailField is Correo.
    worksheet_write_string(sheet, 0, 0, "Correo", nullptr);
    worksheet_write_string(sheet, 0, 1, "Nombre", nullptr);
    int r = 1;
    for (const QStringList& row : threeRows(t)) {
        // The temporary returned by toUtf8 lives until the call returns, so constData stays valid
        // for the write.
        worksheet_write_string(sheet, r, 0, row.at(0).toUtf8().constData(), nullptr);
        worksheet_write_string(sheet, r, 1, row.at(1).toUtf8().constData(), nullptr);
        ++r;
    }
    // The file is written only on close, and this must succeed before the list can be opened.
    EXPECT_EQ(workbook_close(book), LXW_NO_ERROR);
    return s.addList({{QStringLiteral("DBType"), QStringLiteral("MS Excel")},
                      {QStringLiteral("DBConnectionString"),
                       QStringLiteral("Provider=Microsoft.ACE.OLEDB.12.0;Data Source=%1;Extended Properties=\"Excel "
                                      "12.0;HDR=YES\"")
                           .arg(s.path(QStringLiteral("lista.xlsx")))},
                      {QStringLiteral("SQLText"), QStringLiteral("SELECT * FROM [Hoja1$]")},
                      {QStringLiteral("EmailField"), QStringLiteral("Correo")}});
}

int accessList(CampaignTest& t)
{
    auto& s = static_cast<SourceKindTest&>(t);
    const QString mdb = s.path(QStringLiteral("nwind.mdb"));
    // Works on a copy, so the fixture file is never changed.
    EXPECT_TRUE(QFile::copy(testpaths::fixturesDir() + QStringLiteral("/access/nwind.mdb"), mdb));
    // Makes the copy readable and writable by its owner, whatever permissions it came with.
    QFile::setPermissions(mdb, QFile::ReadOwner | QFile::WriteOwner);
    // The file has no addresses: the SELECT makes them from three customers.
    const QString tag = s.address(QString()).mid(1);
    // The CASE maps three customer ids to Ana, Bo and Chen.
    return s.addList(
        {{QStringLiteral("DBType"), QStringLiteral("MS Access")},
         {QStringLiteral("DBConnectionString"),
          QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1;Persist Security Info=False").arg(mdb)},
         {QStringLiteral("SQLText"),
          QStringLiteral(
              "SELECT LCASE(Nombre) || '.%1' AS Email, Nombre FROM (SELECT CASE CustomerID WHEN 'ALFKI' THEN "
              "'Ana' WHEN 'BERGS' THEN 'Bo' ELSE 'Chen' END AS Nombre FROM [Customers] WHERE CustomerID IN "
              "('ALFKI', 'BERGS', 'CHOPS'))")
              .arg(tag)},
         {QStringLiteral("EmailField"), QStringLiteral("Email")}});
}

int contactsList(CampaignTest& t)
{
    auto& s = static_cast<SourceKindTest&>(t);
    // One vCard 3.0 entry per row, with CRLF line ends, carrying FN, N and EMAIL.
    QFile vcf(s.path(QStringLiteral("contacts.vcf")));
    EXPECT_TRUE(vcf.open(QIODevice::WriteOnly));
    for (const QStringList& r : threeRows(t)) {
        // %1 is the name and %2 the address.
        vcf.write(QStringLiteral("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:%1\r\nN:;%1;;;\r\nEMAIL:%2\r\nEND:VCARD\r\n")
                      .arg(r.at(1), r.at(0))
                      .toUtf8());
    }
    vcf.close();
    // The list row gives no connection string or SQL, only the field that holds the address.
    return s.addList({{QStringLiteral("DBType"), QStringLiteral("MS Outlook")},
                      {QStringLiteral("EmailField"), QStringLiteral("Email1Address")}});
}

INSTANTIATE_TEST_SUITE_P(Roads,
                         SourceKindTest,
                         ::testing::Values(SourceCase{"ownDatabase", ownDatabaseList, "Nombre"},
                                           SourceCase{"odbc", odbcList, "Nombre"},
                                           SourceCase{"excel", excelList, "Nombre"},
                                           SourceCase{"access", accessList, "Nombre"},
                                           SourceCase{"contacts", contactsList, "FullName"}),
                         [](const auto& info) { return std::string(info.param.name); });
} // namespace

namespace
{
// A plain ODBC list keeps its password as a reference in the stored string; the driver gets the
// password itself.
TEST_F(SenderSetupTest, OdbcPasswordReferenceIsResolvedForTheDriver)
{
    // The secret contains ; and }, which the ODBC string syntax treats specially.
    const QString ref = SecretStore::put(QStringLiteral("clave;con}llave"));
    // The resolved value is wrapped in braces with } doubled: clave;con}llave becomes
    // {clave;con}}llave}.
    EXPECT_EQ(OdbcSource::resolvedOdbcString(QStringLiteral("DRIVER={SQLite3};Database=/x y/l.sqlite;PWD=") + ref),
              QStringLiteral("DRIVER={SQLite3};Database=/x y/l.sqlite;PWD={clave;con}}llave}"));
    const QString plain = QStringLiteral("DSN=Clientes;UID=u;PWD=abierta;");
    // A PWD that holds a literal password passes through unchanged.
    EXPECT_EQ(OdbcSource::resolvedOdbcString(plain), plain);

    addSqliteList({QStringLiteral("Email")}, {{address(QStringLiteral("ana"))}}, QStringLiteral("odbc.sqlite"));
    // The list name is set so the failure text can be checked for it.
    const auto odbcList = [&](const QString& password) {
        return addList(
            {{QStringLiteral("ListName"), QStringLiteral("Clientes ODBC")},
             {QStringLiteral("DBType"), QStringLiteral("...")},
             {QStringLiteral("DBConnectionString"),
              QStringLiteral("DRIVER={SQLite3};Database=%1;PWD=%2").arg(path(QStringLiteral("odbc.sqlite")), password)},
             {QStringLiteral("SQLText"), QStringLiteral("SELECT * FROM Clientes")},
             {QStringLiteral("EmailField"), QStringLiteral("Email")}});
    };
    const int account = addAccount();
    ASSERT_TRUE(run(addCampaign(account, odbcList(ref))));
    EXPECT_EQ(receivedCounts().value(address(QStringLiteral("ana"))), 1);

    // This reference was never stored, so this set-up must fail.
    ASSERT_TRUE(run(addCampaign(account, odbcList(QStringLiteral("@kr:0123456789abcdef")))));
    // Exactly one SetupFailed for the whole test, which means the first run raised none.
    const auto failures = m_host->eventsOf(QStringLiteral("SetupFailed"));
    ASSERT_EQ(failures.size(), 1);
    EXPECT_TRUE(failures.at(0).logText.contains(QStringLiteral("Clientes ODBC"))) << failures.at(0).logText.toStdString();
}
} // namespace

namespace
{
// A list whose SELECT never ends (a recursive WITH): Stop cancels the set-up that waits for it,
// without an error to show and without sending.
TEST_F(SenderSetupTest, StopWhileTheListOpensCancelsTheSetUp)
{
    const int list = addSqliteList({QStringLiteral("Email")}, {{address(QStringLiteral("a"))}});
    // The recursive CTE has no limit and the WHERE never matches, so the query never returns a
    // row.
    m_db.execute(QStringLiteral("UPDATE MAILLISTS SET SQLText = 'WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + "
                                "1 FROM n) SELECT x AS Email FROM n WHERE x < 0' WHERE ID_MAILLISTS = ?"),
                 {list});
    const int id = addCampaign(addAccount(), list);
    const QVariantMap before = campaignRow(id);
    // Started directly rather than through run, so Stop can arrive while the set-up is still
    // waiting on the query.
    m_host->start(context(), id);
    // Sets the shared stop flag and wakes each control.
    m_host->setStopAll(true);
    ASSERT_TRUE(m_host->waitForAll(60000));
    const auto failures = m_host->eventsOf(QStringLiteral("SetupFailed"));
    ASSERT_EQ(failures.size(), 1);
    // A cancelled set-up still reports SetupFailed, but without the error flag.
    EXPECT_FALSE(failures.at(0).error) << failures.at(0).logText.toStdString();
    EXPECT_EQ(campaignRow(id), before);
    EXPECT_TRUE(logRows(id).isEmpty());
    EXPECT_TRUE(received().isEmpty());
}
} // namespace
