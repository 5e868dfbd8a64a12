/*
 * Checks TestMessage::send end to end against the test mail server. Each test builds an Input
 * through the input helper, sends it, then reads what the server got with received() and inspects
 * its MIME dump. The helper re-reads ACCOUNTS on every call and points the Input at that member
 * record set, so accounts added just before are listed and the test can check the cursor
 * afterwards. The cases cover a merged HTML copy with an embedded image and an attachment, a
 * plain-text copy without preview data, and each refusal or send failure with its message.
 */
#include "campaigns/editor/TestMessage.h"

#include "platform/db/RecordSet.h"
#include "platform/secrets/SecretStore.h"
#include "platform/ui/MessageDialog.h"
#include "tests/common/MailServers.h"
#include "tests/editortools/EditorToolsFixture.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonObject>
#include <gtest/gtest.h>

namespace
{
class TestMessageTest : public EditorToolsTest
{
protected:
    // Account 0 leaves accountId empty, which is how the refusal test asks for no account. The
    // subject holds [[Nombre]], a field the preview has, and [[Falta]], one it lacks, so a test
    // can see which tokens are merged and which are left as typed.
    TestMessage::Input input(int account, const QString& to)
    {
        // Queried again on each call so accounts added by addAccount since the last call are
        // listed; the Input keeps only a pointer, so m_accounts must outlive the send.
        m_accounts = m_db.query(QStringLiteral("SELECT * FROM ACCOUNTS ORDER BY ID_ACCOUNTS"));
        TestMessage::Input in;
        in.accountId = account ? QString::number(account) : QString();
        in.campaign.subject = QStringLiteral("Prueba [[Nombre]] [[Falta]] ") + m_tag;
        in.campaign.message = QStringLiteral("<html><body><p>Hola [[Nombre]]</p></body></html>");
        in.campaign.messageTxt = QStringLiteral("Hola [[Nombre]]");
        in.address = to;
        in.accounts = &m_accounts;
        return in;
    }
    // The preview's record set, on its second recipient.
    RecordSet previewOnSecond()
    {
        RecordSet set({{QStringLiteral("Email"), QMetaType::QString}, {QStringLiteral("Nombre"), QMetaType::QString}},
                      {{address(QStringLiteral("ana")), QStringLiteral("Ana")},
                       {address(QStringLiteral("luis")), QStringLiteral("Luis")}});
        // Record numbers count from 1, so 2 is Luis: a merged copy must read the current row, not
        // the first.
        set.setRecNo(2);
        return set;
    }
    QJsonObject onlyMessage()
    {
        const QList<ReceivedMessage> messages = received();
        // EXPECT rather than ASSERT: with no message the test goes on with an empty object, and
        // its later header checks fail on empty strings.
        EXPECT_EQ(messages.size(), 1);
        return messages.isEmpty() ? QJsonObject() : mimeDump(messages.first().raw);
    }
    static QString header(const QJsonObject& dump, const char* name)
    {
        // Header names are looked up in lower case and each maps to an array of values; the first
        // is taken, and a missing header gives an empty string.
        return dump.value(QStringLiteral("headers")).toObject().value(QLatin1String(name)).toArray().at(0).toString();
    }

