#pragma once

#include "platform/mail/MimeHeader.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <vector>

class ReceivedEmail;

// One entity of a received message's MIME tree, read-only. A part owns its sub-parts and, for a
// message/rfc822 part, the attached message parsed as a message of its own.
class MimePart
{
public:
    MimePart();
    ~MimePart();
    MimePart(MimePart&&) noexcept;
    MimePart& operator=(MimePart&&) noexcept;

    const QList<MimeHeader>& headers() const
    {
        return m_headers;
    }
    // First field of that name, ignoring the case of the name; empty when absent.
    QByteArray header(QByteArrayView name) const;

    // "type/subtype" in small letters, without parameters ("text/plain" when the part has none).
    const QByteArray& contentType() const
    {
        return m_contentType;
    }
    bool isMultipartMixed() const;
    bool isMultipartReport() const;
    bool isAttachment() const
    {
        return m_attachment;
    }

    int subPartCount() const
    {
        return static_cast<int>(m_subParts.size());
    }
    // Null when the index is out of range.
    const MimePart* subPart(int index) const;

    // The part's own content: transfer encoding undone, text in UTF-8; the whole attached
    // message for message/rfc822; empty for a multipart.
    const QByteArray& body() const
    {
        return m_body;
    }

    // The attached message of a message/rfc822 part; null for any other part.
    const ReceivedEmail* attachedMessage() const
    {
        return m_attachedMessage.get();
    }

    // Depth-first, this part first; attached messages are not entered. Null when none.
    const MimePart* findFirst(QByteArrayView contentType) const;

private:
    friend class MimeTreeBuilder;

    QList<MimeHeader> m_headers;
    QByteArray m_contentType = "text/plain";
    QByteArray m_body;
    bool m_attachment = false;
    std::vector<MimePart> m_subParts;
    std::unique_ptr<ReceivedEmail> m_attachedMessage;
};
