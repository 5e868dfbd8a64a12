/*
 * Exercises SecretStore on its file backend, which is the default backend of SecretStoreFixture,
 * and adds cases for the reference format and for a session with no bus. Each test gets a fresh
 * configuration folder. Tests read or damage the key file and the store file through the fixture's
 * paths, then check that the error carries a usable message and that a failed write leaves the
 * stored bytes unchanged. The LostKey tests install a global key-loss handler and check when it is
 * asked and what each answer does. Thread tests check that concurrent callers do not lose entries.
 */
#include "platform/secrets/SecretStore.h"

#include "SecretTestSupport.h"
#include "platform/secrets/KeyringClient.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <atomic>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace
{
// Returns the permission bits of path, including setuid, setgid and sticky, but not the file-type
// bits. For example, a regular file with st_mode 0100600 gives 0600. If stat fails it returns 0,
// so a missing file fails a comparison with 0600 instead of crashing the test.
mode_t modeOf(const QString& path)
{
    struct stat info
    {
    };
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) {
        return 0;
    }
    return info.st_mode & 07777;
}

// The message of the SecretError that call throws; fails the test if it throws nothing.
template <typename Call> QString secretErrorOf(Call call)
{
    // Only SecretError is caught here. Any other exception goes up to gtest and fails the test.
    try {
        call();
    } catch (const SecretError& error) {
        return error.message();
    }
    // This line is reached only when call returned normally. The empty result also makes every
    // caller's isEmpty check fail.
    ADD_FAILURE() << "no SecretError";
    return {};
}

// FileStore adds nothing to the fixture; it runs on the fixture's default File backend.
class FileStore : public SecretStoreFixture
{
};

// name becomes the suffix of the test name through caseName, so it must be a valid gtest name made
// of letters, digits and underscores.
struct SecretCase
{
    const char* name;
    QString secret;
};

class FileStoreRoundTrip : public SecretStoreFixture, public ::testing::WithParamInterface<SecretCase>
{
};

template <typename Case> std::string caseName(const ::testing::TestParamInfo<Case>& info)
{
    return info.param.name;
}
} // namespace

// A reference is at most 20 characters: "@kr:" plus 16 hex digits. The checks after the round trip
// look through the raw store bytes for the secret in UTF-8 and in UTF-16, so a secret written in
// either plain encoding fails the test.
TEST_P(FileStoreRoundTrip, KeepsOnlyAShortReferenceAndGivesTheSecretBack)
{
    const QString secret = GetParam().secret;
    const QString reference = SecretStore::put(secret);
    EXPECT_TRUE(SecretStore::isReference(reference));
    EXPECT_LE(reference.size(), 20);
    EXPECT_EQ(SecretStore::get(reference), secret);

    const QByteArray stored = storeBytes();
    ASSERT_FALSE(stored.isEmpty());
    EXPECT_FALSE(stored.contains(secret.toUtf8()));
    // These are the secret's QString code units as they sit in memory, two bytes each; "secret"
    // gives 12 bytes.
    EXPECT_FALSE(stored.contains(QByteArray(reinterpret_cast<const char*>(secret.utf16()), secret.size() * 2)));
}

// The cases cover non-ASCII text, JSON escape characters, a 300-character value and leading or
// trailing spaces, which must come back untrimmed because the comparison is exact.
INSTANTIATE_TEST_SUITE_P(Secrets,
                         FileStoreRoundTrip,
                         ::testing::Values(SecretCase{"Ascii", QStringLiteral("secret")},
                                           SecretCase{"NonAscii", QStringLiteral("contraseña-€-ñ-日本")},
                                           SecretCase{"JsonSpecials",
                                                      QStringLiteral("quote\"back\\slash\nnew line\t{}:,")},
                                           SecretCase{"Long", QString(300, QLatin1Char('x'))},
                                           SecretCase{"SurroundingSpaces", QStringLiteral("  padded secret  ")}),
                         caseName<SecretCase>);

