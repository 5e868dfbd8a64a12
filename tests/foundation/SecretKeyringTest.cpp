// Run only inside the private session of tests/scripts/run-in-keyring-session.sh: these tests write
// to the session's keyring or claim its Secret Service name.
#include "SecretTestSupport.h"
#include "platform/secrets/KeyringClient.h"
#include "platform/secrets/SecretStore.h"

#include <QDBusConnection>
#include <QDBusVirtualObject>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QThread>
#include <atomic>
#include <gtest/gtest.h>
#include <thread>
#include <vector>

namespace
{
// The tests below skip unless this variable equals "1", so an ordinary test run never writes to
// the user's keyring or takes over the Secret Service name.
bool inPrivateSession()
{
    return qEnvironmentVariable("CORVANE_PRIVATE_BUS") == QLatin1String("1");
}

// Uses the Auto backend on the fixture's temporary configuration folder. SetUp only decides
// whether to skip.
class KeyringStore : public SecretStoreFixture
{
protected:
    KeyringStore()
        : SecretStoreFixture(SecretStore::Backend::Auto)
    {
    }

    void SetUp() override
    {
        if (!inPrivateSession()) {
            GTEST_SKIP() << "needs the private keyring session of run-in-keyring-session.sh";
        }
    }

    // The File backend shows whether the reference resolves from the file alone. A SecretError
    // becomes the marker "<not in file>" so tests can compare strings. The backend is then set to
    // Auto, not to whatever was set before the call.
    static QString fromFileOnly(const QString& reference)
    {
        SecretStore::setBackend(SecretStore::Backend::File);
        QString secret;
        try {
            secret = SecretStore::get(reference);
        } catch (const SecretError&) {
            secret = QStringLiteral("<not in file>");
        }
        SecretStore::setBackend(SecretStore::Backend::Auto);
        return secret;
    }
};

// Owns the Secret Service name and never answers, like a keyring stuck behind a prompt.
class SilentService : public QDBusVirtualObject
{
public:
    QString introspect(const QString&) const override
    {
        // An empty introspection describes no interfaces.
        return {};
    }

    bool handleMessage(const QDBusMessage&, const QDBusConnection&) override
    {
        // Returning true marks every call as handled without sending a reply, so each client call
        // waits for its own time limit.
        return true;
    }
};

// SetUp claims the Secret Service name and routes every object path under "/" to m_service. The
// registration fails if another owner already holds the name, and the ASSERT then stops the test.
class SilentKeyring : public SecretStoreFixture
{
protected:
    SilentKeyring()
        : SecretStoreFixture(SecretStore::Backend::Auto)
    {
    }

    void SetUp() override
    {
        if (!inPrivateSession()) {
            GTEST_SKIP() << "needs the private session of run-in-keyring-session.sh --no-keyring";
        }
        QDBusConnection bus = QDBusConnection::sessionBus();
        ASSERT_TRUE(bus.registerService(QStringLiteral("org.freedesktop.secrets")));
        ASSERT_TRUE(bus.registerVirtualObject(QStringLiteral("/"), &m_service, QDBusConnection::SubPath));
    }

    // m_service is a member, so it stays alive for as long as the fixture whose bus registration
    // points at it.
    SilentService m_service;
};
} // namespace

TEST_F(KeyringStore, AutoStoresInTheKeyringAndNothingInTheFile)
{
    // Under Auto, with a keyring answering, neither the store file nor the key file may appear. A
    // put with an existing reference keeps that reference, and a second remove does not throw.
    const QString reference = SecretStore::put(QStringLiteral("keyring-secret"));
    EXPECT_TRUE(SecretStore::isReference(reference));
    EXPECT_EQ(SecretStore::get(reference), QStringLiteral("keyring-secret"));
    EXPECT_FALSE(QFileInfo::exists(storePath()));
    EXPECT_FALSE(QFileInfo::exists(keyPath()));

    EXPECT_EQ(SecretStore::put(QStringLiteral("replaced"), reference), reference);
    EXPECT_EQ(SecretStore::get(reference), QStringLiteral("replaced"));

    SecretStore::remove(reference);
    EXPECT_THROW(SecretStore::get(reference), SecretError);
    EXPECT_NO_THROW(SecretStore::remove(reference));
}

