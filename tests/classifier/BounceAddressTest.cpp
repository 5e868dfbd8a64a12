/*
 * Table-driven tests for two things: the bounce-address cleaner, and the bounce type numbering.
 * Each Cleaning row feeds a raw string to bounceaddress::cleaned and checks three things: the
 * exact result, that cleaning the result again changes nothing, and that any non-empty result
 * passes isAddress. Each Named row ties an enum value to a fixed number and to the text
 * ClsBounce::bounceTypeDescrip returns for that number.
 */
#include "audience/classifier/BounceAddress.h"

#include "audience/classifier/BounceType.h"
#include "audience/classifier/ClsBounce.h"
#include "tests/common/CaseName.h"

#include <gtest/gtest.h>

namespace
{
// One cleaning case: the raw text as it might appear in a bounce, and the bare address expected
// from it, or an empty string when no address may be taken from it.
struct Cleaning
{
    const char* value;
    const char* expected;
};

class BounceAddressCleaning : public testing::TestWithParam<Cleaning>
{
};

// Runs the three checks on one row, each failure message showing the raw input so a failing row
// can be found in the table.
TEST_P(BounceAddressCleaning, GivesAnAddressOrNothing)
{
    const QByteArray cleaned = bounceaddress::cleaned(GetParam().value);
    EXPECT_EQ(cleaned.toStdString(), std::string(GetParam().expected)) << GetParam().value;
    EXPECT_EQ(bounceaddress::cleaned(cleaned), cleaned) << "cleaning twice changes " << GetParam().value;
    // The cleaner may return nothing, but never a partial or malformed address: anything non-empty
    // must pass isAddress.
    EXPECT_TRUE(cleaned.isEmpty() || bounceaddress::isAddress(cleaned)) << GetParam().value;
}

// Cases are named from their input string through caseNamesBy over the value field.
INSTANTIATE_TEST_SUITE_P(Table,
                         BounceAddressCleaning,
                         testing::Values(Cleaning{"user@example.org", "user@example.org"},
                                         Cleaning{" \t<user@example.org>\r\n", "user@example.org"},
                                         Cleaning{"\"user@example.org\"", "user@example.org"},
                                         Cleaning{"\"<user@example.org>\",", "user@example.org"},
                                         Cleaning{"user@example.org,", "user@example.org"},
                                         Cleaning{"user@example.org:", "user@example.org"},
                                         Cleaning{"user@example.org.;", "user@example.org"},
                                         // Source routes: the route goes; a route alone leaves no address.
                                         Cleaning{"@mx.example.org", ""},
                                         Cleaning{"<@mx.example.org:user@example.org>", "user@example.org"},
                                         Cleaning{"@relay.example.net,@mx.example.org:user@example.org",
                                                  "user@example.org"},
                                         // No local part, no at sign, no domain, or more than an address.
                                         Cleaning{"example.org", ""},
                                         Cleaning{"user@", ""},
                                         Cleaning{"@", ""},
                                         Cleaning{"", ""},
                                         Cleaning{"\"\"", ""},
                                         Cleaning{"a@b@example.org", ""},
                                         Cleaning{"Jane Roe jane@example.org", ""},
                                         Cleaning{"one@example.org,two@example.org", ""},
                                         Cleaning{"mailto:user@example.org", ""},
                                         // What addresses may hold stays.
                                         Cleaning{"o'neil+news@example.org", "o'neil+news@example.org"},
                                         Cleaning{"user@[192.0.2.7]", "user@[192.0.2.7]"},
                                         Cleaning{"JOSÉ@ejemplo.es", "JOSÉ@ejemplo.es"}),
                         caseNamesBy<&Cleaning::value>());

// One bounce type case: the enum value, the number it must equal, and the description the
// classifier gives for that number.
struct Named
{
    BounceType type;
    int number;
    const char* description;
};

class BounceTypes : public testing::TestWithParam<Named>
{
};

// Callers compare and keep the numbers: the names must not move them.
TEST_P(BounceTypes, KeepTheirNumbersAndDescriptions)
{
    // The cast pins the enum's numeric value, so reordering or inserting enumerators fails here
    // rather than silently renumbering stored types.
    EXPECT_EQ(static_cast<int>(GetParam().type), GetParam().number);
    // The description is looked up by the plain number, the form callers keep, not by the enum.
    EXPECT_EQ(ClsBounce::bounceTypeDescrip(GetParam().number), QString::fromUtf8(GetParam().description));
}

// Sixteen rows covering 0 to 15, the same range BounceClassifierTest requires of every classified
// fixture.
INSTANTIATE_TEST_SUITE_P(
    All,
    BounceTypes,
    testing::Values(Named{BounceType::NotABounce, 0, "Not a bounce."},
                    Named{BounceType::HardBounce, 1, "Hard bounce"},
                    Named{BounceType::SoftBounce, 2, "Soft bounce"},
                    Named{BounceType::GeneralBounceNoAddress, 3, "General bounce, email address not available"},
                    Named{BounceType::GeneralBounceWithAddress, 4, "General bounce, email address is available"},
                    Named{BounceType::SenderBlocked, 5, "Sender blocked"},
                    Named{BounceType::AutoReply, 6, "Auto-reply or out-of-office"},
                    Named{BounceType::TransientStatus, 7, "Transient status message"},
                    Named{BounceType::SubscribeRequest, 8, "Subscribe request"},
                    Named{BounceType::UnsubscribeRequest, 9, "Unsubscribe request"},
                    Named{BounceType::VirusNotification, 10, "Virus notification"},
                    Named{BounceType::SuspectedBounce, 11, "Suspected bounce."},
                    Named{BounceType::ChallengeResponse, 12, "Challenge/response"},
                    Named{BounceType::AddressChange, 13, "Address change notification"},
                    Named{BounceType::DsnRelaySuccess, 14, "DSN relay success notification"},
                    Named{BounceType::AbuseFeedback, 15, "Abuse/fraud feedback report"}),
    caseNamesBy<&Named::description>());
} // namespace
