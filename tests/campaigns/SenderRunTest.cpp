/*
 * Checks what one campaign run sends and records: counters and log rows over a mixed list,
 * translated status texts, where list and settings addresses go for each SendVia value, merge
 * fields, plain text, attachments and inline images, PHP in the HTML, how an address value is
 * read, and temporary refusals that are retried. Expected log rows are built with small helpers
 * and compared whole, after withoutErrorTexts sets the free-form MailSendError texts aside.
 * Received messages are parsed with mimeDump and read through header and partOfType. Suppressions
 * are written straight into MAILINGS_LOG with addSuppression before the run reads its exclusion
 * list.
 */
#include "platform/text/TextTable.h"
#include "platform/db/DbError.h"
#include "platform/db/TransactionGuard.h"
#include "platform/secrets/SecretStore.h"
#include "tests/campaigns/CampaignFixture.h"
#include "tests/common/MailServers.h"
#include "tests/common/TestPaths.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>

namespace
{
// The untranslated status texts the log carries while the text table has no culture set;
// StatusTextsAreTranslatedAtSetUp expects the English ones instead.
const QString connecting = QStringLiteral("Estableciendo conexión..");
const QString connected = QStringLiteral("Conexión establecida.");
const QString noAddress = QStringLiteral("Candidato sin cuenta de correo.");
const QString closing = QStringLiteral("Cerrando conexiones..");
const QString finished = QStringLiteral("Tarea finalizada.");

using LogRow = CampaignTest::LogRow;

// Each builder returns an expected row as type, text and error flag; status rows have the type
// SMTPServer.
LogRow status(const QString& text)
{
    return {QStringLiteral("SMTPServer"), text, false};
}
LogRow sent(const QString& address)
{
    return {QStringLiteral("MailSend"), address, false};
}
LogRow failed(const QString& address)
{
    return {QStringLiteral("MailSend"), address, true};
}
LogRow skip()
{
    return {QStringLiteral("Skip"), noAddress, false};
}
// The error text of a "MailSendError" row is the mail layer's record; tests check it apart.
LogRow sendError()
{
    // Empty text so it matches a MailSendError row after withoutErrorTexts has cleared it.
    return {QStringLiteral("MailSendError"), QString(), true};
}

// Takes the rows by value, so the caller's list is unchanged; the error texts are appended in log
// order and then cleared, so comparisons do not depend on the mail layer's wording.
QList<LogRow> withoutErrorTexts(QList<LogRow> rows, QStringList* texts = nullptr)
{
    for (LogRow& r : rows) {
        if (r.type == QLatin1String("MailSendError")) {
            if (texts) {
                texts->append(r.text);
            }
            r.text.clear();
        }
    }
    return rows;
}

// A row with ID_MAILINGS 0 and the address as LogText; Error is set only for BouncedFailed. It is
// committed in its own transaction before the run reads it.
void addSuppression(Connection& db, const QString& type, const QString& address)
{
    TransactionGuard guard(db);
    db.execute(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                              "VALUES (0, ?, ?, ?, ?)"),
               {QDateTime::currentDateTime(), type, type == QLatin1String("BouncedFailed"), address});
    guard.commit();
}

QString header(const QJsonObject& dump, const char* name)
{
    // First value of the named header in the dump; a missing header gives an empty string.
    return dump.value(QStringLiteral("headers")).toObject().value(QLatin1String(name)).toArray().at(0).toString();
}

QJsonObject partOfType(const QJsonObject& dump, const char* type)
{
    // First part whose type matches; when none does, an empty object, from which callers read
    // empty strings.
    for (const QJsonValue& p : dump.value(QStringLiteral("parts")).toArray()) {
        if (p.toObject().value(QStringLiteral("type")).toString() == QLatin1String(type)) {
            return p.toObject();
        }
    }
    return {};
}

// A run over sent, refused, implausible, empty and suppressed addresses: counters, log rows and
// what arrived. The exclusion list is read once: an address suppressed during the run is sent.
class ExampleRunTest : public CampaignTest, public ::testing::WithParamInterface<bool>
{
};

