/*
 * Runs the Imap client against a real local IMAP server, both on the plain port and with implicit
 * TLS, on a fresh mailbox that holds three delivered messages. The tests cover searching, fetching
 * into a bundle, setting and clearing flags, expunging, and appending to folders whose names hold
 * blanks or non-ASCII letters. They also cover bounding a fetch by bytes or by message size, and
 * reading an examined folder without changing its flags. Every test builds an Imap object and
 * calls connect, login and then selectMailbox or examineMailbox, in that order, before it searches
 * or fetches; the UIDs from search are then passed to fetchBundle and setFlags. The large-folder
 * tests write thousands of files straight into the mailbox directory, and the failure tests check
 * that an error gives a reason but does not carry the password.
 */
#include "platform/mail/Imap.h"

#include "platform/mail/Email.h"
#include "tests/common/MailServers.h"
#include "tests/mail/MailTestSupport.h"

#include <QDir>
#include <QFile>
#include <QSet>
#include <algorithm>
#include <gtest/gtest.h>

namespace
{
using mailservers::servers;

// The count for the large-folder search: the 3 delivered messages plus 69997 files written by
// addMessages.
constexpr int LargeFolderMessages = 70000;

// When the parameter is true the test runs over implicit TLS, and when it is false it uses the
// plain port. SetUp gives each test its own mailbox user, so no test sees another test's messages.
class ImapTest : public ::testing::Test, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        // If the local servers did not come up, every test stops here and shows their start-up
        // error.
        ASSERT_TRUE(servers().ok) << servers().error.toStdString();
        MailMan init;
        // This object is thrown away when SetUp ends; it exists only for the call.
        configureSmtp(init, QStringLiteral("plain"), false); // global init
        m_user = mailservers::newMailboxUser();
        // Messages 1 to 3 are delivered in order, and the fetch checks rely on that order: index i
        // of a full fetch holds message i + 1.
        for (int i = 1; i <= 3; ++i) {
            ASSERT_TRUE(mailservers::deliver(m_user, message(i)));
        }
    }

    static QByteArray message(int i)
    {
        // Each message ends with a line that begins with a dot. The later endsWith checks
        // therefore also show that this line comes back byte for byte, with its dot.
        return QStringLiteral("From: a@example.org\r\nSubject: Aviso %1\r\n\r\nTexto %1\r\n.punto\r\n").arg(i).toUtf8();
    }

    void configure(Imap& imap, bool tls) const
    {
        // The TLS flag picks both the client mode and the server port: imaps for implicit TLS,
        // imap otherwise.
        imap.setSsl(tls);
        imap.setPort(tls ? servers().imaps : servers().imap);
        imap.setCaFile(servers().caFile);
        // Ten seconds is plenty for a local server; the 70000-message search raises it to 30.
        imap.setTimeoutSeconds(10);
    }

    mailservers::MailboxUser m_user;
};

