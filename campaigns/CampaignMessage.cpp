/*
 * Builds the e-mail for a campaign. The constructor sets headers, attachments and inline images
 * once, and decides whether the PHP step applies. The same Email object is then reused:
 * BuildMessage and BuildTestMessage overwrite the bodies and subject and clear the To, Cc and Bcc
 * lists before adding addresses, so nothing from the previous recipient carries over. Row reading
 * goes through helpers that tolerate missing columns.
 */
#include "campaigns/CampaignMessage.h"

#include "audience/accounts/MailAccount.h"
#include "campaigns/LocalImages.h"
#include "campaigns/PhpStep.h"
#include "platform/db/RecordSet.h"
#include "platform/text/TextTable.h"

namespace
{
// These helpers give "", 0 or false when the row lacks the column, so an older row still builds a
// campaign.
QString textOf(const RecordSet& row, const char* field)
{
    const QString name = QString::fromLatin1(field);
    return row.hasField(name) ? row.text(name) : QString();
}

int intOf(const RecordSet& row, const char* field)
{
    const QString name = QString::fromLatin1(field);
    return row.hasField(name) ? row.value(name).toInt() : 0;
}

bool boolOf(const RecordSet& row, const char* field)
{
    const QString name = QString::fromLatin1(field);
    return row.hasField(name) && row.value(name).toBool();
}
} // namespace

// "ana@host" is false (no dot), while "a.b@c" is true. No order or count is checked.
bool IsPlausibleAddress(const QString& text)
{
    return text.contains(QLatin1Char('@')) && text.contains(QLatin1Char('.'));
}

bool IsOneAddress(const QString& text)
{
    return Email::isValidAddress(text);
}

// settingsCC and settingsBCC are left empty here, since they come from the settings rather than
// this row.
CampaignMessage::Campaign CampaignMessage::Campaign::fromRecord(const RecordSet& row)
{
    Campaign c;
    c.subject = textOf(row, "Subject");
    c.message = textOf(row, "Message");
    c.messageTxt = textOf(row, "MessageTxt");
    c.isPlainText = boolOf(row, "IsPlainText");
    c.priority = intOf(row, "Priority");
    c.confirmReading = boolOf(row, "ConfirmReading");
    c.attachment = textOf(row, "Attachment");
    c.sendVia = textOf(row, "SendVia");
    return c;
}

CampaignMessage::CampaignMessage(const Campaign& campaign, const MailAccount& account)
    : m_campaign(campaign)
{
    m_message.setCharset(QStringLiteral("utf-8"));
    // Any non-zero priority, such as 2 or -1, sends X-Priority 1.
    if (campaign.priority != 0) {
        m_message.addHeaderField(QStringLiteral("X-Priority"), QStringLiteral("1"));
    }
    m_message.setFromName(account.emailName);
    m_message.setFromAddress(account.email);
    if (campaign.confirmReading) {
        m_message.setReturnReceipt(true);
    }
    if (!account.replyToEmail.isEmpty()) {
        m_message.setReplyTo(account.replyToEmail);
    }

    m_htmlBody = campaign.message;
    // In a plain-text campaign, Message is the text itself, so both bodies start equal.
    m_plainBody = campaign.isPlainText ? m_htmlBody : campaign.messageTxt;

    // A file that cannot be read is simply missing from the messages.
    if (!campaign.attachment.isEmpty()) {
        for (const QString& path : campaign.attachment.split(QLatin1Char(';'))) {
            m_message.addFileAttachment(path);
        }
    }
    // Local images are embedded into the HTML body before the PHP check, which looks at the
    // embedded text.
    m_htmlBody = embedLocalImages(m_htmlBody, m_message);
    // PHP in the HTML body counts only for HTML campaigns. PHP in the plain body counts for any
    // campaign.
    m_runsPhp = (!campaign.isPlainText && PhpStep::containsPhp(m_htmlBody)) || PhpStep::containsPhp(m_plainBody);
}

QString CampaignMessage::MergeFields(const QString& text, const RecordSet& row, MergeTarget target)
{
    return mergeFields(text, row, target);
}

void CampaignMessage::addRecipients(const QString& addresses, bool (Email::*add)(const QString&, const QString&))
{
    if (addresses.isEmpty()) {
        return;
    }
    // An address the mail layer refuses is left out; a message without recipients then fails.
    for (const QString& part : addresses.split(QLatin1Char(';'))) {
        (m_message.*add)(part, part);
    }
}

void CampaignMessage::BuildMessage(const RecordSet& recipients, const QString& address, PhpStep& php)
{
    // The subject always merges as plain text. Only the bodies are treated as PHP pages.
    const MergeTarget bodies = m_runsPhp ? MergeTarget::PhpPage : MergeTarget::Text;
    QString html = m_campaign.isPlainText ? QString() : m_htmlBody;
    QString plain = m_plainBody;
    const QString subject = MergeFields(m_campaign.subject, recipients);
    plain = MergeFields(plain, recipients, bodies);
    html = MergeFields(html, recipients, bodies);

    if (bodies == MergeTarget::PhpPage) {
        if (!html.isEmpty()) {
            html = php.run(html);
        }
        if (!plain.isEmpty()) {
            plain = php.run(plain);
        }
        // Only the body that is actually sent must be non-empty. A plain-text campaign ignores the
        // HTML result.
        const QString& sent = m_campaign.isPlainText ? plain : html;
        if (sent.trimmed().isEmpty()) {
            throw PhpError(Translate(QStringLiteral("El paso de PHP ha dejado el mensaje vacío.")));
        }
    }

    if (m_campaign.isPlainText) {
        m_message.setBody(plain);
    } else {
        m_message.setHtmlBody(html);
        m_message.addPlainTextAlternativeBody(plain);
    }
    m_message.setSubject(subject);
    // The lists are cleared so the previous recipient's addresses do not pile up on the reused
    // message.
    m_message.clearTo();
    m_message.clearCc();
    m_message.clearBcc();

    // An unknown sendVia adds no list address, yet the settings CC and BCC below are still added.
    if (m_campaign.sendVia.isEmpty() || m_campaign.sendVia == QLatin1String("TO")) {
        addRecipients(address, &Email::addTo);
    } else if (m_campaign.sendVia == QLatin1String("CC")) {
        addRecipients(address, &Email::addCc);
    } else if (m_campaign.sendVia == QLatin1String("BCC")) {
        addRecipients(address, &Email::addBcc);
    }
    addRecipients(m_campaign.settingsCC, &Email::addCc);
    addRecipients(m_campaign.settingsBCC, &Email::addBcc);
}

bool CampaignMessage::BuildTestMessage(const RecordSet* mergeRow, const QString& address)
{
    QString subject = m_campaign.subject;
    QString plain = m_plainBody;
    QString html = m_htmlBody;
    // Merges only when the set is positioned on a row: recNo from 1 and not past the end. The
    // merge is plain text even when the bodies hold PHP.
    if (mergeRow && mergeRow->recNo() >= 1 && !mergeRow->eof()) {
        subject = MergeFields(subject, *mergeRow);
        plain = MergeFields(plain, *mergeRow);
        html = MergeFields(html, *mergeRow);
    }
    if (m_campaign.isPlainText) {
        m_message.setBody(plain);
    } else {
        m_message.setHtmlBody(html);
    }
    m_message.setSubject(subject);
    m_message.clearTo();
    m_message.clearCc();
    m_message.clearBcc();
    return m_message.addTo(address, address);
}