// CORVANE_DATA and the working directory both point at dataDir. If the store wrote anything next
// to the data or into the working directory, dataDir would not be empty. The key must be exactly
// 32 bytes. The key and the store must be 0600 and their folder 0700.
TEST_F(FileStore, KeyIsPrivateAndLivesInTheConfigurationFolderOnly)
{
    QTemporaryDir dataDir;
    EnvOverride data("CORVANE_DATA", QFile::encodeName(dataDir.path()));
    const QString previousCwd = QDir::currentPath();
    QDir::setCurrent(dataDir.path());

    SecretStore::put(QStringLiteral("secret"));

    // The working directory is restored before dataDir is deleted at the end of the test, so later
    // tests do not run inside a removed folder.
    QDir::setCurrent(previousCwd);
    EXPECT_EQ(modeOf(keyPath()), 0600u);
    EXPECT_EQ(modeOf(storePath()), 0600u);
    EXPECT_EQ(modeOf(configDir()), 0700u);
    EXPECT_EQ(QFileInfo(keyPath()).size(), 32);
    EXPECT_TRUE(QDir(dataDir.path()).isEmpty(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden));
}

// Writing the same secret again under the same reference must change the stored bytes. Identical
// bytes would mean the encryption input, nonce included, was reused.
TEST_F(FileStore, EveryWriteUsesAFreshNonce)
{
    const QString reference = SecretStore::put(QStringLiteral("secret"));
    const QByteArray first = storeBytes();
    EXPECT_EQ(SecretStore::put(QStringLiteral("secret"), reference), reference);
    EXPECT_NE(storeBytes(), first);
    EXPECT_EQ(SecretStore::get(reference), QStringLiteral("secret"));
}

TEST_F(FileStore, ReplacesInPlaceThroughTheExistingReference)
{
    const QString account = SecretStore::put(QStringLiteral("old"));
    const QString list = SecretStore::put(QStringLiteral("list"));
    EXPECT_NE(account, list);

    // Putting a new value with an existing reference returns that same reference and changes only
    // that entry; list keeps its value.
    EXPECT_EQ(SecretStore::put(QStringLiteral("new"), account), account);
    EXPECT_EQ(SecretStore::get(account), QStringLiteral("new"));
    EXPECT_EQ(SecretStore::get(list), QStringLiteral("list"));

    // A plain password from before the store is replaced by a new reference.
    const QString migrated = SecretStore::put(QStringLiteral("pw"), QStringLiteral("plainpw"));
    EXPECT_TRUE(SecretStore::isReference(migrated));
    EXPECT_EQ(SecretStore::get(migrated), QStringLiteral("pw"));
}

// An empty value or a non-reference value goes through put, get and remove unchanged. An empty put
// must not create the configuration folder at all.
TEST_F(FileStore, EmptyAndPlainValuesPassThrough)
{
    EXPECT_EQ(SecretStore::put(QString()), QString());
    EXPECT_FALSE(QFileInfo::exists(configDir())) << "an empty secret stores nothing";
    EXPECT_EQ(SecretStore::get(QString()), QString());
    EXPECT_EQ(SecretStore::get(QStringLiteral("plainpw")), QStringLiteral("plainpw"));
    EXPECT_NO_THROW(SecretStore::remove(QString()));
    EXPECT_NO_THROW(SecretStore::remove(QStringLiteral("plainpw")));
}

// Both removing a reference and putting an empty value under it make a later get fail. Other
// entries survive, and removing a reference again does not throw.
TEST_F(FileStore, ForgetsRemovedAndBlankedSecrets)
{
    const QString removed = SecretStore::put(QStringLiteral("a"));
    const QString blanked = SecretStore::put(QStringLiteral("b"));
    const QString kept = SecretStore::put(QStringLiteral("c"));

    SecretStore::remove(removed);
    // An empty value returns an empty string instead of the old reference, so the caller stores
    // nothing in its place.
    EXPECT_EQ(SecretStore::put(QString(), blanked), QString());

    EXPECT_FALSE(secretErrorOf([&] { SecretStore::get(removed); }).isEmpty());
    EXPECT_FALSE(secretErrorOf([&] { SecretStore::get(blanked); }).isEmpty());
    EXPECT_EQ(SecretStore::get(kept), QStringLiteral("c"));
    EXPECT_NO_THROW(SecretStore::remove(removed));
}

