/*
 * Runs CkBounceW over stored .eml fixtures and checks the bounce type number and bounced address
 * it reports. Each fixture is read with classifierfixtures::read, parsed by ReceivedEmail::parse
 * and handed to ExamineEmail; the type and address are then compared with the table row. The
 * suites group fixtures by what should decide the result: report parts, subjects, address phrases,
 * body text, senders and headers, repairs of odd addresses, and deliveries given up after
 * retrying. Standalone tests cover bounceData, a failed examination, result overwriting, type
 * descriptions and the overall type range.
 */
#include "FixtureFiles.h"
#include "audience/classifier/CkBounceW.h"
#include "audience/classifier/ClsBounce.h"
#include "platform/mail/ReceivedEmail.h"

#include <gtest/gtest.h>

namespace
{
// Type numbers follow BounceType (1 hard, 2 soft, 6 auto-reply, 7 transient, 11 suspected, 12
// challenge, 15 abuse); an empty address means none may be reported.
struct Expectation
{
    const char* fixture;
    int type;
    const char* address;
};

// Lets gtest print a parameter as its fixture name alone instead of the struct's raw bytes.
void PrintTo(const Expectation& e, std::ostream* os)
{
    *os << e.fixture;
}

class ClassifiedFixtures : public testing::TestWithParam<Expectation>
{
};

TEST_P(ClassifiedFixtures, GiveTypeAndAddress)
{
    const Expectation& e = GetParam();
    const QByteArray raw = classifierfixtures::read(QString::fromLatin1(e.fixture));
    // An empty read means the fixture file is missing, which is reported as such rather than as a
    // wrong classification.
    ASSERT_FALSE(raw.isEmpty()) << "missing fixture " << e.fixture;
    CkBounceW bounce;
    ASSERT_TRUE(bounce.ExamineEmail(ReceivedEmail::parse(raw)));
    // The message carries the address that was found, so a wrong type can be told apart from a
    // wrong address at a glance.
    EXPECT_EQ(bounce.get_BounceType(), e.type) << e.fixture << ": " << bounce.bounceAddress().toStdString();
    EXPECT_EQ(bounce.bounceAddress().toStdString(), std::string(e.address)) << e.fixture;
}

// Builds a gtest case name from the fixture file name: it stops at the first dot and turns each
// non-alphanumeric character into an underscore, so "report-failed.eml" becomes "report_failed".
// Names only need to be unique within one instantiation, which is why report-failed.eml can appear
// in both Reports and Mends.
std::string fixtureName(const testing::TestParamInfo<Expectation>& info)
{
    std::string name;
    for (const char* p = info.param.fixture; *p && *p != '.'; ++p)
        name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
    return name;
}

// Fixtures carrying a delivery or feedback report, e.g. a displayed receipt gives 14 and an abuse
// feedback report gives 15.
INSTANTIATE_TEST_SUITE_P(Reports,
                         ClassifiedFixtures,
                         testing::Values(
                             // A failed report nothing else typed: hard bounce, address from Final-Recipient.
                             Expectation{"report-failed.eml", 1, "gone@example.org"},
                             Expectation{"report-delayed.eml", 7, "slow@example.org"},
                             Expectation{"soft-report.eml", 2, "busy@example.org"},
                             Expectation{"feedback-abuse.eml", 15, "complainer@example.org"},
                             Expectation{"feedback-virus.eml", 10, "infected@example.org"},
                             Expectation{"feedback-other.eml", 7, "happy@example.org"},
                             Expectation{"mdn-displayed.eml", 14, "reader@example.com"},
                             Expectation{"avgmail-report.eml", 1, "scanned@example.org"},
                             // No recipient field: the To of the returned headers.
                             Expectation{"rfc822-headers-address.eml", 1, "hdr@example.com"}),
                         fixtureName);

// Fixtures classified by their subject line; a whitelist challenge gives 12 and an out-of-office
// gives 6.
INSTANTIATE_TEST_SUITE_P(Subjects,
                         ClassifiedFixtures,
                         testing::Values(Expectation{"subject-delivery-failure.eml", 1, "lost.reader@example.com"},
                                         Expectation{"subject-returned-user-unknown.eml", 1, "nobody@example.com"},
                                         Expectation{"subject-unable-to-deliver.eml", 1, "who@example.com"},
                                         Expectation{"subject-domino.eml", 1, "john.smith@example.com"},
                                         Expectation{"subject-invalid-address.eml", 1, "bad@example.com"},
                                         Expectation{"subject-whitelist.eml", 12, "guard@example.com"},
                                         Expectation{"spam-low-prefix.eml", 1, "prefixed@example.com"},
                                         Expectation{"possible-spam-prefix.eml", 1, "maybe@example.com"},
                                         Expectation{"subject-out-of-office.eml", 6, "boss@example.com"}),
                         fixtureName);

// Paired fixtures differ in one detail: crlf-phrase gives a hard bounce with its address, while
// its LF-only twin falls back to 11 with no address, as condition-missing does against
// condition-present.
INSTANTIATE_TEST_SUITE_P(AddressPhrases,
                         ClassifiedFixtures,
                         testing::Values(Expectation{"at-dot-address.eml", 1, "lost.reader@example.com"},
                                         Expectation{"quoted-display-name.eml", 1, "jane.roe@example.com"},
                                         Expectation{"postmaster-refused.eml", 1, "real.reader@example.com"},
                                         Expectation{"mts-id-prefix.eml", 1, "late@example.com"},
                                         Expectation{"condition-missing.eml", 11, ""},
                                         Expectation{"condition-present.eml", 1, "x@example.com"},
                                         Expectation{"crlf-phrase.eml", 1, "crlf@example.com"},
                                         Expectation{"crlf-phrase-lf.eml", 11, ""},
                                         Expectation{"soft-bounce.eml", 2, "full@example.com"},
                                         Expectation{"sender-blocked.eml", 5, "strict@example.com"},
                                         Expectation{"virus-notice.eml", 10, "victim@example.com"},
                                         Expectation{"from-list-lowercase.eml", 1, "fromlist@example.com"},
                                         Expectation{"dsncontext.eml", 1, "dsn.reader@example.com"}),
                         fixtureName);

// Fixtures decided by body text or an attached message; a general bounce with no recoverable
// address gives 3 and an empty address.
INSTANTIATE_TEST_SUITE_P(BodyFallbacks,
                         ClassifiedFixtures,
                         testing::Values(Expectation{"gfi-virus.eml", 10, "scanner@example.net"},
                                         Expectation{"general-bounce.eml", 3, ""},
                                         Expectation{"plain-autoreply.eml", 6, "boss@example.com"},
                                         Expectation{"unsubscribe.eml", 9, "leaving@example.com"},
                                         Expectation{"transient-text.eml", 7, ""},
                                         Expectation{"try-later.eml", 2, "desk@example.net"},
                                         Expectation{"no-such-user.eml", 1, "lost.one@example.com"},
                                         Expectation{"challenge-phrase.eml", 12, ""},
                                         Expectation{"attached-message.eml", 1, "orig.reader@example.org"},
                                         Expectation{"attached-delay.eml", 7, "later@example.org"},
                                         Expectation{"attached-complaint.eml", 15, "angry@example.org"},
                                         Expectation{"rule-table.eml", 1, ""},
                                         Expectation{"ndn-exact.eml", 1, ""},
                                         // Rule "NDN:" compares exactly; nothing else recognises it.
                                         Expectation{"ndn-lowercase.eml", 11, ""},
                                         Expectation{"suspected-bounce.eml", 11, ""},
                                         Expectation{"suspected-autoreply-from.eml", 6, "holiday@example.org"}),
                         fixtureName);

// An ordinary message must come back as 0 with no address; the rest turn on the sender, Reply-To,
// Precedence, Auto-Submitted or Delivered-To.
INSTANTIATE_TEST_SUITE_P(SendersAndHeaders,
                         ClassifiedFixtures,
                         testing::Values(Expectation{"ordinary.eml", 0, ""},
                                         Expectation{"out-of-office.eml", 6, "boss@example.com"},
                                         Expectation{"x-autoreply.eml", 6, "holiday@example.com"},
                                         Expectation{"provider-mailer-daemon.eml", 1, "jdoe@yahoo.com"},
                                         Expectation{"challenge-service.eml", 12, "friend@example.org"},
                                         Expectation{"errors-to-robot.eml", 12, ""},
                                         Expectation{"bluebottle.eml", 12, "keeper@example.com"},
                                         Expectation{"choicemail.eml", 12, "registrar@example.com"},
                                         Expectation{"webmaster-confirm.eml", 12, ""},
                                         Expectation{"delivered-to-autoresponder.eml", 6, "bot@example.com"},
                                         Expectation{"auto-response-text.eml", 6, "desk@example.com"},
                                         Expectation{"challenge-web-host.eml", 12, "mia@example.org"},
                                         Expectation{"auto-submitted.eml", 6, "robot@example.com"},
                                         Expectation{"precedence-challenge.eml", 12, "guard@example.com"},
                                         Expectation{"reply-to-challengereply.eml", 6, "guard@example.com"},
                                         Expectation{"from-autoresponder.eml", 6, "autoresponder@example.com"}),
                         fixtureName);

// The bounced address is an address or nothing; a transient status is never a hard bounce; a
// hard bounce never names the report's own sender.
INSTANTIATE_TEST_SUITE_P(Mends,
                         ClassifiedFixtures,
                         testing::Values(Expectation{"trailing-comma.eml", 1, "gone.reader@example.org"},
                                         Expectation{"quoted-recipient.eml", 1, "quoted.reader@example.org"},
                                         // The domain left by a source route is no address: the next field speaks.
                                         Expectation{"source-route-domain.eml", 1, "routed.reader@example.org"},
                                         Expectation{"source-route-glued.eml", 1, "glued.reader@example.org"},
                                         Expectation{"dsn-mailbox-full.eml", 2, "full.reader@example.org"},
                                         Expectation{"dsn-expired.eml", 2, "slow.reader@example.org"},
                                         Expectation{
                                             "report-failed.eml", 1, "gone@example.org"}, // 5.1.1 stays a hard bounce
                                         Expectation{"own-sender-report.eml", 1, ""},
                                         Expectation{"own-sender-text.eml", 1, ""}),
                         fixtureName);

// A delivery the sending server gave up after retrying is no hard bounce, unless a 5.x.x status
// says the address itself was refused.
INSTANTIATE_TEST_SUITE_P(GivenUpAfterRetrying,
                         ClassifiedFixtures,
                         testing::Values(Expectation{"retry-timeout-exceeded.eml", 2, "away.reader@example.org"},
                                         Expectation{"queue-too-long.eml", 2, "queued.reader@example.org"},
                                         Expectation{"delivery-time-expired.eml", 2, "late.reader@example.org"},
                                         Expectation{"cannot-send-for-days.eml", 2, "days.reader@example.org"},
                                         Expectation{"retry-timeout-permanent.eml", 1, "gone.reader@example.org"}),
                         fixtureName);

// For a delayed report, bounceData must be exactly the delivery-status text the parsed email
// holds, compared as UTF-8 bytes.
TEST(BounceClassifier, DelayedReportHandsOutTheDeliveryStatusText)
{
    const ReceivedEmail email = ReceivedEmail::parse(classifierfixtures::read("report-delayed.eml"));
    CkBounceW bounce;
    ASSERT_TRUE(bounce.ExamineEmail(email));
    EXPECT_EQ(bounce.bounceData().toUtf8(), email.deliveryStatusText());
}

// For a failed report, bounceData starts with the human-readable text and then holds the machine
// report after a CRLF.
TEST(BounceClassifier, FailedReportSearchesTextAndReport)
{
    CkBounceW bounce;
    ASSERT_TRUE(bounce.ExamineEmail(ReceivedEmail::parse(classifierfixtures::read("report-failed.eml"))));
    const QString data = bounce.bounceData();
    EXPECT_TRUE(data.startsWith(QStringLiteral("The message could not be handed over.")));
    EXPECT_TRUE(data.contains(QStringLiteral("\r\nReporting-MTA: dns; relay.example.net")));
}

TEST(BounceClassifier, EmptyEmailFailsAndKeepsThePreviousResults)
{
    CkBounceW bounce;
    ASSERT_TRUE(bounce.ExamineEmail(ReceivedEmail::parse(classifierfixtures::read("report-failed.eml"))));
    EXPECT_FALSE(bounce.ExamineEmail(ReceivedEmail()));
    EXPECT_TRUE(bounce.lastErrorText().contains(QStringLiteral("Email is empty")));
    EXPECT_EQ(bounce.get_BounceType(), 1);
    QString address;
    bounce.get_BounceAddress(address);
    EXPECT_EQ(address, QStringLiteral("gone@example.org"));
}

// A successful examination replaces every result: an ordinary message after a hard bounce clears
// the address, resets the type to 0 and puts that type's description in lastErrorText.
TEST(BounceClassifier, EachExaminationOverwritesTheResults)
{
    CkBounceW bounce;
    ASSERT_TRUE(bounce.ExamineEmail(ReceivedEmail::parse(classifierfixtures::read("report-failed.eml"))));
    ASSERT_TRUE(bounce.ExamineEmail(ReceivedEmail::parse(classifierfixtures::read("ordinary.eml"))));
    EXPECT_EQ(bounce.get_BounceType(), 0);
    EXPECT_TRUE(bounce.bounceAddress().isEmpty());
    EXPECT_TRUE(bounce.lastErrorText().contains(QStringLiteral("BounceTypeDescrip: Not a bounce.")));
}

// Numbers outside 0 to 15, such as 16 and -1, give "Undefined" rather than a neighbouring
// description.
TEST(BounceClassifier, DescribesEveryType)
{
    EXPECT_EQ(ClsBounce::bounceTypeDescrip(0), QStringLiteral("Not a bounce."));
    EXPECT_EQ(ClsBounce::bounceTypeDescrip(1), QStringLiteral("Hard bounce"));
    EXPECT_EQ(ClsBounce::bounceTypeDescrip(11), QStringLiteral("Suspected bounce."));
    EXPECT_EQ(ClsBounce::bounceTypeDescrip(14), QStringLiteral("DSN relay success notification"));
    EXPECT_EQ(ClsBounce::bounceTypeDescrip(15), QStringLiteral("Abuse/fraud feedback report"));
    EXPECT_EQ(ClsBounce::bounceTypeDescrip(16), QStringLiteral("Undefined"));
    EXPECT_EQ(ClsBounce::bounceTypeDescrip(-1), QStringLiteral("Undefined"));
}

// Every fixture readAll returns must be examined successfully and land in 0 to 15, including
// fixtures no table row lists; the first fixture that fails to be examined stops the loop.
TEST(BounceClassifier, EveryFixtureIsClassifiedWithinTheTypeRange)
{
    CkBounceW bounce;
    for (const QByteArray& raw : classifierfixtures::readAll()) {
        ASSERT_TRUE(bounce.ExamineEmail(ReceivedEmail::parse(raw)));
        EXPECT_GE(bounce.get_BounceType(), 0);
        EXPECT_LE(bounce.get_BounceType(), 15);
    }
}
} // namespace
