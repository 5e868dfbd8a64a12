/*
 * Tests the Email MIME builder by rendering each message with toMime and reading the result back
 * through dumpMime, which gives a JSON object with the part structure, lower-cased header names
 * mapped to their values, the decoded parts and any parse defects. EmailTest calls mailGlobalInit
 * before each test and adds helpers that pick a part, a header value or a part's text out of that
 * dump. The tests cover a full message with related image and attachment, reuse of one Email for
 * many recipients, the structure each body shape gives, the charset of text attachments, and the
 * refusal of input that would change the message layout.
 */
#include "platform/mail/Email.h"

#include "platform/mail/MailGlobal.h"
#include "tests/mail/MailTestSupport.h"

#include <QJsonArray>
#include <QSet>
#include <gtest/gtest.h>

namespace
{
class EmailTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mailGlobalInit();
    }

    // Returns the first part whose type matches, or an empty object when none does, so a missing
    // part makes the checks that follow fail on empty values.
    static QJsonObject part(const QJsonObject& dump, const QString& type)
    {
        for (const QJsonValue& v : dump.value(QStringLiteral("parts")).toArray()) {
            if (v.toObject().value(QStringLiteral("type")).toString() == type) {
                return v.toObject();
            }
        }
        return {};
    }

    static QString header(const QJsonObject& dump, const QString& name)
    {
        // Takes the first value of a header; a header that is absent gives an empty array, and
        // at(0) on it gives an undefined value that reads as an empty string.
        return dump.value(QStringLiteral("headers")).toObject().value(name).toArray().at(0).toString();
    }

    static QString text(const QJsonObject& part)
    {
        // Line ends are turned into LF so decoded text can be compared with literals written with
        // "\n".
        return part.value(QStringLiteral("text")).toString().replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    }

    // Every LF must come right after a CR and the data must end in CRLF; for "a\r\nb\n" the LF at
    // index 4 follows 'b' and the check fails, and empty data fails too.
    static bool allLinesEndInCrLf(const QByteArray& raw)
    {
        for (qsizetype i = 0; i < raw.size(); ++i) {
            if (raw.at(i) == '\n' && (i == 0 || raw.at(i - 1) != '\r')) {
                return false;
            }
        }
        return raw.endsWith("\r\n");
    }
};