// Covers a full cycle on one object: search all, fetch three, flag two as deleted, check that only
// expunge removes them, then select again and work on the new selection.
TEST_P(ImapTest, SearchFetchFlagAndExpunge)
{
    Imap imap;
    configure(imap, GetParam());
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1"))) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.login(m_user.name, m_user.password)) << imap.lastErrorText().toStdString();
    // After a successful login the error text must not echo the password.
    EXPECT_FALSE(imap.lastErrorText().contains(m_user.password));
    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("Inbox"))) << imap.lastErrorText().toStdString();
    auto set = imap.search(QStringLiteral("ALL"), true);
    ASSERT_TRUE(set) << imap.lastErrorText().toStdString();
    ASSERT_EQ(set->ids.size(), 3);
    auto bundle = imap.fetchBundle(*set);
    ASSERT_TRUE(bundle) << imap.lastErrorText().toStdString();
    ASSERT_EQ(bundle->messageCount(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(bundle->getEmail(i).endsWith(message(i + 1))) << bundle->getEmail(i).constData();
        // The ids returned by search are the same values the bundle reports as each message's uid.
        EXPECT_EQ(bundle->uid(i), QString::number(set->ids.at(i)));
    }
    // Positions 0 and 2 are messages 1 and 3. The last argument 1 sets the flag, and 0 would clear
    // it.
    ASSERT_TRUE(imap.setMailFlag(*bundle, 0, QStringLiteral("Deleted"), 1)) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.setMailFlag(*bundle, 2, QStringLiteral("Deleted"), 1)) << imap.lastErrorText().toStdString();
    EXPECT_EQ(mailservers::messageCount(m_user), 3) << "flagging alone removes nothing";
    ASSERT_TRUE(imap.expungeAndClose()) << imap.lastErrorText().toStdString();
    // 3 - 2 = 1 message is left on the server after the expunge.
    EXPECT_EQ(mailservers::messageCount(m_user), 1);

    // the object goes on: select again and find the one left
    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("INBOX"))) << imap.lastErrorText().toStdString();
    auto rest = imap.search(QStringLiteral("ALL"), true);
    ASSERT_TRUE(rest);
    ASSERT_EQ(rest->ids.size(), 1);
    auto last = imap.fetchBundle(*rest);
    ASSERT_TRUE(last);
    EXPECT_TRUE(last->getEmail(0).contains("Aviso 2"));
    // UIDs of the earlier selection are not applied to this one
    EXPECT_FALSE(imap.setMailFlag(*bundle, 1, QStringLiteral("Deleted"), 1));
}

// Appends one composed Email to Sent, then to a folder with a blank in its name, then to one with
// non-ASCII letters and an ampersand. Each append is counted on the server side through
// mailservers::messageCount.
TEST_P(ImapTest, AppendStoresTheMessageInTheFolder)
{
    Imap imap;
    configure(imap, GetParam());
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(imap.login(m_user.name, m_user.password)) << imap.lastErrorText().toStdString();
    Email email;
    email.setFromAddress(QStringLiteral("sender@example.org"));
    email.addTo({}, QStringLiteral("r@example.org"));
    email.setSubject(QStringLiteral("Copia enviada ñ"));
    email.setBody(QStringLiteral("cuerpo"));
    // Sent is counted beforehand, so the check holds whatever the folder already held.
    const int before = mailservers::messageCount(m_user, QStringLiteral("Sent"));
    ASSERT_TRUE(imap.appendMail(QStringLiteral("Sent"), email)) << imap.lastErrorText().toStdString();
    EXPECT_EQ(mailservers::messageCount(m_user, QStringLiteral("Sent")), before + 1);

    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("Sent")));
    auto set = imap.search(QStringLiteral("ALL"), true);
    ASSERT_TRUE(set);
    auto bundle = imap.fetchBundle(*set);
    ASSERT_TRUE(bundle);
    ASSERT_EQ(bundle->messageCount(), before + 1);
    // The non-ASCII subject goes out as an encoded word. It is checked case-insensitively on the
    // last message, which is the one just appended.
    EXPECT_TRUE(bundle->getEmail(bundle->messageCount() - 1).toLower().contains("=?utf-8?"));
    EXPECT_FALSE(imap.appendMail(QStringLiteral("No Such Folder"), email));

    // a folder name with a blank, as Exchange names its sent items
    ASSERT_TRUE(mailservers::createFolder(m_user, QStringLiteral("Sent Items")));
    ASSERT_TRUE(imap.appendMail(QStringLiteral("Sent Items"), email)) << imap.lastErrorText().toStdString();
    EXPECT_EQ(mailservers::messageCount(m_user, QStringLiteral("Sent Items")), 1);

    // non-ASCII letters and "&" travel in modified UTF-7
    const QString spanish = QStringLiteral("Enviados ñ & más");
    ASSERT_TRUE(mailservers::createFolder(m_user, spanish));
    ASSERT_TRUE(imap.appendMail(spanish, email)) << imap.lastErrorText().toStdString();
    EXPECT_EQ(mailservers::messageCount(m_user, spanish), 1);
    // Selecting by the same non-ASCII name must reach the folder that the append wrote to.
    ASSERT_TRUE(imap.selectMailbox(spanish)) << imap.lastErrorText().toStdString();
}