TEST_P(ExampleRunTest, CountersLogRowsAndMessages)
{
    // The parameter switches DisableLog, and reloadSettings makes the host use it for this run.
    const bool disableLog = GetParam();
    m_db.execute(QStringLiteral("UPDATE SETTINGS SET DisableLog = ?"), {disableLog});
    m_host->reloadSettings();
    const QString r1 = address(QStringLiteral("r1"));
    const QString refused = address(QStringLiteral("refuse1"));
    // Two implausible values built from m_tag: one without an at sign, one with nothing after it
    // but the tag.
    const QString noAt = QStringLiteral("sinarroba.") + m_tag;
    const QString r5 = address(QStringLiteral("r5"));
    const QString r6 = address(QStringLiteral("r6"));
    const QString r7 = address(QStringLiteral("r7"));
    const QString noDot = QStringLiteral("nodot@") + m_tag;
    const QString r9 = address(QStringLiteral("r9"));
    // UnSubscribe and BouncedFailed suppress r5 and r7; a Subscribe row does not, so r6 is still
    // sent.
    addSuppression(m_db, QStringLiteral("UnSubscribe"), r5);
    addSuppression(m_db, QStringLiteral("Subscribe"), r6);
    addSuppression(m_db, QStringLiteral("BouncedFailed"), r7);
    const int list = addSqliteList({QStringLiteral("Email")},
                                   {{r1}, {refused}, {noAt}, {QString()}, {r5}, {r6}, {r7}, {noDot}, {r9}});
    const int id = addCampaign(addAccount(), list);
    // Once the set-up is over (its first report), the list has been read.
    m_host->onEvent = [&](const TestSenderHost::Event& e) {
        // The first UpdateCampaign with start set comes after set-up, when the exclusion list has
        // been read, so r9 suppressed here is still sent.
        if (e.logType == QLatin1String("UpdateCampaign") && e.campaign.start) {
            addSuppression(m_db, QStringLiteral("UnSubscribe"), r9);
        }
    };
    // Removed so the file read below can only come from this run.
    QFile::remove(path(QStringLiteral("error.txt")));
    ASSERT_TRUE(run(id));

    const QVariantMap row = campaignRow(id);
    // Worked out: sent r1, r6 and r9 make 3; failed refused, noAt and noDot make 3; the empty
    // value, r5 and r7 are skipped; RecNo 9 counts all nine rows.
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 3);
    EXPECT_EQ(row.value(QStringLiteral("Failed")).toInt(), 3);
    EXPECT_EQ(row.value(QStringLiteral("RecNo")).toInt(), 9);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("Start")).toBool());
    EXPECT_FALSE(row.value(QStringLiteral("Pause")).toBool());
    EXPECT_TRUE(row.value(QStringLiteral("ScheduleStart")).isNull());

    EXPECT_EQ(receivedCounts(), (QMap<QString, int>{{r1, 1}, {r6, 1}, {r9, 1}}));
    QStringList errorTexts;
    const QList<LogRow> rows = withoutErrorTexts(logRows(id), &errorTexts);
    if (disableLog) {
        // With logging off nothing of this campaign reaches MAILINGS_LOG, yet the counters,
        // messages, error.txt and grid updates checked around it still hold.
        EXPECT_TRUE(rows.isEmpty());
    } else {
        // Only the server's refusal gets a MailSendError row; the two implausible values fail
        // without one.
        EXPECT_EQ(rows,
                  (QList<LogRow>{status(connecting),
                                 status(connected),
                                 sent(r1),
                                 failed(refused),
                                 sendError(),
                                 failed(noAt),
                                 skip(),
                                 skip(),
                                 sent(r6),
                                 skip(),
                                 failed(noDot),
                                 sent(r9),
                                 status(closing),
                                 status(finished)}));
        ASSERT_EQ(errorTexts.size(), 1);
        EXPECT_TRUE(errorTexts.at(0).contains(refused)) << errorTexts.at(0).toStdString();
    }
    // The refused send's record, as XML, in the data folder.
    QFile errorFile(path(QStringLiteral("error.txt")));
    ASSERT_TRUE(errorFile.open(QIODevice::ReadOnly));
    const QByteArray xml = errorFile.readAll();
    // Written whether or not logging is on.
    EXPECT_TRUE(xml.startsWith("<?xml") && xml.contains(refused.toUtf8())) << xml.left(300).toStdString();

    // The grid row: sending after the set-up, finished at the end.
    const auto updates = m_host->eventsOf(QStringLiteral("UpdateCampaign"));
    ASSERT_GE(updates.size(), 2);
    // The first grid update comes after set-up, already started and with nothing completed.
    EXPECT_TRUE(updates.first().campaign.start);
    EXPECT_EQ(updates.first().campaign.completed, 0);
    EXPECT_TRUE(m_host->row(id).finished);
    EXPECT_EQ(m_host->row(id).completed, 3);
    EXPECT_EQ(m_host->finishedCalls, 1);
}

