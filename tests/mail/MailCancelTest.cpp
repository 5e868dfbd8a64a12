// A cancelled wait on a server that hangs (no greeting at all, or silent half-way through a
// message) ends at once instead of after the timeout, on every protocol.
#include "platform/mail/Email.h"
#include "platform/mail/Imap.h"
#include "platform/mail/MailGlobal.h"
#include "platform/mail/MailMan.h"
#include "platform/mail/MessageSet.h"
#include "tests/common/ScriptedServer.h"

#include <QElapsedTimer>
#include <atomic>
#include <gtest/gtest.h>

namespace
{
// Picks the client call a case runs: both POP3 operations and SmtpSend go through MailMan, and
// both IMAP ones go through Imap.
enum class Operation
{
    Pop3Login,
    Pop3Copy,
    ImapConnect,
    ImapFetch,
    SmtpSend
};

// protocol and mode are passed to the hostile server as its --protocol and --mode arguments, and
// name becomes the test's name.
struct CancelCase
{
    const char* name;
    const char* protocol;
    const char* mode;
    Operation operation;
};

// Lets gtest print a case by its name alone when it reports a failure.
void PrintTo(const CancelCase& c, std::ostream* os)
{
    *os << c.name;
}

class MailCancel : public ::testing::TestWithParam<CancelCase>
{
protected:
    void SetUp() override
    {
        // Runs before each case builds its MailMan or Imap.
        mailGlobalInit();
    }
};

// Far longer than the test may take: only the cancel can end the wait in time.
constexpr int timeoutSeconds = 600;

TEST_P(MailCancel, SilentServerLetsGoOnceCancelledAndSaysSo)
{
    const CancelCase c = GetParam();
    ScriptedServer server = hostileMailServer({QStringLiteral("--protocol"),
                                               QString::fromLatin1(c.protocol),
                                               QStringLiteral("--mode"),
                                               QString::fromLatin1(c.mode)});
    // A port of 0 or less means the scripted server did not come up, so nothing below could be
    // trusted.
    ASSERT_GT(server.port(), 0);
    // Cancelled on its third question: the check is asked while the client waits, not only before.
    std::atomic_int asked = 0;
    // The pre-increment makes calls 1 and 2 answer false and call 3 the first true one; every
    // later call stays true, so any check after that also cancels.
    const auto cancelled = [&asked] { return ++asked >= 3; };

    QElapsedTimer timer;
    timer.start();
    bool ok = true;
    QString record;
    // Each branch only records ok and the error text, so the four checks after the switch are the
    // same for every protocol.
    switch (c.operation) {
    case Operation::Pop3Login:
    case Operation::Pop3Copy:
    case Operation::SmtpSend: {
        MailMan mail;
        mail.setTimeoutSeconds(timeoutSeconds);
        mail.setCancelCheck(cancelled);
        // Both the mail and the SMTP settings point at the one scripted server, since each case
        // uses only the part its operation needs.
        mail.setMailHost(QStringLiteral("127.0.0.1"));
        mail.setMailPort(server.port());
        mail.setPopUsername(QStringLiteral("buzon@example.org"));
        mail.setPopPassword(QStringLiteral("x"));
        mail.setSmtpHost(QStringLiteral("127.0.0.1"));
        mail.setSmtpPort(server.port());
        if (c.operation == Operation::Pop3Login) {
            ok = mail.pop3BeginSession();
        } else if (c.operation == Operation::Pop3Copy) {
            // ok is whether copyMail returned a bundle at all.
            ok = mail.copyMail() != nullptr;
        } else {
            Email email;
            email.setFromAddress(QStringLiteral("a@example.org"));
            email.addTo(QStringLiteral("b@example.org"), QStringLiteral("b@example.org"));
            email.setSubject(QStringLiteral("Prueba"));
            ok = mail.sendEmail(email);
        }
        record = mail.lastErrorText();
        break;
    }
    case Operation::ImapConnect:
    case Operation::ImapFetch: {
        Imap imap;
        imap.setTimeoutSeconds(timeoutSeconds);
        imap.setCancelCheck(cancelled);
        imap.setPort(server.port());
        ok = imap.connect(QStringLiteral("127.0.0.1"));
        if (ok && c.operation == Operation::ImapFetch) {
            // ASSERT ends the test at once if login or select fails, so a cancelled wait can only
            // come from the fetch.
            ASSERT_TRUE(imap.login(QStringLiteral("buzon@example.org"), QStringLiteral("x")));
            ASSERT_TRUE(imap.selectMailbox(QStringLiteral("INBOX")));
            MessageSet set;
            set.ids = {1, 2, 3};
            ok = imap.fetchBundle(set) != nullptr;
        }
        record = imap.lastErrorText();
        break;
    }
    }
    EXPECT_FALSE(ok);
    // The limit is a quarter of the timeout: 600 * 1000 / 4 = 150000 ms.
    EXPECT_LT(timer.elapsed(), timeoutSeconds * 1000 / 4);
    // Fewer than three calls would mean the operation failed before the check ever answered true.
    EXPECT_GE(asked.load(), 3);
    // The error text must carry the cancel's own message; any other failure fails this check.
    EXPECT_TRUE(record.contains(QStringLiteral("Cancelled."))) << record.toStdString();
}

// The last argument names each instance after its case's name field.
INSTANTIATE_TEST_SUITE_P(Servers,
                         MailCancel,
                         ::testing::Values(CancelCase{"Pop3NoGreeting", "pop3", "silent", Operation::Pop3Login},
                                           CancelCase{"Pop3SilentInAMessage", "pop3", "stall", Operation::Pop3Copy},
                                           CancelCase{"ImapNoGreeting", "imap", "silent", Operation::ImapConnect},
                                           CancelCase{"ImapSilentInAMessage", "imap", "stall", Operation::ImapFetch},
                                           CancelCase{"SmtpNoGreeting", "imap", "silent", Operation::SmtpSend}),
                         [](const ::testing::TestParamInfo<CancelCase>& info) { return std::string(info.param.name); });
} // namespace