// The instances are named "Plain" and "ImplicitTls" instead of 0 and 1.
INSTANTIATE_TEST_SUITE_P(Security, ImapTest, ::testing::Values(false, true), [](const auto& info) {
    return info.param ? std::string("ImplicitTls") : std::string("Plain");
});

// A fixture used with TEST_F on top of ImapTest. Its SetUp still creates the user and the three
// messages, and each configure call passes the TLS flag explicitly instead of GetParam().
class ImapFailureTest : public ImapTest
{
};

TEST_F(ImapFailureTest, FailuresGiveFalseAndAReasonWithoutThePassword)
{
    Imap imap;
    configure(imap, false);
    // Nothing listens on a free port, so connect fails for lack of a server.
    imap.setPort(mailservers::freePort());
    EXPECT_FALSE(imap.connect(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(imap.lastErrorText().contains(QStringLiteral("No se ha podido conectar")))
        << imap.lastErrorText().toStdString();

    configure(imap, true);
    // With no CA file, the server's certificate cannot be checked and the TLS connect fails.
    imap.setCaFile({});
    EXPECT_FALSE(imap.connect(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(imap.lastErrorText().contains(QStringLiteral("certificado"))) << imap.lastErrorText().toStdString();
    // Restoring the CA file lets the same object connect again after both failures.
    imap.setCaFile(servers().caFile);
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1")));
    const QString wrong = QStringLiteral("Bad-Imap-Password-7");
    EXPECT_FALSE(imap.login(m_user.name, wrong));
    EXPECT_FALSE(imap.lastErrorText().contains(wrong));
    // After the failed login, the error text carries neither the password nor the LOGIN command
    // line.
    EXPECT_FALSE(imap.lastErrorText().contains(QStringLiteral("LOGIN ")));
    Email email;
    email.setFromAddress(QStringLiteral("s@example.org"));
    // An append after a failed login must fail with the not-logged-in reason.
    EXPECT_FALSE(imap.appendMail(QStringLiteral("Sent"), email));
    EXPECT_TRUE(imap.lastErrorText().contains(QStringLiteral("No se ha iniciado sesión")));

    ASSERT_TRUE(imap.login(m_user.name, m_user.password));
    EXPECT_FALSE(imap.selectMailbox(QStringLiteral("Missing Folder")));
    // The selection has just failed, so there is no folder to search and the search returns null.
    EXPECT_FALSE(imap.search(QStringLiteral("ALL"), true));
}
class ImapLargeFolderTest : public ImapTest
{
protected:
    // Written straight into the Maildir beside the three delivered messages: Dovecot takes them
    // in at the next selection, far faster than delivery one by one.
    void addMessages(int count)
    {
        // This is the Maildir new directory of the user's home under the servers' data directory.
        // It already exists because of the deliveries in SetUp.
        const QDir fresh(servers().dir + QStringLiteral("/home/") + m_user.name + QStringLiteral("/Maildir/new"));
        ASSERT_TRUE(fresh.exists()) << qPrintable(fresh.path());
        for (int i = 0; i < count; ++i) {
            // The counter makes each file name distinct, so count files give count messages.
            QFile file(fresh.filePath(QStringLiteral("%1.large%2.corvane").arg(1700000000 + i).arg(i)));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << qPrintable(file.fileName());
            // Each body has only a numbered Subject, so none of these files matches the SUBJECT
            // "Aviso" search.
            file.write(QStringLiteral("Subject: %1\r\n\r\nx\r\n").arg(i).toLatin1());
        }
    }
};

TEST_F(ImapLargeFolderTest, SearchOverMoreMessagesThanOneReplyLineHoldsFindsThemAll)
{
    // One SEARCH reply over this many messages is longer than libcurl keeps of a line.
    constexpr int Total = LargeFolderMessages;
    // 70000 - 3 files join the three delivered messages.
    ASSERT_NO_FATAL_FAILURE(addMessages(Total - 3));
    Imap imap;
    configure(imap, false);
    // The timeout is raised from 10 to 30 seconds for the selection and search over 70000
    // messages.
    imap.setTimeoutSeconds(30);
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(imap.login(m_user.name, m_user.password)) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("INBOX"))) << imap.lastErrorText().toStdString();
    const auto all = imap.search(QStringLiteral("ALL"), true);
    ASSERT_TRUE(all) << imap.lastErrorText().right(2000).toStdString();
    ASSERT_EQ(all->ids.size(), Total);
    // The UIDs must come back sorted and without duplicates, so a reply read in several windows
    // must neither repeat nor reorder them.
    EXPECT_TRUE(std::is_sorted(all->ids.cbegin(), all->ids.cend()));
    EXPECT_EQ(QSet<quint32>(all->ids.cbegin(), all->ids.cend()).size(), Total);
    // Criteria still apply within each window, and the last message can be fetched by its UID.
    const auto some = imap.search(QStringLiteral("SUBJECT \"Aviso\""), true);
    ASSERT_TRUE(some) << imap.lastErrorText().toStdString();
    // The three delivered messages hold the first three UIDs and are the only ones with that
    // subject.
    EXPECT_EQ(some->ids, all->ids.mid(0, 3));
    MessageSet last;
    last.ids = {all->ids.constLast()};
    const auto bundle = imap.fetchBundle(last);
    ASSERT_TRUE(bundle) << imap.lastErrorText().toStdString();
    EXPECT_EQ(bundle->messageCount(), 1);
    EXPECT_TRUE(bundle->getEmail(0).startsWith("Subject: ")) << bundle->getEmail(0).constData();
}

// The folder holds 2503 messages. Indices 2502, 2500, ..., 0 give 1252 UIDs, and the last one is
// appended again, for 1253 entries in descending order with no two adjacent. setFlags must split
// them over several UID STORE commands and flag exactly the 1252.
TEST_F(ImapLargeFolderTest, SetFlagsReachesExactlyTheSetOverSeveralCommands)
{
    // Every other message: runs of one, too many for one command line.
    constexpr int Total = 2503;
    ASSERT_NO_FATAL_FAILURE(addMessages(Total - 3));
    Imap imap;
    configure(imap, false);
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(imap.login(m_user.name, m_user.password)) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("INBOX"))) << imap.lastErrorText().toStdString();
    const auto all = imap.search(QStringLiteral("ALL"), true);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->ids.size(), Total);
    MessageSet odd;
    for (qsizetype i = all->ids.size() - 1; i >= 0; i -= 2) { // out of order, and one id twice
        odd.ids.append(all->ids.at(i));
    }
    odd.ids.append(all->ids.constLast());
    ASSERT_TRUE(imap.setFlags(odd, QStringLiteral("Deleted"), 1)) << imap.lastErrorText().toStdString();
    // The client's record lists UID STORE more than once, which shows the set was split.
    EXPECT_GT(imap.lastErrorText().count(QStringLiteral("UID STORE")), 1);
    auto flagged = imap.search(QStringLiteral("DELETED"), true);
    ASSERT_TRUE(flagged);
    // This drops the repeated id and sorts the rest: the 1252 UIDs at even positions.
    QList<quint32> expected = odd.ids.mid(0, odd.ids.size() - 1);
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(flagged->ids, expected);

    // Consecutive messages go as one range; clearing works the same way.
    MessageSet first;
    first.ids = all->ids.mid(0, 1000);
    // This clears the flag, naming it with its backslash. Indices 0 to 999 hold 500 of the flagged
    // UIDs, so the first 500 of expected are cleared and the rest stay flagged.
    ASSERT_TRUE(imap.setFlags(first, QStringLiteral("\\Deleted"), 0)) << imap.lastErrorText().toStdString();
    flagged = imap.search(QStringLiteral("DELETED"), true);
    ASSERT_TRUE(flagged);
    EXPECT_EQ(flagged->ids, expected.mid(500));
    // A flag name that contains a closing parenthesis is refused.
    EXPECT_FALSE(imap.setFlags(first, QStringLiteral("Bad flag)"), 1));
    // An empty set succeeds, since there is nothing to send.
    EXPECT_TRUE(imap.setFlags(MessageSet{}, QStringLiteral("Seen"), 1));
}

