// A list value is data: merged into a campaign, with or without PHP of its own, it never runs as
// PHP and reads to the recipient as it was written.
#include "audience/accounts/MailAccount.h"
#include "campaigns/CampaignMessage.h"
#include "campaigns/PhpStep.h"
#include "platform/db/RecordSet.h"
#include "platform/mail/MimePart.h"
#include "platform/mail/ReceivedEmail.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>

namespace
{
// Each case builds a one-recipient campaign whose HTML is html and whose plain text is Hola
// [[First]]. The recipient row holds first and second as the values of First and Second, and every
// %1 stands for a marker file in the test's own temporary folder. After BuildMessage runs the
// merge and the PHP step, the marker must not exist, since any PHP taken from a value would have
// created it. The parsed text/html and text/plain parts, trimmed, must equal sent and plain.
struct ValueCase
{
    const char* name;
    const char* html;  // the campaign's own text; %1 is the marker file's path
    const char* first; // the values of the fields First and Second
    const char* second;
    const char* sent;  // the HTML sent
    const char* plain; // the plain alternative sent, from "Hola [[First]]"
};

// Lets gtest show a case by its name in failure messages.
void PrintTo(const ValueCase& c, std::ostream* os)
{
    *os << c.name;
}

class PhpValueTest : public ::testing::TestWithParam<ValueCase>
{
protected:
    QString withMarker(const char* text) const
    {
        // Every %1 is replaced, in the campaign text, the values and the expected bodies alike.
        return QString::fromUtf8(text).replace(QStringLiteral("%1"), marker());
    }
    QString marker() const
    {
        return QDir(m_folder.path()).filePath(QStringLiteral("ran"));
    }

    // Created anew for each test, so one case's marker is never seen by another.
    QTemporaryDir m_folder;
};

TEST_P(PhpValueTest, ValueNeverRunsAndReadsAsWritten)
{
    const ValueCase& c = GetParam();
    CampaignMessage::Campaign campaign;
    campaign.subject = QStringLiteral("Hola");
    campaign.message = withMarker(c.html);
    campaign.messageTxt = QStringLiteral("Hola [[First]]");
    MailAccount account;
    account.email = QStringLiteral("tienda@example.org");
    CampaignMessage message(campaign, account);
    RecordSet row({{QStringLiteral("Email")}, {QStringLiteral("First")}, {QStringLiteral("Second")}},
                  {{QStringLiteral("ana@example.org"), withMarker(c.first), withMarker(c.second)}});
    // Puts the row's cursor on its only record before text and BuildMessage read it.
    row.first();
    PhpStep php;

    message.BuildMessage(row, row.text(QStringLiteral("Email")), php);

    EXPECT_FALSE(QFile::exists(marker()));
    // The message is serialised to MIME and parsed back, so the checks see the parts as they would
    // be sent.
    const ReceivedEmail sent = ReceivedEmail::parse(message.MailMessage().toMime());
    const MimePart* html = sent.root().findFirst("text/html");
    ASSERT_NE(html, nullptr);
    // Trimmed because the built bodies may end in line breaks, as PhpStep output ends in CRLF.
    EXPECT_EQ(QString::fromUtf8(html->body()).trimmed(), withMarker(c.sent));
    const MimePart* plain = sent.root().findFirst("text/plain");
    ASSERT_NE(plain, nullptr);
    EXPECT_EQ(QString::fromUtf8(plain->body()).trimmed(), withMarker(c.plain));
}

// Only First is merged into the plain text, so tagSplitOverTwoValues leaves just Hola a <. In
// valueEndsTheCampaignsOpenBracket the < belongs to the HTML alone, so the plain text begins Hola
// ?php. The lambda names each instance after its case.
INSTANTIATE_TEST_SUITE_P(
    Cases,
    PhpValueTest,
    ::testing::Values(
        ValueCase{"campaignWithoutPhp",
                  "<p>[[First]]</p>",
                  "<?php file_put_contents('%1', 'ran'); ?>",
                  "",
                  "<p><?php file_put_contents('%1', 'ran'); ?></p>",
                  "Hola <?php file_put_contents('%1', 'ran'); ?>"},
        ValueCase{"valueInAPhpCampaign",
                  "<p><?php echo 'Hola'; ?> [[First]]</p>",
                  "<?php file_put_contents('%1', 'ran'); ?>",
                  "",
                  "<p>Hola <?php file_put_contents('%1', 'ran'); ?></p>",
                  "Hola <?php file_put_contents('%1', 'ran'); ?>"},
        ValueCase{"shortEchoTag",
                  "<p><?php echo 'Hola'; ?> [[First]]</p>",
                  "<?= file_put_contents('%1', 'ran') ?> ñ",
                  "",
                  "<p>Hola <?= file_put_contents('%1', 'ran') ?> ñ</p>",
                  "Hola <?= file_put_contents('%1', 'ran') ?> ñ"},
        ValueCase{"tagSplitOverTwoValues",
                  "<p><?php echo 'Hola'; ?> [[First]][[Second]]</p>",
                  "a <",
                  "?php file_put_contents('%1', 'ran'); ?>",
                  "<p>Hola a <?php file_put_contents('%1', 'ran'); ?></p>",
                  "Hola a <"},
        ValueCase{"valueEndsTheCampaignsOpenBracket",
                  "<p><?php echo 'Hola'; ?> <[[First]]</p>",
                  "?php file_put_contents('%1', 'ran'); ?>",
                  "",
                  "<p>Hola <?php file_put_contents('%1', 'ran'); ?></p>",
                  "Hola ?php file_put_contents('%1', 'ran'); ?>"},
        // A value holding a later field's token is merged again; the tag it makes stays inert.
        ValueCase{"tagMadeByASecondMerge",
                  "<p><?php echo 'Hola'; ?> [[First]]</p>",
                  "<[[Second]]",
                  "?php file_put_contents('%1', 'ran'); ?>",
                  "<p>Hola <?php file_put_contents('%1', 'ran'); ?></p>",
                  "Hola <?php file_put_contents('%1', 'ran'); ?>"}),
    [](const auto& info) { return std::string(info.param.name); });
} // namespace
