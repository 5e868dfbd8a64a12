#pragma once

#include "platform/mail/MimePart.h"

#include <QByteArray>
#include <memory>

// A received message parsed from its raw bytes: header fields, the decoded From and subject, and
// the MIME tree. Cheap to copy (the parsed content is shared and never changes). Input that is
// not a message gives an object without content; a missing header, part or field reads as empty.
// Safe to read from several threads at once.
class ReceivedEmail
{
public:
    ReceivedEmail();

    static ReceivedEmail parse(const QByteArray& raw);

    // False for an object built from nothing or from input the parser could not read at all.
    bool hasContent() const;

    // The message's top entity; its headers are the message's header fields.
    const MimePart& root() const;

    // Decoded RFC 2047 encoded words, UTF-8.
    QByteArray subject() const;
    QByteArray fromAddress() const;
    QByteArray fromName() const;
    // The From display name as written in the header, encoded words left as they are.
    QByteArray fromNameRaw() const;
    // Address of the first To recipient.
    QByteArray firstToAddress() const;

    QByteArray header(QByteArrayView name) const;
    bool headerMatches(QByteArrayView name, QByteArrayView pattern) const;
    QByteArray contentType() const;

    // The first text/plain part that is not an attachment (depth-first); empty when none.
    QByteArray plainTextBody() const;
    // The body that carries the message's text: the text/plain body, else the first text/html
    // body, else the top entity's own body.
    QByteArray textBody() const;

    // The first message/delivery-status part, else message/disposition-notification, else
    // message/feedback-report; null when none.
    const MimePart* deliveryStatusPart() const;
    // A field of the delivery-status part (first occurrence in any of its blocks).
    QByteArray deliveryStatusField(QByteArrayView name) const;
    QByteArray deliveryStatusText() const;

    // The first message/rfc822 part's message, depth-first; an object without content when none.
    ReceivedEmail firstAttachedMessage() const;

private:
    friend class MimeTreeBuilder;
    struct Content;

    std::shared_ptr<const Content> m_content;
};