// With a bound of 1 byte, message 1 is still fetched even though it alone passes the bound, and
// fetching stops after it.
TEST_P(ImapTest, FetchStopsOnceTheBundleHoldsTheByteBound)
{
    Imap imap;
    configure(imap, GetParam());
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(imap.login(m_user.name, m_user.password)) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("INBOX")));
    const auto all = imap.search(QStringLiteral("ALL"), true);
    ASSERT_TRUE(all);
    const auto one = imap.fetchBundle(*all, 1);
    ASSERT_TRUE(one) << imap.lastErrorText().toStdString();
    ASSERT_EQ(one->messageCount(), 1);
    EXPECT_TRUE(one->getEmail(0).endsWith(message(1)));
    // The bound is one byte more than message 1. After message 1 the bundle is still under the
    // bound, so message 2 is fetched, and fetching then stops at 2.
    const qint64 firstTwo = one->getEmail(0).size() + 1;
    const auto two = imap.fetchBundle(*all, firstTwo);
    ASSERT_TRUE(two);
    EXPECT_EQ(two->messageCount(), 2);
}

TEST_P(ImapTest, ExaminedFolderIsReadWithoutChangingAnyFlag)
{
    // A message over the size limit makes libcurl drop the connection: the one after it is read
    // on a new connection, examined again rather than selected.
    ASSERT_TRUE(mailservers::deliver(m_user, message(4) + QByteArray(64 * 1024, 'x') + "\r\n"));
    ASSERT_TRUE(mailservers::deliver(m_user, message(5)));
    Imap imap;
    configure(imap, GetParam());
    imap.setMaxMessageBytes(16 * 1024);
    ASSERT_TRUE(imap.connect(QStringLiteral("127.0.0.1")));
    ASSERT_TRUE(imap.login(m_user.name, m_user.password)) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("INBOX")));
    const auto all = imap.search(QStringLiteral("ALL"), true);
    ASSERT_TRUE(all);
    ASSERT_EQ(all->ids.size(), 5);
    MessageSet first{{all->ids.first()}, true};
    ASSERT_TRUE(imap.setFlags(first, QStringLiteral("Seen"), 1));
    // 5 - 1 seen = 4 unseen.
    ASSERT_EQ(mailservers::unseenCount(m_user), 4);

    // From here INBOX is examined. The later "solo para lectura" error shows that the folder is
    // then read-only.
    ASSERT_TRUE(imap.examineMailbox(QStringLiteral("INBOX"))) << imap.lastErrorText().toStdString();
    const auto bundle = imap.fetchBundle(*all);
    ASSERT_TRUE(bundle) << imap.lastErrorText().toStdString();
    ASSERT_EQ(bundle->messageCount(), 5);
    // Index 3 (message 4) is over the limit and carries an error; index 4, after it, is still
    // read.
    EXPECT_FALSE(bundle->error(3).isEmpty());
    EXPECT_TRUE(bundle->getEmail(4).endsWith(message(5)));
    // Fetching all five messages from the examined folder marked none of them as seen.
    EXPECT_EQ(mailservers::unseenCount(m_user), 4);

    // Setting flags and expunging are both refused while the folder is examined.
    EXPECT_FALSE(imap.setFlags(*all, QStringLiteral("Deleted"), 1));
    EXPECT_TRUE(imap.lastErrorText().contains(QStringLiteral("solo para lectura")))
        << imap.lastErrorText().toStdString();
    EXPECT_FALSE(imap.expungeAndClose());
    // Selecting again makes the folder writable. Deleting the one seen message leaves 4 messages,
    // all 4 still unseen.
    ASSERT_TRUE(imap.selectMailbox(QStringLiteral("INBOX")));
    ASSERT_TRUE(imap.setFlags(first, QStringLiteral("Deleted"), 1)) << imap.lastErrorText().toStdString();
    ASSERT_TRUE(imap.expungeAndClose()) << imap.lastErrorText().toStdString();
    EXPECT_EQ(mailservers::messageCount(m_user), 4);
    EXPECT_EQ(mailservers::unseenCount(m_user), 4);
}
} // namespace
