/*
 * Runs the account editor's test button against real POP3, IMAP and SMTP test servers and checks
 * the messages shown, the Verified column and what the servers received. AccountsOnServers trusts
 * the servers' CA for each test and opens an account's editor from the accounts window, where a
 * scripted step works on it. AccountCheck inserts one account per case, with ports chosen to reach
 * or miss each server, then runs the test and saves. It compares the shown messages one by one.
 * AccountCheckWait checks that a waiting test can be cancelled, from a watcher timer or from a
 * message hook, with Verified left as it was.
 */
#include "audience/accounts/AccountTrust.h"
#include "platform/mail/MailGlobal.h"
#include "platform/secrets/SecretStore.h"
#include "platform/ui/WaitDialog.h"
#include "tests/audience/AccountsFixture.h"
#include "tests/common/MailServers.h"
#include "tests/common/ScriptedServer.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTimer>
#include <QUuid>

// The account test ("Verificar cuenta...") against the real Dovecot and SMTP test servers.
namespace
{
using mailservers::servers;

enum class Incoming
{
    Pop3,
    Pop3WrongPassword,
    Imap,
    ImapTls,
    ImapUnreachable,
};

struct CheckCase
{
    const char* name;
    Incoming incoming;
    bool smtpReachable;
    const char* sentBox;          // ImapSentBox
    QStringList expectedMessages; // "*" stands for a mail client's error text
    bool verified;
};

void PrintTo(const CheckCase& c, std::ostream* os)
{
    *os << c.name;
}

// The accounts window with the test servers' CA trusted.
class AccountsOnServers : public AccountsFixture
{
protected:
    void SetUp() override
    {
        // Stops the test with the servers' error when they did not start.
        ASSERT_TRUE(servers().ok) << servers().error.toStdString();
        mailGlobalInit();
        // The CA is set before the accounts window comes up and cleared again in TearDown.
        setAccountCaFile(servers().caFile);
        AccountsFixture::SetUp();
    }
    void TearDown() override
    {
        setAccountCaFile({});
        AccountsFixture::TearDown();
    }

    // The account's editor, opened from the accounts window, runs the step.
    void inEditor(int id, Step step)
    {
        // The step is queued before the edit action fires, so it runs once the editor opens.
        TQvDBFormListCuentasCorreo* list = openList();
        script({std::move(step)});
        focusAccount(list, id);
        list->DataSetEdit1->trigger();
    }