TEST_F(EmailTest, FullCampaignMessageHasTheExpectedMimeTreeAndHeaders)
{
    // An 8-byte header plus 300 bytes gives a 308-byte image, whose decoded size is checked later.
    const QByteArray png = QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(300, 'x');
    // 9 bytes of header line plus 500 bytes gives a 509-byte attachment.
    const QByteArray pdf = "%PDF-1.4\n" + QByteArray(500, 'p');
    Email email;
    email.setCharset(QStringLiteral("utf-8"));
    email.setFromName(QStringLiteral("José Pérez"));
    email.setFromAddress(QStringLiteral("sender@example.org"));
    email.setReplyTo(QStringLiteral("replies@example.org"));
    ASSERT_TRUE(email.addHeaderField(QStringLiteral("X-Priority"), QStringLiteral("1")));
    email.setReturnReceipt(true);
    EXPECT_FALSE(email.addFileAttachment(writeTestFile(QStringLiteral("Año-informe ñ.pdf"), pdf)).isEmpty());
    const QString cid = email.addRelatedFile(writeTestFile(QStringLiteral("logo.png"), png));
    ASSERT_FALSE(cid.isEmpty());
    email.setHtmlBody(QStringLiteral("<p>Hola</p><img src=\"cid:%1\">").arg(cid));
    // The line that starts with a dot must come back unchanged in the decoded plain text.
    email.addPlainTextAlternativeBody(QStringLiteral("Hola\n.line that begins with a dot\nfin"));
    email.setSubject(QStringLiteral("Oferta: descuento en camión ✓"));
    ASSERT_TRUE(email.addTo(QStringLiteral("Ana Núñez"), QStringLiteral("ana@example.org")));
    ASSERT_TRUE(email.addCc(QStringLiteral("cc@example.org"), QStringLiteral("cc@example.org")));
    ASSERT_TRUE(email.addBcc(QStringLiteral("hidden@example.org"), QStringLiteral("hidden@example.org")));

    const QByteArray raw = email.toMime();
    EXPECT_TRUE(allLinesEndInCrLf(raw));
    EXPECT_FALSE(raw.contains("hidden@example.org")) << "Bcc must stay out of the message text";
    // The ASCII words of the subject stay as they are and the encoded word begins after them, in
    // UTF-8.
    EXPECT_TRUE(raw.toLower().contains("subject: oferta: descuento en =?utf-8?")) << raw.left(800).constData();
    // No part or header falls back to an ISO-8859 charset once the charset is set to UTF-8.
    EXPECT_FALSE(raw.toLower().contains("iso-8859")) << raw.left(800).constData();

    const QJsonObject dump = dumpMime(raw);
    // The plain text and the related HTML with its image are alternatives, and the PDF is a
    // sibling of them under multipart/mixed.
    EXPECT_EQ(dump.value(QStringLiteral("structure")).toString(),
              QStringLiteral("multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,image/png)),"
                             "application/pdf)"));
    // The parser found nothing malformed in the whole message.
    EXPECT_TRUE(dump.value(QStringLiteral("defects")).toArray().isEmpty());
    EXPECT_EQ(header(dump, QStringLiteral("subject")), QStringLiteral("Oferta: descuento en camión ✓"));
    EXPECT_EQ(header(dump, QStringLiteral("from")), QStringLiteral("José Pérez <sender@example.org>"));
    EXPECT_EQ(header(dump, QStringLiteral("to")), QStringLiteral("Ana Núñez <ana@example.org>"));
    EXPECT_TRUE(header(dump, QStringLiteral("cc")).contains(QStringLiteral("cc@example.org")));
    EXPECT_EQ(header(dump, QStringLiteral("reply-to")), QStringLiteral("replies@example.org"));
    EXPECT_EQ(header(dump, QStringLiteral("x-priority")), QStringLiteral("1"));
    EXPECT_TRUE(
        header(dump, QStringLiteral("disposition-notification-to")).contains(QStringLiteral("sender@example.org")));
    EXPECT_FALSE(header(dump, QStringLiteral("message-id")).isEmpty());
    EXPECT_FALSE(header(dump, QStringLiteral("date")).isEmpty());
    EXPECT_FALSE(dump.value(QStringLiteral("headers")).toObject().contains(QStringLiteral("bcc")));

    const QJsonObject plain = part(dump, QStringLiteral("text/plain"));
    EXPECT_EQ(plain.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
    EXPECT_EQ(text(plain).trimmed(), QStringLiteral("Hola\n.line that begins with a dot\nfin"));
    const QJsonObject html = part(dump, QStringLiteral("text/html"));
    EXPECT_EQ(html.value(QStringLiteral("charset")).toString(), QStringLiteral("utf-8"));
    EXPECT_TRUE(text(html).contains(QStringLiteral("cid:") + cid));
    const QJsonObject image = part(dump, QStringLiteral("image/png"));
    // The image's Content-ID is the value addRelatedFile returned, in angle brackets, which is
    // what the cid: link in the HTML refers to.
    EXPECT_EQ(image.value(QStringLiteral("content_id")).toString(), QLatin1Char('<') + cid + QLatin1Char('>'));
    EXPECT_EQ(image.value(QStringLiteral("disposition")).toString(), QStringLiteral("inline"));
    // The decoded size must equal the file's size, so the image bytes survive encoding unchanged.
    EXPECT_EQ(image.value(QStringLiteral("size")).toInt(), png.size());
    const QJsonObject attachment = part(dump, QStringLiteral("application/pdf"));
    EXPECT_EQ(attachment.value(QStringLiteral("filename")).toString(), QStringLiteral("Año-informe ñ.pdf"));
    EXPECT_EQ(attachment.value(QStringLiteral("disposition")).toString(), QStringLiteral("attachment"));
    EXPECT_EQ(attachment.value(QStringLiteral("size")).toInt(), pdf.size());
}

TEST_F(EmailTest, RefilledMessageKeepsFilesAndHeadersButOnlyTheNewRecipients)
{
    Email email;
    email.setFromAddress(QStringLiteral("sender@example.org"));
    email.addHeaderField(QStringLiteral("X-Priority"), QStringLiteral("1"));
    email.addFileAttachment(writeTestFile(QStringLiteral("a.txt"), "attached"));
    // The same Email is refilled for each recipient, as a campaign does, clearing the recipient
    // lists before adding the new one.
    for (const QString& who : {QStringLiteral("first@example.org"), QStringLiteral("second@example.org")}) {
        email.setHtmlBody(QStringLiteral("<p>Hola %1</p>").arg(who));
        email.addPlainTextAlternativeBody(QStringLiteral("Hola ") + who);
        email.setSubject(QStringLiteral("Para ") + who);
        email.clearTo();
        email.clearCc();
        email.clearBcc();
        email.addTo(who, who);
    }
    // After two rounds only the last To address is left.
    EXPECT_EQ(email.allRecipientAddresses(), QStringList{QStringLiteral("second@example.org")});
    const QJsonObject dump = dumpMime(email.toMime());
    EXPECT_EQ(dump.value(QStringLiteral("structure")).toString(),
              QStringLiteral("multipart/mixed(multipart/alternative(text/plain,text/html),text/plain)"));
    EXPECT_EQ(header(dump, QStringLiteral("subject")), QStringLiteral("Para second@example.org"));
    EXPECT_FALSE(header(dump, QStringLiteral("to")).contains(QStringLiteral("first@")));
    // The custom header added once is still present once, not once per refill.
    EXPECT_EQ(dump.value(QStringLiteral("headers")).toObject().value(QStringLiteral("x-priority")).toArray().size(), 1);
}

// The headers made for each recipient replace the previous recipient's where they stood: each
// message has the header names of a message made alone, in the same order, with only its own
// recipients, subject and Message-ID; a message without Cc after one with Cc has no Cc line, and
// the next with Cc has it where it belongs; no field is left empty.
TEST_F(EmailTest, EachMessageHasOnlyItsOwnRecipientHeadersInTheOrderOfOneMadeAlone)
{
    // Takes the header block before the first blank line and joins folded lines that start with a
    // space or tab onto the line before; splitting on LF and trimming drops the CR.
    const auto headLines = [](const QByteArray& raw) {
        QList<QByteArray> lines;
        for (const QByteArray& line : raw.left(raw.indexOf("\r\n\r\n")).split('\n')) {
            if (line.startsWith(' ') || line.startsWith('\t')) {
                lines.last() += line.trimmed();
            } else {
                lines.append(line.trimmed());
            }
        }
        return lines;
    };
    // Lower-cases each header name so the order comparison does not depend on case.
    const auto names = [](const QList<QByteArray>& lines) {
        QList<QByteArray> out;
        for (const QByteArray& line : lines) {
            out.append(line.left(line.indexOf(':')).toLower());
        }
        return out;
    };
    // Finds a header by case-insensitive name and returns its trimmed value, or an empty array
    // when it is absent.
    const auto value = [](const QList<QByteArray>& lines, const QByteArray& name) {
        for (const QByteArray& line : lines) {
            if (line.toLower().startsWith(name.toLower() + ':')) {
                return line.mid(name.size() + 1).trimmed();
            }
        }
        return QByteArray();
    };
    struct Recipient
    {
        QString to;
        QString cc;
        QString subject;
    };
    const Recipient recipients[] = {
        {QStringLiteral("ana@example.org"), QStringLiteral("copia@example.org"), QStringLiteral("Hola Ana")},
        {QStringLiteral("bea@example.org"), QStringLiteral("otra@example.org"), QStringLiteral("Oferta ✓ Bea")},
        {QStringLiteral("carla@example.org"), QString(), QStringLiteral("Sin copia")},
        {QStringLiteral("dora@example.org"), QStringLiteral("copia@example.org"), QStringLiteral("Con copia otra vez")},
    };
    const auto fill = [](Email& email, const Recipient& r) {
        email.setFromAddress(QStringLiteral("sender@example.org"));
        email.setHtmlBody(QStringLiteral("<p>Hola %1</p>").arg(r.to));
        // Two parts: the message is laid out once and only the recipient's parts made each time.
        email.addPlainTextAlternativeBody(QStringLiteral("Hola ") + r.to);
        email.setSubject(r.subject);
        // The lists are cleared before adding, so each fill leaves only this recipient's
        // addresses.
        email.clearTo();
        email.clearCc();
        email.addTo(r.to, r.to);
        if (!r.cc.isEmpty()) {
            email.addCc(r.cc, r.cc);
        }
    };
    Email refilled;
    QSet<QByteArray> messageIds;
    for (const Recipient& r : recipients) {
        SCOPED_TRACE(r.to.toStdString());
        fill(refilled, r);
        const QList<QByteArray> lines = headLines(refilled.toMime());
        // A fresh Email filled the same way gives the layout that the refilled one must match.
        Email alone;
        fill(alone, r);
        const QList<QByteArray> aloneLines = headLines(alone.toMime());
        EXPECT_EQ(names(lines), names(aloneLines));
        // Message-Id is left out here because each message gets its own, which is checked after
        // the loop.
        for (const QByteArray name : {QByteArray("To"), QByteArray("Cc"), QByteArray("Subject")}) {
            EXPECT_EQ(value(lines, name), value(aloneLines, name)) << name.constData();
        }
        EXPECT_TRUE(value(lines, "To").contains(r.to.toUtf8()));
        // A Cc line is present exactly when this recipient has a Cc address.
        EXPECT_EQ(names(lines).contains("cc"), !r.cc.isEmpty()) << lines.join("|").constData();
        for (const QByteArray& line : lines) {
            EXPECT_FALSE(line.mid(line.indexOf(':') + 1).trimmed().isEmpty()) << "an empty field: " << line.constData();
        }
        messageIds.insert(value(lines, "Message-Id"));
    }
    // Four messages gave four different Message-Ids.
    EXPECT_EQ(messageIds.size(), 4);
}

// Each refill writes only its own texts and headers into the parts made once: texts of every
// shape come back whole, and a file added after a send is in the next message.
TEST_F(EmailTest, RefillsKeepEveryTextWholeAndAFileAddedLaterIsSent)
{
    Email email;
    email.setFromAddress(QStringLiteral("sender@example.org"));
    const QString cid = email.addRelatedFile(writeTestFile(QStringLiteral("logo.png"), QByteArray("\x89PNG\r\n\x1a\n", 8) + QByteArray(700, 'i')));
    email.addFileAttachment(writeTestFile(QStringLiteral("a.txt"), "attached"));
    // The texts cover non-ASCII characters with '=' and a line starting with a dot, a
    // 300-character line ending in '=', tab and space, an empty text, and words that appear in
    // MIME headers.
    const QStringList texts{QStringLiteral("Hola Ana"),
                            QStringLiteral("Línea con ñ y € = dos\n.punto\n\n"),
                            QString(300, QLatin1Char('x')) + QStringLiteral(" fin=\t \n"),
                            QString(),
                            QStringLiteral("corvaneslot plain html --boundary")};
    QSet<QString> messageIds;
    for (int i = 0; i < texts.size(); ++i) {
        const QString who = QStringLiteral("r%1@example.org").arg(i);
        email.setHtmlBody(QStringLiteral("<p>%1</p><img src=\"cid:%2\">").arg(texts.at(i), cid));
        email.addPlainTextAlternativeBody(texts.at(i));
        email.setSubject(QStringLiteral("Asunto %1 ñ").arg(i));
        email.clearTo();
        // An empty display name gives a To header with only the address, as checked below.
        email.addTo({}, who);
        const QByteArray raw = email.toMime();
        EXPECT_TRUE(allLinesEndInCrLf(raw));
        const QJsonObject dump = dumpMime(raw);
        EXPECT_TRUE(dump.value(QStringLiteral("defects")).toArray().isEmpty()) << raw.constData();
        EXPECT_EQ(dump.value(QStringLiteral("structure")).toString().toStdString(),
                  "multipart/mixed(multipart/alternative(text/plain,multipart/related(text/html,image/png)),"
                  "text/plain)");
        EXPECT_EQ(header(dump, QStringLiteral("subject")).toStdString(), QStringLiteral("Asunto %1 ñ").arg(i).toStdString());
        EXPECT_EQ(header(dump, QStringLiteral("to")).toStdString(), who.toStdString());
        EXPECT_EQ(header(dump, QStringLiteral("from")).toStdString(), "sender@example.org");
        // MIME-Version is written once, not once per refill.
        EXPECT_EQ(dump.value(QStringLiteral("headers")).toObject().value(QStringLiteral("mime-version")).toArray().size(),
                  1);
        messageIds.insert(header(dump, QStringLiteral("message-id")));
        const QString expected = QString(texts.at(i)).replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
        // Only the start of the decoded text is compared, because decoding may leave extra line
        // ends after it.
        EXPECT_EQ(text(part(dump, QStringLiteral("text/plain"))).left(expected.size()).toStdString(),
                  expected.toStdString());
        // The HTML part is checked for the trimmed text only, since the text sits inside markup.
        EXPECT_TRUE(text(part(dump, QStringLiteral("text/html"))).contains(expected.trimmed()));
    }
    EXPECT_EQ(messageIds.size(), texts.size());

    // A file added after several messages have been made must appear as the last part of the next
    // one.
    email.addFileAttachment(writeTestFile(QStringLiteral("b.pdf"), "%PDF-1.4\n"));
    const QJsonObject dump = dumpMime(email.toMime());
    EXPECT_TRUE(dump.value(QStringLiteral("structure")).toString().endsWith(QStringLiteral(",text/plain,application/pdf)")))
        << dump.value(QStringLiteral("structure")).toString().toStdString();
}

struct BodyCase
{
    const char* name;
    // Whether an HTML body is set; when false, setBody gives a plain body.
    bool html;
    // Whether a plain alternative is added to the HTML body; it is only used when html is true.
    bool alternative;
    // The part structure that dumpMime must report for the message.
    const char* structure;
};

class EmailBodyTest : public EmailTest, public ::testing::WithParamInterface<BodyCase>
{
};

TEST_P(EmailBodyTest, BodiesGiveTheirOwnStructure)
{
    Email email;
    email.setFromAddress(QStringLiteral("sender@example.org"));
    email.addTo({}, QStringLiteral("r@example.org"));
    if (GetParam().html) {
        email.setHtmlBody(QStringLiteral("<b>x</b>"));
        if (GetParam().alternative) {
            email.addPlainTextAlternativeBody(QStringLiteral("x"));
        }
    } else {
        email.setBody(QStringLiteral("x"));
    }
    EXPECT_EQ(dumpMime(email.toMime()).value(QStringLiteral("structure")).toString(),
              QString::fromLatin1(GetParam().structure));
}

INSTANTIATE_TEST_SUITE_P(
    Bodies,
    EmailBodyTest,
    ::testing::Values(BodyCase{"plain", false, false, "text/plain"},
                      BodyCase{"htmlOnly", true, false, "text/html"},
                      BodyCase{"htmlWithAlternative", true, true, "multipart/alternative(text/plain,text/html)"}),
    [](const auto& info) { return std::string(info.param.name); });

struct AttachmentCase
{
    const char* name;
    const char* fileName;
    QByteArray content;
    const char* type;
    const char* charset; // nullptr: no charset parameter
};

class AttachmentCharsetTest : public EmailTest, public ::testing::WithParamInterface<AttachmentCase>
{
};

// A text attachment says the charset its bytes are in when they are UTF-8, and nothing (rather
// than a guess) when they are not; other files have none.
TEST_P(AttachmentCharsetTest, TextAttachmentNamesItsCharsetWhenItIsUtf8)
{
    const AttachmentCase& c = GetParam();
    Email email;
    email.setFromAddress(QStringLiteral("sender@example.org"));
    email.addTo({}, QStringLiteral("r@example.org"));
    email.setBody(QStringLiteral("x"));
    // addFileAttachment returns the content type it gives the file, and the test stops if it is
    // not the expected one.
    ASSERT_EQ(email.addFileAttachment(writeTestFile(QString::fromUtf8(c.fileName), c.content)),
              QString::fromLatin1(c.type));
    QJsonObject attachment;
    // The part with attachment disposition is picked; if there were more than one, the last would
    // be kept.
    for (const QJsonValue& v : dumpMime(email.toMime()).value(QStringLiteral("parts")).toArray()) {
        if (v.toObject().value(QStringLiteral("disposition")).toString() == QLatin1String("attachment")) {
            attachment = v.toObject();
        }
    }
    ASSERT_EQ(attachment.value(QStringLiteral("type")).toString(), QString::fromLatin1(c.type));
    EXPECT_EQ(attachment.value(QStringLiteral("size")).toInt(), c.content.size());
    if (c.charset) {
        EXPECT_EQ(attachment.value(QStringLiteral("charset")).toString(), QString::fromLatin1(c.charset));
        // With a charset stated, the decoded text must equal the file content read as UTF-8.
        EXPECT_EQ(attachment.value(QStringLiteral("text")).toString(), QString::fromUtf8(c.content));
    } else {
        EXPECT_TRUE(attachment.value(QStringLiteral("charset")).isNull())
            << attachment.value(QStringLiteral("charset")).toString().toStdString();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Files,
    AttachmentCharsetTest,
    ::testing::Values(AttachmentCase{"utf8Text", "notas.txt", "Año nuevo: ñandú ✓\r\n", "text/plain", "utf-8"},
                      AttachmentCase{"asciiText", "notas.txt", "plain words\r\n", "text/plain", "utf-8"},
                      AttachmentCase{"utf8Csv", "altas.csv", "nombre;ciudad\r\nJosé;Cádiz\r\n", "text/csv", "utf-8"},
                      AttachmentCase{"latin1Text", "notas.txt", "A\xF1o nuevo\r\n", "text/plain", nullptr},
                      AttachmentCase{"pdf", "informe.pdf", "%PDF-1.4\n%\xE2\xE3\n", "application/pdf", nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(EmailTest, InputThatWouldBreakTheMessageIsRefused)
{
    Email email;
    // A value with CRLF in it would start a new header line, so the field is refused.
    EXPECT_FALSE(email.addHeaderField(QStringLiteral("X-Test"), QStringLiteral("a\r\nBcc: victim@example.org")));
    EXPECT_FALSE(email.addHeaderField(QStringLiteral("Bad Name"), QStringLiteral("v")));
    // Content-Type is refused as a custom header field.
    EXPECT_FALSE(email.addHeaderField(QStringLiteral("Content-Type"), QStringLiteral("text/plain")));
    EXPECT_FALSE(email.addTo(QStringLiteral("x"), QStringLiteral("not an address")));
    // An address with CRLF and extra protocol text in it is refused like any other malformed
    // address.
    EXPECT_FALSE(email.addTo(QStringLiteral("x"), QStringLiteral("a@b.org>\r\nRCPT TO:<c@d.org")));
    EXPECT_FALSE(email.addTo(QStringLiteral(""), QStringLiteral("")));
    // None of the refused addresses was added to the recipient list.
    EXPECT_TRUE(email.allRecipientAddresses().isEmpty());
    // A file that cannot be read gives an empty result instead of an attachment.
    EXPECT_TRUE(email.addFileAttachment(QStringLiteral("/nonexistent/file.pdf")).isEmpty());
    EXPECT_TRUE(email.addRelatedFile(QStringLiteral("/nonexistent/image.png")).isEmpty());
    email.setFromAddress(QStringLiteral("sender@example.org"));
    email.setBody(QStringLiteral("x"));
    // After all the refused calls the message is still a single plain part, so none of that input
    // reached it.
    EXPECT_EQ(dumpMime(email.toMime()).value(QStringLiteral("structure")).toString(), QStringLiteral("text/plain"));
}
} // namespace