// A well-formed reference that was never stored is an error both before the store file exists and
// after another secret has created it.
TEST_F(FileStore, UnknownReferenceIsAnError)
{
    const QString unknown = QStringLiteral("@kr:0123456789abcdef");
    EXPECT_FALSE(secretErrorOf([&] { SecretStore::get(unknown); }).isEmpty());
    SecretStore::put(QStringLiteral("other"));
    EXPECT_FALSE(secretErrorOf([&] { SecretStore::get(unknown); }).isEmpty());
}

TEST_F(FileStore, DamagedStoreIsAnErrorAndIsNotOverwritten)
{
    const QString reference = SecretStore::put(QStringLiteral("tampered-secret"));
    QByteArray bytes = storeBytes();
    // This flips the lowest bit of the third-last byte of the store file. The get must then fail
    // with a message that names the store path but not the secret. A later put must also fail and
    // leave the damaged bytes as they were.
    bytes[bytes.size() - 3] = static_cast<char>(bytes[bytes.size() - 3] ^ 0x01);
    {
        QFile file(storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }

    const QString message = secretErrorOf([&] { SecretStore::get(reference); });
    EXPECT_TRUE(message.contains(storePath())) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("tampered-secret")));
    EXPECT_FALSE(secretErrorOf([&] { SecretStore::put(QStringLiteral("another")); }).isEmpty());
    EXPECT_EQ(storeBytes(), bytes) << "a failed write must leave the store as it was";
}

// Cutting the store down to its first 10 bytes must give a SecretError, not an empty or partial
// result.
TEST_F(FileStore, TruncatedStoreIsAnError)
{
    const QString reference = SecretStore::put(QStringLiteral("secret"));
    QFile file(storePath());
    ASSERT_TRUE(file.open(QIODevice::ReadWrite));
    file.resize(10);
    file.close();
    EXPECT_FALSE(secretErrorOf([&] { SecretStore::get(reference); }).isEmpty());
}

TEST_F(FileStore, RefusesAKeyOthersCanRead)
{
    const QString reference = SecretStore::put(QStringLiteral("secret"));
    // A key readable by group and others (0644) is refused by both get and put. The error names
    // the key path and the command "chmod 600". Once the mode is back to 0600 the same reference
    // reads again, which shows the refusal changed nothing on disk.
    ASSERT_EQ(::chmod(QFile::encodeName(keyPath()).constData(), 0644), 0);

    const QString message = secretErrorOf([&] { SecretStore::get(reference); });
    EXPECT_TRUE(message.contains(keyPath())) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("chmod 600")));
    EXPECT_FALSE(secretErrorOf([&] { SecretStore::put(QStringLiteral("other")); }).isEmpty());

    ASSERT_EQ(::chmod(QFile::encodeName(keyPath()).constData(), 0600), 0);
    EXPECT_EQ(SecretStore::get(reference), QStringLiteral("secret"));
}

// With the key file deleted, get names the key path. put must not create a replacement key: its
// message names both files and contains the phrases "copia de la clave" and "aparte". The store
// bytes stay as they were.
TEST_F(FileStore, LostKeyIsAnErrorAndNoNewKeyReplacesIt)
{
    const QString reference = SecretStore::put(QStringLiteral("secret"));
    const QByteArray before = storeBytes();
    ASSERT_TRUE(QFile::remove(keyPath()));

    EXPECT_TRUE(secretErrorOf([&] { SecretStore::get(reference); }).contains(keyPath()));
    // The message says what is lost and what the user can do about it.
    const QString message = secretErrorOf([&] { SecretStore::put(QStringLiteral("other")); });
    EXPECT_TRUE(message.contains(keyPath())) << message.toStdString();
    EXPECT_TRUE(message.contains(storePath())) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("copia de la clave"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("aparte"))) << message.toStdString();
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
    EXPECT_EQ(storeBytes(), before);
}