// Names the two instances logOn and logOff.
INSTANTIATE_TEST_SUITE_P(Logging, ExampleRunTest, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? "logOff" : "logOn";
});

class SenderRunTest : public CampaignTest
{
};

TEST_F(SenderRunTest, StatusTextsAreTranslatedAtSetUp)
{
    // A shared singleton: the culture is reset before the ASSERT so a failed run does not leave
    // English for later tests.
    TextTable& table = TextTable::instance();
    table.load(testpaths::idiomaDatabase());
    table.setCultureName(QStringLiteral("English"));
    // A single empty value, so the log holds only status texts and one Skip row.
    const int id = addCampaign(addAccount(), addSqliteList({QStringLiteral("Email")}, {{QString()}}));
    const bool ran = run(id);
    table.setCultureName(QString());
    ASSERT_TRUE(ran);
    EXPECT_EQ(logRows(id),
              (QList<LogRow>{status(QStringLiteral("Connecting..")),
                             status(QStringLiteral("Connection established.")),
                             {QStringLiteral("Skip"), QStringLiteral("Recipient without an e-mail address."), false},
                             status(QStringLiteral("Closing connections..")),
                             status(QStringLiteral("Task completed."))}));
}

// Per SendVia value, where the list's address is expected: the To header, the Cc header, the
// envelope.
struct SendViaCase
{
    const char* sendVia;
    bool listInTo;
    bool listInCc;
    bool listInEnvelope;
};

// GoogleTest prints a parameter with PrintTo; an empty SendVia is shown as "empty".
void PrintTo(const SendViaCase& c, std::ostream* os)
{
    *os << (*c.sendVia ? c.sendVia : "empty");
}

class SendViaTest : public CampaignTest, public ::testing::WithParamInterface<SendViaCase>
{
};

// The recipient's address; the settings add two CC and one BCC address.
TEST_P(SendViaTest, ListAndSettingsAddressesGoWhereTheyShould)
{
    const SendViaCase& c = GetParam();
    const QString a = address(QStringLiteral("a"));
    const QString cc1 = address(QStringLiteral("cc1"));
    const QString cc2 = address(QStringLiteral("cc2"));
    const QString bcc = address(QStringLiteral("bcc"));
    // Two CC addresses separated by a semicolon and one BCC address, from the settings.
    m_settingsCC = cc1 + QLatin1Char(';') + cc2;
    m_settingsBCC = bcc;
    const int id = addCampaign(addAccount(),
                               addSqliteList({QStringLiteral("Email")}, {{a}}),
                               {{QStringLiteral("SendVia"), QString::fromLatin1(c.sendVia)}});
    ASSERT_TRUE(run(id));
    const QList<ReceivedMessage> messages = received();
    ASSERT_EQ(messages.size(), 1);
    const QStringList envelope = messages.at(0).rcptTos;
    const QJsonObject dump = mimeDump(messages.at(0).raw);
    const QString to = header(dump, "to");
    const QString cc = header(dump, "cc");
    QStringList expectedEnvelope;
    if (c.listInEnvelope) {
        expectedEnvelope << a;
    }
    expectedEnvelope << cc1 << cc2 << bcc;
    // Compared as sets: the order of the envelope recipients is not checked.
    EXPECT_EQ(QSet<QString>(envelope.begin(), envelope.end()),
              QSet<QString>(expectedEnvelope.begin(), expectedEnvelope.end()));
    EXPECT_EQ(to.contains(a), c.listInTo) << to.toStdString();
    EXPECT_EQ(cc.contains(a), c.listInCc) << cc.toStdString();
    EXPECT_TRUE(cc.contains(cc1) && cc.contains(cc2)) << cc.toStdString();
    // The BCC address is in the envelope but nowhere in the message itself.
    EXPECT_FALSE(messages.at(0).raw.contains(bcc.toUtf8()));
    // In neither header, the list's address must not appear anywhere in the raw message.
    if (!c.listInTo && !c.listInCc) {
        EXPECT_FALSE(messages.at(0).raw.contains(a.toUtf8()));
    }
}

