#pragma once

#include <QString>
#include <chrono>

// Blocking access to the desktop keyring through QtKeychain. QtKeychain's jobs are asynchronous and
// queued on one executor bound to the thread that first used it, so every job runs in one private
// worker thread and callers (any thread) wait for the answer with a time limit. A keyring that lets
// a call time out is left aside for a while instead of stalling every later call.
class KeyringClient
{
public:
    enum class Status
    {
        Ok,
        NotFound,
        Unavailable,
        Failed
    };

    struct Result
    {
        Status status = Status::Unavailable;
        QString text;  // the secret, for a successful read
        QString error; // why it failed, never containing a secret
    };

    static Result read(const QString& key);
    static Result write(const QString& key, const QString& secret);
    static Result remove(const QString& key);

    static constexpr std::chrono::seconds timeout{5};
    static constexpr std::chrono::seconds pauseAfterTimeout{60};
};
