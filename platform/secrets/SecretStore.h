#pragma once

#include "platform/secrets/SecretError.h"

#include <QString>
#include <functional>

// Passwords of accounts and list sources. The database column keeps only a short reference
// ("@kr:" + 16 hex digits); the secret lives in the desktop keyring (Secret Service) or, where no
// keyring answers, in a file encrypted with libsodium under a key kept in the user's configuration
// folder ($XDG_CONFIG_HOME/Corvane), never in the data folder.
// Every call is synchronous and may be made from any thread; a keyring that does not answer
// within a few seconds is left aside and the file is used.
class SecretStore
{
public:
    // Stores the secret and returns the reference to keep in the column (at most 20 characters).
    // Passing the reference the column already holds replaces that secret in place. An empty
    // secret stores nothing, forgets the secret of existingReference, and returns "".
    static QString put(const QString& secret, const QString& existingReference = {});
    // The secret a reference stands for; "" for "". A value that is not a reference is returned as
    // it is (columns written before the store existed). Throws SecretError when it cannot be resolved.
    static QString get(const QString& reference);
    // Forgets the secret of a reference; does nothing for "" or a value that is not a reference.
    static void remove(const QString& reference);
    static bool isReference(const QString& columnValue);

    // Where secrets go: the keyring when it answers, else the encrypted file. Auto reads from both
    // places; a forced backend reads and writes only there.
    enum class Backend
    {
        Auto,
        Keyring,
        File
    };
    static void setBackend(Backend);

    // Asked, with the error's message, when put() finds the password file unreadable because its
    // key file is lost: true sets that file aside (kept under another name) and stores the secret
    // in a new one. Without a handler, or on false, put() throws. Called in put()'s thread.
    using KeyLossHandler = std::function<bool(const QString& message)>;
    static void setKeyLossHandler(KeyLossHandler handler);
};
