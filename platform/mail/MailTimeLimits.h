#pragma once

#include <chrono>
#include <functional>

// Bounds on reading a mailbox beyond the silence timeout: a server that sends a line now and then
// is never silent for long, yet may keep a transfer going for ever. The defaults bound nothing.
struct MailTimeLimits
{
    using Clock = std::chrono::steady_clock;

    // Longest time one transfer (one message, one listing) may take; 0: no bound.
    int transferSeconds = 0;
    // No further message is started after this point; the one under way ends by itself.
    Clock::time_point readUntil = Clock::time_point::max();
    // Asked while transfers run. Once it answers true, the transfer under way and those after it
    // (the QUIT or EXPUNGE that closes a session) get StopGraceSeconds more, then end.
    std::function<bool()> stopRequested;

    static constexpr int StopGraceSeconds = 2;

    // True when no further message should be started.
    bool readingOver() const
    {
        return Clock::now() >= readUntil || (stopRequested && stopRequested());
    }
};
