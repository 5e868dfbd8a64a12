// Storing a password after the key of the password file was lost asks the user; the answer
// decides whether the unreadable file is set aside.
#include "app/SecretKeyLossPrompt.h"

#include "platform/secrets/SecretStore.h"
#include "platform/ui/MessageDialog.h"
#include "tests/foundation/SecretTestSupport.h"

#include <QDir>
#include <QFile>

namespace
{
class SecretKeyLossPrompt : public SecretStoreFixture, public ::testing::WithParamInterface<bool>
{
protected:
    void SetUp() override
    {
        installSecretKeyLossPrompt();
        // Stands in for the dialog: it records each request and answers Yes or No from the test
        // parameter.
        MessageDialog::setTestHook([this](const MessageDialog::Request& request) {
            asked << request;
            return GetParam() ? int(mrYes) : int(mrNo);
        });
    }
    void TearDown() override
    {
        MessageDialog::setTestHook(nullptr);
        // Clears the handler that installSecretKeyLossPrompt set, so later tests store secrets
        // without being asked.
        SecretStore::setKeyLossHandler({});
    }

    QList<MessageDialog::Request> asked;
};

TEST_P(SecretKeyLossPrompt, TheAnswerDecidesWhetherTheFileIsSetAside)
{
    SecretStore::put(QStringLiteral("antigua"));
    // Losing the key leaves the store file, written with the first secret, unreadable, so the next
    // put must ask.
    ASSERT_TRUE(QFile::remove(keyPath()));
    const bool accepted = GetParam();

    QString reference;
    // After a No the put may end in SecretError, and the reference then stays empty.
    try {
        reference = SecretStore::put(QStringLiteral("nueva"));
    } catch (const SecretError&) {
    }

    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.first().buttons, ButtonYes | ButtonNo);
    EXPECT_TRUE(asked.first().text.contains(QDir::toNativeSeparators(storePath()))) << asked.first().text.toStdString();
    EXPECT_TRUE(asked.first().text.contains(QStringLiteral("¿Desea apartar"))) << asked.first().text.toStdString();
    // Only a Yes sets the unreadable file aside under this name pattern, and only then does the
    // new secret read back.
    const QStringList aside = QDir(configDir()).entryList({QStringLiteral("secrets.bin.unreadable-*")});
    EXPECT_EQ(aside.size(), accepted ? 1 : 0);
    EXPECT_EQ(reference.isEmpty(), !accepted);
    if (accepted) {
        EXPECT_EQ(SecretStore::get(reference), QStringLiteral("nueva"));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, SecretKeyLossPrompt, ::testing::Values(true, false), [](const auto& info) {
    return std::string(info.param ? "Yes" : "No");
});
} // namespace
