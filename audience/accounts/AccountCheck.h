#pragma once

#include <QString>
#include <functional>

struct MailAccount;

// The account test: logs in to the incoming server (POP3, or IMAP for every other type), then sends
// a test message to the account's own address over SMTP and, for an IMAP account with a sent
// folder, stores a copy of it there. The SMTP part runs also when the incoming part failed. Each
// result reaches the user through report(), in order. Widget-free: runs in a worker thread; the
// callbacks are called in that thread.
class AccountCheck
{
public:
    enum class Step
    {
        Incoming,
        Smtp
    };

    struct Result
    {
        bool incomingGood = false;
        bool sent = false;
        // Stopped by cancelled(): nothing is known about the account.
        bool cancelled = false;
    };

    // A step begins.
    std::function<void(Step)> onStep;
    // A result for the user: the client's record of a failure, or that a side is correct.
    std::function<void(const QString& message)> report;
    // Asked while waiting on a server; once true the check stops at the next wait and reports nothing more.
    std::function<bool()> cancelled;

    Result run(const MailAccount& account) const;

private:
    bool isCancelled() const;
    void tell(const QString& message) const;
};
