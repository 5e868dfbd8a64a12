#pragma once

#include "campaigns/FieldMerge.h"
#include "platform/mail/Email.h"

#include <QString>
#include <QStringList>

struct MailAccount;
class PhpStep;
class RecordSet;

// True when the text holds an at sign and a dot, anywhere.
bool IsPlausibleAddress(const QString& text);
// True when the text is exactly one address: one at sign, no blanks, separators or brackets.
bool IsOneAddress(const QString& text);

// The campaign's message: built once from the account and the campaign row (headers,
// attachments, inline images), then refilled for every recipient by BuildMessage.
class CampaignMessage
{
public:
    // What the message takes from the campaign row (MAILINGS) and the settings.
    struct Campaign
    {
        QString subject;
        QString message;    // Message: the HTML document, or the text of a plain-text campaign
        QString messageTxt; // MessageTxt: the plain alternative of an HTML campaign
        bool isPlainText = false;
        int priority = 0;
        bool confirmReading = false;
        QString attachment; // paths joined by ';'
        QString sendVia;    // "", "TO", "CC" or "BCC" (exact); anything else adds no list address
        QString settingsCC;
        QString settingsBCC;

        static Campaign fromRecord(const RecordSet& campaignRow);
    };

    CampaignMessage(const Campaign& campaign, const MailAccount& account);

    // Fills the message for the current recipient row, sent to address (the row's address as the
    // sender checked it): merge fields, the PHP step when a body holds PHP, bodies, subject,
    // recipients. Throws PhpError when the PHP step fails or leaves the message empty.
    void BuildMessage(const RecordSet& recipients, const QString& address, PhpStep& php);

    // Fills the message as the editor's test copy: merged with the current row of mergeRow (left
    // unmerged when it is null or has no current row), the HTML body without a plain alternative,
    // no PHP step, the address alone as To; no carbon copies. False when the mail layer refuses
    // the address.
    bool BuildTestMessage(const RecordSet* mergeRow, const QString& address);

    const Email& MailMessage() const
    {
        return m_message;
    }
    const QString& HtmlBody() const
    {
        return m_htmlBody;
    }
    const QString& PlainBody() const
    {
        return m_plainBody;
    }

    // Every "[[Field]]" of the row's fields replaced by the field's text, field after field in
    // the row's order (a value holding a later field's token is replaced again); exact case. Into
    // a PHP page no value can open a PHP block (see mergeFields).
    static QString MergeFields(const QString& text, const RecordSet& row, MergeTarget target = MergeTarget::Text);

private:
    void addRecipients(const QString& addresses, bool (Email::*add)(const QString&, const QString&));

    Campaign m_campaign;
    QString m_htmlBody;
    QString m_plainBody;
    // PHP runs only for a campaign whose own text holds a block, never for one a value brought;
    // the bodies are fixed at construction, so this is found once, not per recipient.
    bool m_runsPhp = false;
    Email m_message;
};
