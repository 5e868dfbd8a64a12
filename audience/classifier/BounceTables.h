#pragma once

#include <cstdint>
#include <span>

// The constant tables of the bounce classifier. A phrase table is an ordered list of 8-bit texts
// ending with an empty text; the empty text is part of the span.
using PhraseTable = std::span<const char* const>;

// One rule of BounceRuleTable; target 0 ends the table.
struct BounceRule
{
    int32_t target;    // 1 cleaned subject, 2 data, 3 fromName, 4 fromAddr
    int32_t matchKind; // 1 begins with, 2 begins with ignoring case, 3 contains, 4 contains ignoring case
    const char* text;
    int32_t bounceType;
};

namespace bouncetables
{
extern const PhraseTable BounceSubjectIndicators;
extern const PhraseTable GeneralBounceIndicators;
extern const PhraseTable AutoReplyBodyIndicators;
extern const PhraseTable AutoReplySubjectIndicators;
extern const PhraseTable ChallengeResponseIndicators;
extern const PhraseTable SenderBlockedIndicators;
extern const PhraseTable AbuseComplaintSubjectIndicators;
extern const PhraseTable SoftBounceIndicators;
extern const PhraseTable UnsubscribeSubjectIndicators;
extern const PhraseTable UnsubscribeBodyIndicators;
extern const PhraseTable VirusIndicators;
extern const PhraseTable ServiceUnavailableIndicators;
extern const PhraseTable TryLaterIndicators;
extern const PhraseTable NoSuchUserIndicators;
extern const PhraseTable TransientFailureIndicators;
extern const PhraseTable BounceFromAddrIndicators;
// Phrases of a delivery given up after retrying (a time-out, not a refusal).
extern const PhraseTable RetryExpiredIndicators;
extern const PhraseTable BounceAddressIndicators;
extern const std::span<const BounceRule> BounceRuleTable;
} // namespace bouncetables