    static void testAndSave(TQvDBFormCuentasCorreo& e)
    {
        // Test, then OK, so the test's result is saved with the account.
        child<QPushButton>(e, "cxButtonTest")->click();
        child<QPushButton>(e, "ButtonAceptar")->click();
    }
};

class AccountCheck : public AccountsOnServers, public ::testing::WithParamInterface<CheckCase>
{
};

TEST_P(AccountCheck, IncomingThenSmtpWithTheirMessagesAndVerifiedWritten)
{
    const CheckCase c = GetParam();
    const mailservers::MailboxUser user = mailservers::newMailboxUser();
    // Dovecot makes the mailbox on first login; the sent folder then exists too ("Sent").
    const QString address = QStringLiteral("prueba-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128));
    // The unreachable case is still an IMAP account, which sets the account type.
    const bool imap =
        c.incoming == Incoming::Imap || c.incoming == Incoming::ImapTls || c.incoming == Incoming::ImapUnreachable;
    int incomingPort = servers().pop3;
    if (c.incoming == Incoming::Imap) {
        incomingPort = servers().imap;
    } else if (c.incoming == Incoming::ImapTls) {
        incomingPort = servers().imaps;
    } else if (c.incoming == Incoming::ImapUnreachable) {
        // Nothing listens on a free port, so the connection fails.
        incomingPort = mailservers::freePort();
    }
    const QString password =
        c.incoming == Incoming::Pop3WrongPassword ? QStringLiteral("no-es-la-clave") : user.password;
    const int id = insertAccount({
        {QStringLiteral("AccountName"), QString::fromLatin1(c.name)},
        {QStringLiteral("AccountType"), imap ? QStringLiteral("IMAP") : QStringLiteral("POP3")},
        {QStringLiteral("POP3Server"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("POP3Port"), incomingPort},
        {QStringLiteral("POP3UseSSL"), c.incoming == Incoming::ImapTls},
        {QStringLiteral("POP3UserName"), user.name},
        {QStringLiteral("POP3Password"), SecretStore::put(password)},
        {QStringLiteral("SMTPServer"), QStringLiteral("127.0.0.1")},
        {QStringLiteral("SMTPPort"), c.smtpReachable ? servers().smtpPlain : mailservers::freePort()},
        {QStringLiteral("SMTPAut"), true},
        {QStringLiteral("SMTPUserName"), servers().smtpUser},
        {QStringLiteral("SMTPPassword"), SecretStore::put(servers().smtpPassword)},
        {QStringLiteral("Email"), address},
        {QStringLiteral("EmailName"), QStringLiteral("Prueba")},
        {QStringLiteral("ImapSentBox"), QString::fromLatin1(c.sentBox)},
        {QStringLiteral("Verified"), !c.verified},
    });
    inEditor(id, testAndSave);

    ASSERT_EQ(messages.size(), c.expectedMessages.size());
    for (int i = 0; i < messages.size(); ++i) {
        const QString& shown = messages.at(i).text;
        // A star accepts any non-empty error text, as long as neither password shows in it.
        if (c.expectedMessages.at(i) == QStringLiteral("*")) {
            EXPECT_FALSE(shown.isEmpty());
            EXPECT_FALSE(shown.contains(password)) << "a password in a message";
            EXPECT_FALSE(shown.contains(servers().smtpPassword)) << "a password in a message";
        } else {
            EXPECT_EQ(shown, c.expectedMessages.at(i));
        }
    }
    EXPECT_EQ(column(id, QStringLiteral("Verified")).toBool(), c.verified);

    // When SMTP was reached, exactly one authenticated test message must be recorded for the new
    // address.
    if (c.smtpReachable) {
        const QList<mailservers::RecordedMessage> sent = mailservers::recordedFor(address);
        ASSERT_EQ(sent.size(), 1);
        EXPECT_TRUE(sent.first().raw.contains("Subject: Mensaje de prueba"));
        EXPECT_TRUE(sent.first().auth);
    }
    // An empty ImapSentBox skips the sent-folder check.
    if (QByteArray(c.sentBox).size() > 0) {
        // Appended whether or not the send succeeded, only for IMAP accounts that logged in.
        const int expected = imap && c.incoming != Incoming::ImapUnreachable ? 1 : 0;
        // A count below 0 is read as no message.
        EXPECT_EQ(std::max(0, mailservers::messageCount(user, QString::fromLatin1(c.sentBox))), expected);
    }
}

const QString imapOk = QStringLiteral("Configuración IMAP correcta.");
const QString pop3Ok = QStringLiteral("Configuración POP3 correcta.");
const QString smtpOk = QStringLiteral("Configuración SMTP correcta.");
const QString error = QStringLiteral("*");

// Each case lists the incoming messages first and the SMTP one last. Verified is true only in the
// two cases where both parts pass.
INSTANTIATE_TEST_SUITE_P(
    Servers,
    AccountCheck,
    ::testing::Values(CheckCase{"Pop3Good", Incoming::Pop3, true, "Sent", {pop3Ok, smtpOk}, true},
                      CheckCase{"Pop3WrongPassword", Incoming::Pop3WrongPassword, true, "", {error, smtpOk}, false},
                      CheckCase{"ImapGoodSentCopy", Incoming::Imap, true, "Sent", {imapOk, smtpOk}, true},
                      CheckCase{"ImapTlsSmtpGone", Incoming::ImapTls, false, "Sent", {imapOk, error}, false},
                      CheckCase{"ImapUnreachable", Incoming::ImapUnreachable, true, "", {error, error, smtpOk}, false}),
    [](const ::testing::TestParamInfo<CheckCase>& info) { return std::string(info.param.name); });

// The test runs in a thread: the window keeps working while it waits, says what it waits for, and
// the user can stop it. A cancelled test proves nothing, so Verified keeps its value.
class AccountCheckWait : public AccountsOnServers
{
protected:
    // An IMAP account on the given incoming port, SMTP on the recording server.
    int insertImapAccount(int incomingPort, const mailservers::MailboxUser& user, const QString& address)
    {
        // Verified starts true, so a cancelled test must leave it true.
        return insertAccount({
            {QStringLiteral("AccountName"), QStringLiteral("Espera")},
            {QStringLiteral("AccountType"), QStringLiteral("IMAP")},
            {QStringLiteral("POP3Server"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("POP3Port"), incomingPort},
            {QStringLiteral("POP3UserName"), user.name},
            {QStringLiteral("POP3Password"), SecretStore::put(user.password)},
            {QStringLiteral("SMTPServer"), QStringLiteral("127.0.0.1")},
            {QStringLiteral("SMTPPort"), servers().smtpPlain},
            {QStringLiteral("SMTPAut"), true},
            {QStringLiteral("SMTPUserName"), servers().smtpUser},
            {QStringLiteral("SMTPPassword"), SecretStore::put(servers().smtpPassword)},
            {QStringLiteral("Email"), address},
            {QStringLiteral("EmailName"), QStringLiteral("Espera")},
            {QStringLiteral("Verified"), true},
        });
    }

    static QString newAddress()
    {
        return QStringLiteral("espera-%1@example.org").arg(QUuid::createUuid().toString(QUuid::Id128));
    }
};

TEST_F(AccountCheckWait, SilentServerShowsTheWaitAndCancelEndsItWithoutAWord)
{
    // Started with --mode silent, so the account test waits on this server.
    const ScriptedServer silent = hostileMailServer(
        {QStringLiteral("--protocol"), QStringLiteral("imap"), QStringLiteral("--mode"), QStringLiteral("silent")});
    ASSERT_GT(silent.port(), 0);
    const QString address = newAddress();
    const int id = insertImapAccount(silent.port(), mailservers::newMailboxUser(), address);
    QString shownWhileWaiting;
    int ticksWhileWaiting = 0;
    QElapsedTimer clock;
    inEditor(id, [&](TQvDBFormCuentasCorreo& e) {
        // While the test waits, this timer keeps running: the main thread is not held.
        QTimer watcher;
        // Each 20 ms tick looks for a visible wait dialog that is not yet cancelled. The fifth
        // such tick copies its text and presses its cancel button.
        QObject::connect(&watcher, &QTimer::timeout, &e, [&] {
            auto* wait = e.findChild<WaitDialog*>(QStringLiteral("waitDialog"));
            if (!wait || !wait->isVisible() || wait->cancelRequested()) {
                return;
            }
            if (++ticksWhileWaiting == 5) {
                shownWhileWaiting = wait->text();
                wait->findChild<QPushButton*>(QStringLiteral("waitCancelButton"))->click();
            }
        });
        watcher.start(20);
        clock.start();
        // The timer firing while this click runs shows the event loop keeps turning during the
        // test.
        child<QPushButton>(e, "cxButtonTest")->click();
        watcher.stop();
        child<QPushButton>(e, "ButtonAceptar")->click();
    });

    EXPECT_EQ(ticksWhileWaiting, 5);
    EXPECT_TRUE(shownWhileWaiting.contains(QStringLiteral("127.0.0.1"))) << shownWhileWaiting.toStdString();
    // Three waits of the 60 s timeout otherwise.
    EXPECT_LT(clock.elapsed(), 30000);
    EXPECT_TRUE(messages.isEmpty()) << messages.first().text.toStdString();
    EXPECT_TRUE(column(id, QStringLiteral("Verified")).toBool());
    // Asks for a recorded message to the address and expects none.
    EXPECT_TRUE(mailservers::recordedFor(address, 1, 2000).isEmpty()) << "the SMTP part ran after the cancel";
}

TEST_F(AccountCheckWait, CancelAfterTheIncomingResultSkipsTheSmtpPart)
{
    const mailservers::MailboxUser user = mailservers::newMailboxUser();
    const QString address = newAddress();
    const int id = insertImapAccount(servers().imap, user, address);
    // Replaces the fixture's hook. The first message, the IMAP result, also cancels every wait
    // dialog open at that moment.
    MessageDialog::setTestHook([this](const MessageDialog::Request& request) {
        messages << request;
        // The incoming result is on screen: the user cancels before the test message goes.
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (auto* wait = top->findChild<WaitDialog*>(QStringLiteral("waitDialog"))) {
                wait->cancel();
            }
        }
        return int(mrOk);
    });
    inEditor(id, testAndSave);

    // Only the incoming result is shown, no test message reaches SMTP, and Verified keeps its true
    // value.
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.first().text, imapOk);
    EXPECT_TRUE(column(id, QStringLiteral("Verified")).toBool());
    EXPECT_TRUE(mailservers::recordedFor(address, 1, 2000).isEmpty()) << "the SMTP part ran after the cancel";
}
} // namespace
