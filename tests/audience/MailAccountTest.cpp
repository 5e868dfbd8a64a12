/*
 * Checks how MailAccount::fromRecord turns one ACCOUNTS row into SMTP and incoming server
 * settings. The cases cover the exact SMTPUseSSL text choosing the security, passwords stored as
 * secret-store references and resolved, and SMTP login kept only with SMTPAut. They also cover the
 * account type choosing IMAP or POP3, defaults on an almost empty row, and the error when a
 * reference no longer resolves. Rows come from accountRow; tests that store secrets run on
 * SecretStoreFixture.
 */
#include "audience/accounts/MailAccount.h"

#include "platform/db/RecordSet.h"
#include "platform/secrets/SecretError.h"
#include "platform/secrets/SecretStore.h"
#include "tests/common/CaseName.h"
#include "tests/foundation/SecretTestSupport.h"

#include <gtest/gtest.h>

namespace
{

// A one-row set over the ACCOUNTS columns the unit reads.
RecordSet accountRow(const QVariantMap& values)
{
    // Each map entry gives one field, typed after its value's metatype, and one value of the
    // single row; both loops walk the same sorted keys, so fields and values stay aligned.
    QList<FieldDef> fields;
    QVariantList row;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        fields.append(FieldDef{it.key(), static_cast<QMetaType::Type>(it.value().typeId()), 0});
        row.append(it.value());
    }
    RecordSet set(fields, {row});
    // Positioned on its one row so fromRecord reads values at once.
    set.first();
    return set;
}

struct SecurityCase
{
    const char* smtpUseSsl;
    MailServerSettings::Security expected;
};

class SmtpSecurityTest : public ::testing::TestWithParam<SecurityCase>
{
};

// Only the exact texts "SSL" and "TLS" pick a TLS mode; lowercase "ssl" and an empty text both
// fall back to Plain.
TEST_P(SmtpSecurityTest, ExactValueChoosesTheSecurity)
{
    const MailAccount a = MailAccount::fromRecord(
        accountRow({{QStringLiteral("SMTPUseSSL"), QString::fromLatin1(GetParam().smtpUseSsl)}}));
    EXPECT_EQ(a.smtpSettings().security, GetParam().expected);
}

INSTANTIATE_TEST_SUITE_P(Values,
                         SmtpSecurityTest,
                         ::testing::Values(SecurityCase{"SSL", MailServerSettings::Security::ImplicitTls},
                                           SecurityCase{"TLS", MailServerSettings::Security::StartTls},
                                           SecurityCase{"ssl", MailServerSettings::Security::Plain},
                                           SecurityCase{"", MailServerSettings::Security::Plain}),
                         caseNamesBy<&SecurityCase::smtpUseSsl>());

class MailAccountTest : public SecretStoreFixture
{
};

TEST_F(MailAccountTest, PasswordsAreResolvedAndLoginOnlyWithSmtpAuth)
{
    // The row holds only the two references; the passwords must come back resolved.
    const QString smtpRef = SecretStore::put(QStringLiteral("smtp-secret"));
    const QString popRef = SecretStore::put(QStringLiteral("pop-secret"));
    RecordSet row = accountRow({{QStringLiteral("ID_ACCOUNTS"), 7},
                                {QStringLiteral("AccountName"), QStringLiteral("Ventas")},
                                {QStringLiteral("AccountType"), QStringLiteral("IMAP")},
                                {QStringLiteral("SMTPServer"), QStringLiteral("127.0.0.1")},
                                {QStringLiteral("SMTPPort"), 2525},
                                {QStringLiteral("SMTPAut"), true},
                                {QStringLiteral("SMTPUserName"), QStringLiteral("u")},
                                {QStringLiteral("SMTPPassword"), smtpRef},
                                {QStringLiteral("POP3Server"), QStringLiteral("127.0.0.1")},
                                {QStringLiteral("POP3Port"), 993},
                                {QStringLiteral("POP3UseSSL"), true},
                                {QStringLiteral("POP3UserName"), QStringLiteral("in")},
                                {QStringLiteral("POP3Password"), popRef}});
    MailAccount a = MailAccount::fromRecord(row);
    EXPECT_TRUE(a.readsOverImap());
    EXPECT_EQ(a.smtpSettings().password, QStringLiteral("smtp-secret"));
    EXPECT_EQ(a.smtpSettings().user, QStringLiteral("u"));
    EXPECT_EQ(a.smtpSettings().port, 2525);
    EXPECT_EQ(a.incomingSettings().password, QStringLiteral("pop-secret"));
    // POP3UseSSL true gives implicit TLS for the incoming server, here on port 993.
    EXPECT_EQ(a.incomingSettings().security, MailServerSettings::Security::ImplicitTls);

    // Turning SMTPAut off in the same row empties user and password, though both columns still
    // hold values.
    row.edit();
    row.setValue(QStringLiteral("SMTPAut"), false);
    row.post();
    a = MailAccount::fromRecord(row);
    EXPECT_TRUE(a.smtpSettings().user.isEmpty());
    EXPECT_TRUE(a.smtpSettings().password.isEmpty());
}

TEST_F(MailAccountTest, OnlyPop3ReadsOverPop3AndEmptyRowKeepsDefaults)
{
    EXPECT_FALSE(
        MailAccount::fromRecord(accountRow({{QStringLiteral("AccountType"), QStringLiteral("POP3")}})).readsOverImap());
    // Any type other than POP3, Exchange included, reads over IMAP.
    EXPECT_TRUE(
        MailAccount::fromRecord(accountRow({{QStringLiteral("AccountType"), QStringLiteral("Microsoft Exchange")}}))
            .readsOverImap());
    // A row with only an Email column keeps the default ports 25 and 110.
    const MailAccount empty = MailAccount::fromRecord(accountRow({{QStringLiteral("Email"), QString()}}));
    EXPECT_EQ(empty.smtpPort, 25);
    EXPECT_EQ(empty.incomingPort, 110);
}

TEST_F(MailAccountTest, UnresolvableReferenceNamesTheAccountButNotTheSecret)
{
    const QString ref = SecretStore::put(QStringLiteral("gone-secret"));
    // Removing the stored secret leaves a reference that no longer resolves.
    SecretStore::remove(ref);
    try {
        MailAccount::fromRecord(accountRow(
            {{QStringLiteral("AccountName"), QStringLiteral("Boletín")}, {QStringLiteral("SMTPPassword"), ref}}));
        FAIL() << "expected SecretError";
    } catch (const SecretError& e) {
        // The error names the account, Boletín, but never the secret's text.
        EXPECT_TRUE(e.message().contains(QStringLiteral("Boletín")));
        EXPECT_FALSE(e.message().contains(QStringLiteral("gone-secret")));
    }
}

} // namespace