// "TO" and an empty value put the address in To, "CC" in Cc, "BCC" only in the envelope; lowercase
// "cc" is expected to put it nowhere, so that message goes only to the settings addresses.
INSTANTIATE_TEST_SUITE_P(Values,
                         SendViaTest,
                         ::testing::Values(SendViaCase{"TO", true, false, true},
                                           SendViaCase{"", true, false, true},
                                           SendViaCase{"CC", false, true, true},
                                           SendViaCase{"BCC", false, false, true},
                                           SendViaCase{"cc", false, false, false}),
                         [](const auto& info) {
                             // The fifth case gets the suffix, giving the name ccLower.
                             return std::string(*info.param.sendVia ? info.param.sendVia : "empty") +
                                    (info.index == 4 ? "Lower" : "");
                         });

TEST_F(SenderRunTest, MergeFieldsInSubjectAndBothBodies)
{
    const QString ana = address(QStringLiteral("ana"));
    // The Nombre value itself holds a merge field, [[Nota]].
    const int list = addSqliteList({QStringLiteral("Email"), QStringLiteral("Nombre"), QStringLiteral("Nota")},
                                   {{ana, QStringLiteral("Ana [[Nota]]"), QStringLiteral("VIP")}});
    const int id = addCampaign(addAccount(),
                               list,
                               {{QStringLiteral("Subject"), QStringLiteral("Hola [[Nombre]] [[nombre]] ") + m_tag},
                                {QStringLiteral("Message"), QStringLiteral("<p>Querida [[Nombre]] ([[Email]])</p>")},
                                {QStringLiteral("MessageTxt"), QStringLiteral("Querida [[Nombre]] [[Apellido]]")}});
    ASSERT_TRUE(run(id));
    ASSERT_EQ(received().size(), 1);
    const QJsonObject dump = mimeDump(received().at(0).raw);
    // Worked out: [[Nombre]] becomes "Ana [[Nota]]", whose field then becomes VIP; [[nombre]]
    // stays as written, so field names match case.
    EXPECT_EQ(header(dump, "subject"), QStringLiteral("Hola Ana VIP [[nombre]] ") + m_tag);
    EXPECT_EQ(dump.value(QStringLiteral("structure")).toString(),
              QStringLiteral("multipart/alternative(text/plain,text/html)"));
    EXPECT_EQ(partOfType(dump, "text/html").value(QStringLiteral("text")).toString(),
              QStringLiteral("<p>Querida Ana VIP (%1)</p>").arg(ana));
    // [[Apellido]] is no column of the list and stays as written.
    EXPECT_EQ(partOfType(dump, "text/plain").value(QStringLiteral("text")).toString(),
              QStringLiteral("Querida Ana VIP [[Apellido]]"));
}

TEST_F(SenderRunTest, PlainTextCampaignSendsItsMessageOnly)
{
    // A plain-text campaign sends Message alone as text/plain after the merge, the tag kept as
    // text; MessageTxt is not used.
    const int id =
        addCampaign(addAccount(),
                    addRecipients(1),
                    {{QStringLiteral("IsPlainText"), true},
                     {QStringLiteral("Message"), QStringLiteral("Texto para [[Nombre]] <img src=\"/x.png\">")},
                     {QStringLiteral("MessageTxt"), QStringLiteral("ignorado")}});
    ASSERT_TRUE(run(id));
    ASSERT_EQ(received().size(), 1);
    const QJsonObject dump = mimeDump(received().at(0).raw);
    EXPECT_EQ(dump.value(QStringLiteral("structure")).toString(), QStringLiteral("text/plain"));
    EXPECT_EQ(partOfType(dump, "text/plain").value(QStringLiteral("text")).toString().trimmed(),
              QStringLiteral("Texto para Nombre 1 <img src=\"/x.png\">"));
}