TEST_F(KeyringStore, ResolvesFromBothPlaces)
{
    SecretStore::setBackend(SecretStore::Backend::File);
    const QString inFile = SecretStore::put(QStringLiteral("written while the keyring was away"));
    SecretStore::setBackend(SecretStore::Backend::Keyring);
    const QString inKeyring = SecretStore::put(QStringLiteral("written to the keyring"));
    // A secret put under the Keyring backend must not be readable from the file. Auto must then
    // resolve references from both places.
    EXPECT_EQ(fromFileOnly(inKeyring), QStringLiteral("<not in file>"));

    SecretStore::setBackend(SecretStore::Backend::Auto);
    EXPECT_EQ(SecretStore::get(inFile), QStringLiteral("written while the keyring was away"));
    EXPECT_EQ(SecretStore::get(inKeyring), QStringLiteral("written to the keyring"));
}

TEST_F(KeyringStore, ReplacingAFileCopyMovesItIntoTheKeyring)
{
    SecretStore::setBackend(SecretStore::Backend::File);
    const QString reference = SecretStore::put(QStringLiteral("old"));

    SecretStore::setBackend(SecretStore::Backend::Auto);
    // Replacing a value that lives only in the file, under Auto, must return the same reference
    // and remove the file copy.
    EXPECT_EQ(SecretStore::put(QStringLiteral("new"), reference), reference);
    EXPECT_EQ(fromFileOnly(reference), QStringLiteral("<not in file>")) << "a stale file copy would shadow the new one";
    EXPECT_EQ(SecretStore::get(reference), QStringLiteral("new"));
}

TEST_F(KeyringStore, WorksFromOtherThreadsWhileTheMainThreadWaits)
{
    // Each worker writes only its own slot of results and counts SecretErrors in an atomic.
    // Everything is checked after the joins.
    constexpr int threads = 4;
    std::vector<QString> results(threads);
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([t, &results, &failures] {
            try {
                const QString reference = SecretStore::put(QStringLiteral("thread-%1").arg(t));
                results[t] = SecretStore::get(reference);
                SecretStore::remove(reference);
            } catch (const SecretError&) {
                ++failures;
            }
        });
    }
    // The main thread does its own put and get while the workers run, so keyring calls from other
    // threads are made while the main thread is busy.
    const QString reference = SecretStore::put(QStringLiteral("main"));
    EXPECT_EQ(SecretStore::get(reference), QStringLiteral("main"));
    for (std::thread& worker : workers) {
        worker.join();
    }
    EXPECT_EQ(failures, 0);
    for (int t = 0; t < threads; ++t) {
        EXPECT_EQ(results[t], QStringLiteral("thread-%1").arg(t));
    }
}

TEST_F(SilentKeyring, AutoFallsBackToTheFileWithinTheTimeLimit)
{
    QElapsedTimer timer;
    timer.start();
    // The first put waits for the silent keyring until its time limit, then writes to the file.
    const QString first = SecretStore::put(QStringLiteral("first"));
    // Given up by its own time limit, well before D-Bus's 25 s.
    EXPECT_LT(timer.elapsed(), 20000) << "the keyring call must be given up after a few seconds";
    EXPECT_TRUE(QFileInfo::exists(storePath()));

    // Once it has failed to answer, the keyring is left aside instead of costing every call a wait.
    timer.restart();
    const QString second = SecretStore::put(QStringLiteral("second"));
    EXPECT_EQ(SecretStore::get(first), QStringLiteral("first"));
    EXPECT_EQ(SecretStore::get(second), QStringLiteral("second"));
    // A keyring-shaped reference that is in neither place must fail quickly too: the time check
    // below allows not even one more keyring wait.
    EXPECT_THROW(SecretStore::get(QStringLiteral("@kr:0123456789abcdef")), SecretError);
    EXPECT_LT(timer.elapsed(), std::chrono::milliseconds(KeyringClient::timeout).count()); // not one wait more
}