    RecordSet m_accounts;
};

TEST_F(TestMessageTest, MergedCopyWithInlineImageAndAttachmentReachesTheTypedAddressOnly)
{
    const QString image = path(QStringLiteral("logo.png"));
    const QString attachment = path(QStringLiteral("precios.txt"));
    {
        QFile png(image);
        ASSERT_TRUE(png.open(QIODevice::WriteOnly));
        png.write(QByteArray::fromBase64(
            "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=="));
        QFile txt(attachment);
        ASSERT_TRUE(txt.open(QIODevice::WriteOnly));
        txt.write("Lista de precios\n");
    }
    // An account ahead of the one used, so picking the first row instead of the given id would
    // show in the reply-to and in the cursor check below.
    addAccount();
    const int account = addAccount({{QStringLiteral("ReplyToEmail"), address(QStringLiteral("respuestas"))}});
    TestMessage::Input in = input(account, address(QStringLiteral("prueba")));
    in.campaign.message = QStringLiteral("<html><body><p>Hola [[Nombre]]</p><img src=\"%1\"></body></html>").arg(image);
    in.campaign.attachment = attachment;
    in.campaign.priority = 1;
    const RecordSet preview = previewOnSecond();
    in.preview = &preview;

    const TestMessage::Outcome outcome = TestMessage::send(in);
    EXPECT_TRUE(outcome.sent);
    EXPECT_EQ(outcome.message, QStringLiteral("Mensaje enviado correctamente."));
    // send must find the account without leaving the caller's record set off its first row.
    EXPECT_EQ(m_accounts.recNo(), 1) << "the caller's account row moved";

    const QList<ReceivedMessage> messages = received();
    ASSERT_EQ(messages.size(), 1);
    // Only the typed address is a recipient; the reply-to address gets no copy.
    EXPECT_EQ(messages.first().rcptTos, QStringList{address(QStringLiteral("prueba"))});
    const QJsonObject dump = mimeDump(messages.first().raw);
    EXPECT_EQ(dump.value(QStringLiteral("structure")).toString(),
              QStringLiteral("multipart/mixed(multipart/related(text/html,image/png),text/plain)"));
    // [[Nombre]] takes Luis from the preview's second row; [[Falta]] has no field and stays as
    // typed.
    EXPECT_EQ(header(dump, "subject"), QStringLiteral("Prueba Luis [[Falta]] ") + m_tag);
    EXPECT_EQ(header(dump, "reply-to"), address(QStringLiteral("respuestas")));
    EXPECT_EQ(header(dump, "x-priority"), QStringLiteral("1"));
    QString html;
    QString contentId;
    QString attachmentName;
    for (const QJsonValue& v : dump.value(QStringLiteral("parts")).toArray()) {
        const QJsonObject part = v.toObject();
        if (part.value(QStringLiteral("type")) == QStringLiteral("text/html")) {
            html = part.value(QStringLiteral("text")).toString();
        } else if (part.value(QStringLiteral("type")) == QStringLiteral("image/png")) {
            contentId = part.value(QStringLiteral("content_id")).toString();
        } else if (part.value(QStringLiteral("disposition")) == QStringLiteral("attachment")) {
            attachmentName = part.value(QStringLiteral("filename")).toString();
        }
    }
    EXPECT_TRUE(html.contains(QStringLiteral("Hola Luis"))) << html.toStdString();
    ASSERT_TRUE(contentId.startsWith(u'<') && contentId.endsWith(u'>')) << contentId.toStdString();
    // The Content-ID value carries angle brackets that the cid: reference omits: for <abc> the
    // HTML must hold src="cid:abc", and the file path must be gone.
    EXPECT_TRUE(html.contains(QStringLiteral("src=\"cid:") + contentId.mid(1).chopped(1) + u'"')) << html.toStdString();
    EXPECT_FALSE(html.contains(image));
    EXPECT_EQ(attachmentName, QStringLiteral("precios.txt"));
}

TEST_F(TestMessageTest, WithoutPreviewThePlainTextCopyKeepsItsTokens)
{
    const int account = addAccount();
    TestMessage::Input in = input(account, address(QStringLiteral("prueba")));
    in.campaign.isPlainText = true;
    in.campaign.message = QStringLiteral("Hola [[Nombre]]\r\nAdiós");
    const TestMessage::Outcome outcome = TestMessage::send(in);
    EXPECT_TRUE(outcome.sent) << outcome.message.toStdString();

    const QJsonObject dump = onlyMessage();
    EXPECT_EQ(dump.value(QStringLiteral("structure")).toString(), QStringLiteral("text/plain"));
    // Without preview data no token is replaced, not even one whose field exists.
    EXPECT_EQ(header(dump, "subject"), QStringLiteral("Prueba [[Nombre]] [[Falta]] ") + m_tag);
    const QString text =
        dump.value(QStringLiteral("parts")).toArray().at(0).toObject().value(QStringLiteral("text")).toString();
    // Carriage returns are removed before comparing, so the check holds whether the line break
    // arrives as CRLF or LF.
    EXPECT_TRUE(QString(text).remove(u'\r').contains(QStringLiteral("Hola [[Nombre]]\nAdiós"))) << text.toStdString();
}

TEST_F(TestMessageTest, RefusalsAndFailuresSayWhyAndNeverShowThePassword)
{
    const QString wrongPassword = QStringLiteral("not-the-%1-password").arg(m_tag);
    const int plain = addAccount();
    // The column gets what SecretStore::put returns for the wrong password, not the text itself;
    // each case then checks that text never appears in a message.
    const int wrongLogin = addAccount({{QStringLiteral("SMTPAut"), true},
                                       {QStringLiteral("SMTPUserName"), mailservers::servers().smtpUser},
                                       {QStringLiteral("SMTPPassword"), SecretStore::put(wrongPassword)}});
    const int closedPort = addAccount({{QStringLiteral("SMTPPort"), mailservers::freePort()}});
    struct Case
    {
        const char* name;
        int account;
        QString to;
        QString starts;
        QString contains;
    };
    const QString error = QStringLiteral("Se ha producido un error:\r\n\r\n");
    // A case with an empty contains must match starts exactly. The first case has neither account
    // nor address and expects the account message, so the account is checked first. The others
    // expect the generic error prefix plus a detail: the unknown id, the server's reply code, or
    // the host that could not be reached.
    const QList<Case> cases{
        {"noAccountBeforeNoAddress",
         0,
         QString(),
         QStringLiteral("Debe especifar una cuenta de envío para la campaña"),
         {}},
        {"noAddress", plain, QString(), QStringLiteral("Debe especifar un email para la prueba"), {}},
        {"unknownAccount", 999, address(QStringLiteral("x")), error, QStringLiteral("999")},
        {"refusedRecipient", plain, address(QStringLiteral("refuse")), error, QStringLiteral("550")},
        {"wrongLogin", wrongLogin, address(QStringLiteral("login")), error, QStringLiteral("535")},
        {"noServer", closedPort, address(QStringLiteral("closed")), error, QStringLiteral("127.0.0.1")}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestMessage::Outcome outcome = TestMessage::send(input(c.account, c.to));
        EXPECT_FALSE(outcome.sent);
        EXPECT_TRUE(outcome.message.startsWith(c.starts)) << outcome.message.toStdString();
        EXPECT_TRUE(outcome.message.contains(c.contains)) << outcome.message.toStdString();
        if (c.contains.isEmpty()) {
            EXPECT_EQ(outcome.message, c.starts);
        }
        EXPECT_FALSE(outcome.message.contains(wrongPassword));
    }
    EXPECT_TRUE(received().isEmpty());
}
} // namespace