TEST_F(SenderRunTest, AttachmentsAndInlineImagesInEveryMessage)
{
    // Writes the bytes into the data folder and returns the file's path.
    const auto write = [&](const QString& name, const QByteArray& bytes) {
        QFile f(path(name));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path(name);
    };
    QByteArray png("\x89PNG\r\n\x1a\n", 8);
    png += QByteArray(3000, 'p');
    const QString logo = write(QStringLiteral("logo.png"), png);
    // The background is the logo's bytes plus two more, so the two images differ.
    const QString background = write(QStringLiteral("fondo.png"), png + "bg");
    const QString pdf = write(QStringLiteral("oferta.pdf"), "%PDF-1.4\n" + QByteArray(5000, 'x'));
    const QString notes = write(QStringLiteral("notas ñ.txt"), "una línea\n");
    const QString html =
        QStringLiteral("<html><body><table background=\"file://%1\"><tr><td><IMG SRC=\"%2\"><img src=\"img/rel.png\">"
                       "</td></tr></table></body></html>")
            .arg(background, logo);
    const int id =
        addCampaign(addAccount(),
                    addRecipients(2),
                    {{QStringLiteral("Message"), html},
                     {QStringLiteral("Attachment"),
                      pdf + QStringLiteral(";;") + notes + QStringLiteral(";") + path(QStringLiteral("falta.doc"))}});
    ASSERT_TRUE(run(id));
    const QList<ReceivedMessage> messages = received();
    ASSERT_EQ(messages.size(), 2);
    for (const ReceivedMessage& m : messages) {
        const QJsonObject dump = mimeDump(m.raw);
        EXPECT_TRUE(dump.value(QStringLiteral("defects")).toArray().isEmpty());
        // Text and HTML as alternatives, the HTML related to its two inline images, then the two
        // attachments.
        EXPECT_EQ(dump.value(QStringLiteral("structure")).toString(),
                  QStringLiteral("multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,"
                                 "image/png,image/png)),application/pdf,text/plain)"));
        const QString htmlText = partOfType(dump, "text/html").value(QStringLiteral("text")).toString();
        // The relative image is left as written, not embedded.
        EXPECT_TRUE(htmlText.contains(QStringLiteral("<img src=\"img/rel.png\">")));
        QStringList images;
        for (const QJsonValue& v : dump.value(QStringLiteral("parts")).toArray()) {
            const QJsonObject p = v.toObject();
            if (p.value(QStringLiteral("type")).toString() == QLatin1String("image/png")) {
                QString cid = p.value(QStringLiteral("content_id")).toString();
                cid.remove(QLatin1Char('<')).remove(QLatin1Char('>'));
                // Each inline image is referenced from the HTML as a quoted cid: URL; the angle
                // brackets of its content id are stripped first.
                EXPECT_TRUE(htmlText.contains(QStringLiteral("\"cid:") + cid + QLatin1Char('"'))) << cid.toStdString();
                images << p.value(QStringLiteral("filename")).toString();
                EXPECT_EQ(p.value(QStringLiteral("disposition")).toString(), QStringLiteral("inline"));
            } else if (p.value(QStringLiteral("disposition")).toString() == QLatin1String("attachment")) {
                const QString name = p.value(QStringLiteral("filename")).toString();
                EXPECT_EQ(p.value(QStringLiteral("size")).toInt(), QFileInfo(path(name)).size()) << name.toStdString();
                // Names are collected in part order: inline images first, then attachments.
                images << name;
            }
        }
        EXPECT_EQ(images,
                  (QStringList{QStringLiteral("logo.png"),
                               QStringLiteral("fondo.png"),
                               QStringLiteral("oferta.pdf"),
                               QStringLiteral("notas ñ.txt")}));
    }
}

struct PhpCase
{
    const char* name;
    const char* message;
    bool sends;
    const char* expected; // the HTML sent, or a piece of the logged reason
    // When set, the run sees a PATH holding only an empty folder.
    bool withoutPhp;
};

void PrintTo(const PhpCase& c, std::ostream* os)
{
    *os << c.name;
}

class PhpCampaignTest : public CampaignTest, public ::testing::WithParamInterface<PhpCase>
{
};

