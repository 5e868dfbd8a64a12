#pragma once

#include <QString>
#include <optional>

// The store used where no keyring answers: one file, secrets.bin, holding every secret encrypted
// with libsodium's secretbox (a fresh random nonce at each write) under a random key kept in
// secrets.key, created 0600. Both lie in the user's configuration folder ($XDG_CONFIG_HOME/Corvane).
// Safe from any thread; writers also take a lock file so two running programs lose nothing.
class SecretFile
{
public:
    static QString directory();
    static QString keyPath();
    static QString storePath();

    // The secret stored under id, or nothing when there is none. Throws SecretError when the store
    // exists but cannot be read (a key file others can read, a damaged or foreign file).
    static std::optional<QString> read(const QString& id);
    // Stores or replaces the secret under id, creating the key on first use.
    static void write(const QString& id, const QString& secret);
    // Forgets id; true when it was there.
    static bool remove(const QString& id);
    // Renames a password file that cannot be read (its key is lost) out of the way, so that a new
    // one can be started; the file is kept, should the key turn up. Returns its new name.
    static QString setAsideStore();
};