// With the key lost, storing a password asks the handler: No changes nothing, Yes sets the
// unreadable file aside (kept) and stores the password in a new one.
class LostKey : public FileStore
{
protected:
    // The key-loss handler is global state, and the lambdas installed by these tests capture
    // locals of the finished test. Clearing it here keeps it from reaching later tests.
    void TearDown() override
    {
        SecretStore::setKeyLossHandler({});
    }

    // Lists only the set-aside copies of the store, the files matching "secrets.bin.unreadable-*"
    // in the configuration folder.
    QStringList setAside() const
    {
        return QDir(configDir()).entryList({QStringLiteral("secrets.bin.unreadable-*")}, QDir::Files);
    }
};

TEST_F(LostKey, DeclinedWayOutChangesNothing)
{
    SecretStore::put(QStringLiteral("secret"));
    const QByteArray before = storeBytes();
    ASSERT_TRUE(QFile::remove(keyPath()));
    QStringList asked;
    // The handler records each message and declines. The put must then fail, the handler must have
    // been asked exactly once with a message naming the store path, and no file may be set aside.
    SecretStore::setKeyLossHandler([&](const QString& message) {
        asked << message;
        return false;
    });

    EXPECT_FALSE(secretErrorOf([&] { SecretStore::put(QStringLiteral("other")); }).isEmpty());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_TRUE(asked.first().contains(storePath())) << asked.first().toStdString();
    EXPECT_EQ(storeBytes(), before);
    EXPECT_TRUE(setAside().isEmpty());
    EXPECT_FALSE(QFileInfo::exists(keyPath()));
}

TEST_F(LostKey, AcceptedWayOutKeepsTheOldFileAsideAndStoresInANewOne)
{
    const QString old = SecretStore::put(QStringLiteral("secret"));
    const QByteArray before = storeBytes();
    ASSERT_TRUE(QFile::remove(keyPath()));
    // Accepting means the store file is renamed aside with its exact old bytes. The new secret
    // goes into a fresh store, and references from the old file stop resolving.
    SecretStore::setKeyLossHandler([](const QString&) { return true; });

    const QString reference = SecretStore::put(QStringLiteral("other"));

    EXPECT_EQ(SecretStore::get(reference), QStringLiteral("other"));
    const QStringList aside = setAside();
    ASSERT_EQ(aside.size(), 1);
    QFile kept(QDir(configDir()).filePath(aside.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), before);
    // The passwords of the old file are gone until the user types them again.
    EXPECT_FALSE(secretErrorOf([&] { SecretStore::get(old); }).isEmpty());
}

// The key is present and only the store is damaged, so this is not a lost key. The handler returns
// true whenever it is called, so if it were consulted the test would see a set-aside; asked must
// stay 0 and the bytes must stay as they were.
TEST_F(LostKey, OtherFailuresAreNotOfferedTheWayOut)
{
    SecretStore::put(QStringLiteral("secret"));
    QByteArray bytes = storeBytes();
    bytes[bytes.size() - 3] = static_cast<char>(bytes[bytes.size() - 3] ^ 0x01);
    {
        QFile file(storePath());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    int asked = 0;
    SecretStore::setKeyLossHandler([&](const QString&) { return ++asked > 0; });

    EXPECT_FALSE(secretErrorOf([&] { SecretStore::put(QStringLiteral("other")); }).isEmpty());
    EXPECT_EQ(asked, 0);
    EXPECT_EQ(storeBytes(), bytes);
}

// 4 threads each put 15 secrets, 60 in all, into the same store. A write that replaced the file
// without another thread's entry would show up as a failed or wrong get afterwards. Each thread
// appends only to its own vector, so the vectors need no lock.
TEST_F(FileStore, ConcurrentWritersLoseNothing)
{
    constexpr int threads = 4;
    constexpr int perThread = 15;
    std::vector<std::vector<QString>> references(threads);
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &references, &failures] {
            try {
                for (int i = 0; i < perThread; ++i) {
                    references[t].push_back(SecretStore::put(QStringLiteral("pw-%1-%2").arg(t).arg(i)));
                }
            } catch (const SecretError&) {
                ++failures;
            }
        });
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    // ASSERT stops the test here because the loops below index every vector up to perThread.
    ASSERT_EQ(failures, 0);
    for (int t = 0; t < threads; ++t) {
        ASSERT_EQ(static_cast<int>(references[t].size()), perThread);
        for (int i = 0; i < perThread; ++i) {
            EXPECT_EQ(SecretStore::get(references[t][i]), QStringLiteral("pw-%1-%2").arg(t).arg(i));
        }
    }
}