TEST_P(PhpCampaignTest, PhpRunsAfterTheMergeOrTheRecipientFails)
{
    const PhpCase& c = GetParam();
    const int id =
        addCampaign(addAccount(), addRecipients(2), {{QStringLiteral("Message"), QString::fromUtf8(c.message)}});
    // An optional override, so PATH changes only in the withoutPhp case; it is reset before the
    // ASSERT so PATH is restored even when the run fails.
    std::optional<EnvOverride> noPhp;
    QTemporaryDir empty;
    if (c.withoutPhp) {
        noPhp.emplace("PATH", QFile::encodeName(empty.path()));
    }
    const bool ran = run(id);
    noPhp.reset();
    ASSERT_TRUE(ran);
    const QVariantMap row = campaignRow(id);
    if (c.sends) {
        EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 2);
        QStringList bodies;
        for (const ReceivedMessage& m : received()) {
            bodies << partOfType(mimeDump(m.raw), "text/html").value(QStringLiteral("text")).toString().trimmed();
        }
        // Sorted because the arrival order is not fixed; the expected text takes 1 and 2.
        bodies.sort();
        EXPECT_EQ(bodies, (QStringList{QString::fromUtf8(c.expected).arg(1), QString::fromUtf8(c.expected).arg(2)}));
        return;
    }
    EXPECT_TRUE(received().isEmpty());
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 0);
    EXPECT_EQ(row.value(QStringLiteral("Failed")).toInt(), 2);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    QStringList reasons;
    const QList<LogRow> rows = withoutErrorTexts(logRows(id), &reasons);
    // Each recipient fails on its own, with its own MailSendError row.
    EXPECT_EQ(rows,
              (QList<LogRow>{status(connecting),
                             status(connected),
                             failed(address(QStringLiteral("r1"))),
                             sendError(),
                             failed(address(QStringLiteral("r2"))),
                             sendError(),
                             status(closing),
                             status(finished)}));
    for (const QString& reason : reasons) {
        EXPECT_TRUE(reason.contains(QString::fromUtf8(c.expected))) << reason.toStdString();
    }
}

// mergeInsidePhp shows the merge runs first: '[[Nombre]]' becomes 'Nombre 1' and strtoupper gives
// "NOMBRE 1!"; the failing cases expect the reason to mention php, the undefined function, or
// "vacío" for empty output.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    PhpCampaignTest,
    ::testing::Values(
        PhpCase{"mergeInsidePhp",
                "<p><?php $n = '[[Nombre]]'; echo strtoupper($n) . '!'; ?></p>",
                true,
                "<p>NOMBRE %1!</p>",
                false},
        PhpCase{"phpMissing", "<p><?php echo 1; ?></p>", false, "php", true},
        PhpCase{"phpError", "<p><?php no_such_function('[[Nombre]]'); ?></p>", false, "no_such_function", false},
        PhpCase{"emptyOutput", "<?php if (false) { ?>x<?php } ?>", false, "vacío", false}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace

namespace
{
// What a list value becomes, beside an address in the suppression log (unsub): the value is
// trimmed and must be one address; suppression ignores letter case.
struct AddressCase
{
    const char* name;
    const char* value;       // "unsub" and "ok" are replaced by the test's tagged addresses
    const char* outcome;     // "sent", "skipped" or "notOne"
    const char* deliveredTo; // the envelope address when sent
};

class AddressValueTest : public CampaignTest, public ::testing::WithParamInterface<AddressCase>
{
protected:
    // In one pass: a tag may itself contain "ok", which a second replace would break.
    QString expand(const char* text) const
    {
        // UNSUB yields the tagged unsub address in capitals; unsub and ok yield the tagged
        // addresses as they are.
        static const QRegularExpression token(QStringLiteral("UNSUB|unsub|ok"));
        const QString in = QString::fromUtf8(text);
        QString out;
        qsizetype from = 0;
        for (auto it = token.globalMatch(in); it.hasNext();) {
            const QRegularExpressionMatch m = it.next();
            out += in.mid(from, m.capturedStart() - from);
            const QString t = m.captured();
            out += t == QLatin1String("UNSUB") ? address(QStringLiteral("unsub")).toUpper() : address(t);
            from = m.capturedEnd();
        }
        return out + in.mid(from);
    }
};

TEST_P(AddressValueTest, TrimmedOneAddressAndSuppressionWithoutCase)
{
    const AddressCase& c = GetParam();
    // The lowercase tagged unsub address is suppressed before each case.
    addSuppression(m_db, QStringLiteral("UnSubscribe"), address(QStringLiteral("unsub")));
    const QString value = expand(c.value);
    const int id = addCampaign(addAccount(), addSqliteList({QStringLiteral("Email")}, {{value}}));
    ASSERT_TRUE(run(id));
    const QVariantMap row = campaignRow(id);
    const QString outcome = QString::fromLatin1(c.outcome);
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), outcome == QLatin1String("sent") ? 1 : 0);
    EXPECT_EQ(row.value(QStringLiteral("Failed")).toInt(), outcome == QLatin1String("notOne") ? 1 : 0);
    const QList<ReceivedMessage> messages = received();
    if (outcome == QLatin1String("sent")) {
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.at(0).rcptTos, QStringList{expand(c.deliveredTo)});
    } else {
        EXPECT_TRUE(messages.isEmpty()) << messages.value(0).rcptTos.join(u',').toStdString();
    }
    const QList<LogRow> rows = logRows(id);
    // Connecting, connected, the recipient's row, closing and finished make 5; a value that is not
    // one address adds a MailSendError row.
    ASSERT_EQ(rows.size(), outcome == QLatin1String("notOne") ? 6 : 5);
    if (outcome == QLatin1String("skipped")) {
        EXPECT_EQ(rows.at(2), skip());
    } else if (outcome == QLatin1String("notOne")) {
        // The failed row carries the trimmed value.
        EXPECT_EQ(rows.at(2), failed(value.trimmed()));
        EXPECT_EQ(rows.at(3), (LogRow{QStringLiteral("MailSendError"), QStringLiteral("No es una sola dirección de correo."), true}));
    }
}

// Trimming makes the leading blank harmless and case is ignored, but a trailing semicolon, a
// second address or a name with the address are not one address and count as failed.
INSTANTIATE_TEST_SUITE_P(
    Values,
    AddressValueTest,
    ::testing::Values(AddressCase{"blanksAround", "  ok \t", "sent", "ok"},
                      AddressCase{"suppressedWithALeadingBlank", " unsub", "skipped", ""},
                      AddressCase{"suppressedInCapitals", "UNSUB", "skipped", ""},
                      AddressCase{"suppressedWithATrailingSemicolon", "unsub;", "notOne", ""},
                      AddressCase{"twoAddresses", "ok;other@evil.example", "notOne", ""},
                      AddressCase{"twoAddressesWithComma", "ok, other@evil.example", "notOne", ""},
                      AddressCase{"nameAndAddress", "Ana <ok>", "notOne", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A server that refuses for now (450 to RCPT, 451 to the data): the recipient is tried again after
// the others, and counted failed only after its last try, with the server's reply first in the
// error the user reads.
TEST_F(SenderRunTest, TemporaryRefusalsAreTriedAgainAfterTheOthersThenFailed)
{
    const QString r1 = address(QStringLiteral("r1"));
    const QString busy = address(QStringLiteral("temp2"));     // refused twice, then taken
    const QString dataBusy = address(QStringLiteral("datatemp1"));
    const QString never = address(QStringLiteral("tempever"));
    const QString r5 = address(QStringLiteral("r5"));
    // List order: r1, temp2, datatemp1, tempever, r5.
    const int id = addCampaign(addAccount(), addSqliteList({QStringLiteral("Email")}, {{r1}, {busy}, {dataBusy}, {never}, {r5}}));
    // A larger limit than the default, as the retries come after the first pass.
    ASSERT_TRUE(run(id, 60000));

    const QVariantMap row = campaignRow(id);
    EXPECT_TRUE(row.value(QStringLiteral("Finished")).toBool());
    EXPECT_EQ(row.value(QStringLiteral("Completed")).toInt(), 4);
    EXPECT_EQ(row.value(QStringLiteral("Failed")).toInt(), 1);
    EXPECT_EQ(receivedCounts(), (QMap<QString, int>{{r1, 1}, {busy, 1}, {dataBusy, 1}, {r5, 1}}));
    // The retry table is empty once every put-aside recipient was sent or failed.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_RETRY")).toInt(), 0);

    QStringList order;
    int retries = 0;
    QString neverError;
    for (const LogRow& r : logRows(id)) {
        if (r.type == QLatin1String("MailSend")) {
            order << (r.error ? QStringLiteral("failed ") : QString()) + r.text;
        } else if (r.type == QLatin1String("MailRetry")) {
            ++retries;
            EXPECT_FALSE(r.error);
        } else if (r.type == QLatin1String("MailSendError")) {
            neverError = r.text;
        }
    }
    // busy: two refusals; dataBusy: one; never: the first try and three more.
    EXPECT_EQ(retries, 2 + 1 + 3);
    ASSERT_EQ(order.size(), 5);
    // r1 and r5 go out in the first pass; the refused ones only after them.
    EXPECT_EQ(order.mid(0, 2), (QStringList{r1, r5}));
    EXPECT_EQ(order.last(), QStringLiteral("failed ") + never);
    // The user reads the server's 450 reply first.
    EXPECT_TRUE(neverError.startsWith(QStringLiteral("450 "))) << neverError.toStdString();
}
} // namespace