struct ReferenceCase
{
    const char* name;
    const char* value;
    bool isReference;
};

class ReferenceShape : public ::testing::TestWithParam<ReferenceCase>
{
};

// Only "@kr:" followed by exactly 16 lowercase hex digits, as the whole string, counts as a
// reference. Uppercase, 15 or 17 digits, a non-hex digit, a leading character and a trailing
// newline are all rejected.
TEST_P(ReferenceShape, RecognisesOnlyStoreReferences)
{
    EXPECT_EQ(SecretStore::isReference(QString::fromUtf8(GetParam().value)), GetParam().isReference)
        << GetParam().value;
}

INSTANTIATE_TEST_SUITE_P(Values,
                         ReferenceShape,
                         ::testing::Values(ReferenceCase{"Reference", "@kr:0123456789abcdef", true},
                                           ReferenceCase{"Empty", "", false},
                                           ReferenceCase{"Plain", "secret", false},
                                           ReferenceCase{"PrefixOnly", "@kr:", false},
                                           ReferenceCase{"TooShort", "@kr:0123456789abcde", false},
                                           ReferenceCase{"TooLong", "@kr:0123456789abcdef0", false},
                                           ReferenceCase{"UpperCase", "@kr:0123456789ABCDEF", false},
                                           ReferenceCase{"NotHex", "@kr:0123456789abcdeg", false},
                                           ReferenceCase{"Embedded", "x@kr:0123456789abcdef", false},
                                           ReferenceCase{"TrailingNewline", "@kr:0123456789abcdef\n", false}),
                         caseName<ReferenceCase>);

// Without any session bus the keyring is not even tried: Auto writes to the file at once.
class NoKeyring : public SecretStoreFixture
{
protected:
    // Giving DBUS_SESSION_BUS_ADDRESS an empty value unsets it through EnvOverride.
    // XDG_RUNTIME_DIR points at the fixture's temporary folder. m_temp belongs to the base class,
    // so it already exists when m_runtime reads its path.
    NoKeyring()
        : SecretStoreFixture(SecretStore::Backend::Auto)
        , m_bus("DBUS_SESSION_BUS_ADDRESS", {})
        , m_runtime("XDG_RUNTIME_DIR", QFile::encodeName(m_temp.path()))
    {
    }

    EnvOverride m_bus;
    EnvOverride m_runtime;
};

// put, get and remove together must finish in less than one KeyringClient::timeout, which shows
// that no call waited for a bus. The secret must end up in the store file.
TEST_F(NoKeyring, AutoFallsBackToTheFileWithoutWaiting)
{
    QElapsedTimer timer;
    timer.start();
    const QString reference = SecretStore::put(QStringLiteral("secret"));
    EXPECT_EQ(SecretStore::get(reference), QStringLiteral("secret"));
    SecretStore::remove(reference);
    EXPECT_LT(timer.elapsed(), std::chrono::milliseconds(KeyringClient::timeout).count()); // no keyring wait
    EXPECT_TRUE(QFileInfo::exists(storePath()));
}

// With the Keyring backend forced and no bus, put and get both throw, and put writes nothing to
// the file.
TEST_F(NoKeyring, ForcedKeyringFailsClearly)
{
    SecretStore::setBackend(SecretStore::Backend::Keyring);
    EXPECT_FALSE(secretErrorOf([] { SecretStore::put(QStringLiteral("secret")); }).isEmpty());
    EXPECT_FALSE(QFileInfo::exists(storePath()));
    EXPECT_FALSE(secretErrorOf([] { SecretStore::get(QStringLiteral("@kr:0123456789abcdef")); }).isEmpty());
}
