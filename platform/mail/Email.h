#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <memory>

struct _GMimeMessage;
struct _GMimeObject;
struct _GTimeZone;

// A message being built for sending: sender, recipients, subject, bodies, extra header fields,
// attachments and inline (related) files. The same object can be refilled and sent again:
// recipients, subject and bodies change, attachments, related files and headers stay.
// Serialised as MIME with CRLF line ends; Bcc recipients are never written into the text.
class Email
{
public:
    struct Recipient
    {
        QString name;
        QString address;
    };

    Email();

    void setFromName(const QString& name);
    void setFromAddress(const QString& address);
    QString fromName() const;
    QString fromAddress() const;
    void setReplyTo(const QString& address);
    void setCharset(const QString& charset);
    QString charset() const;
    void setSubject(const QString& subject);
    QString subject() const;
    // Asks for a read receipt (Disposition-Notification-To: the sender).
    void setReturnReceipt(bool on);

    // False (and nothing added) for a name or value that would break the header.
    bool addHeaderField(const QString& name, const QString& value);

    // False for an address that cannot be sent to (empty, blanks, line breaks, angle brackets).
    bool addTo(const QString& name, const QString& address);
    bool addCc(const QString& name, const QString& address);
    bool addBcc(const QString& name, const QString& address);
    void clearTo();
    void clearCc();
    void clearBcc();
    QList<Recipient> to() const;
    QList<Recipient> cc() const;
    QList<Recipient> bcc() const;
    // Envelope recipients: To, then Cc, then Bcc addresses.
    QStringList allRecipientAddresses() const;

    // A plain-text message (no HTML part).
    void setBody(const QString& text);
    // An HTML message; any plain-text alternative is dropped until one is added again.
    void setHtmlBody(const QString& html);
    void addPlainTextAlternativeBody(const QString& text);

    // Reads the file now. Returns its content type, or an empty text when it cannot be read.
    QString addFileAttachment(const QString& path);
    // Reads the file now and gives it a new Content-ID, which is returned (empty on failure).
    QString addRelatedFile(const QString& path);

    // The message as sent: MIME, CRLF line ends, a new Message-ID and Date each time. The parts
    // that stay from one call to the next (headers, inline files, attachments) are encoded once.
    QByteArray toMime() const;

    static bool isValidAddress(const QString& address);

private:
    struct FilePart
    {
        QString fileName;
        QString contentType;
        QString contentId;
        QByteArray charset; // of a text file: "utf-8" when its bytes are UTF-8, else empty (unknown)
        QByteArray data;
    };
    struct Header
    {
        QString name;
        QString value;
    };
    struct Skeleton;

    bool addRecipient(QList<Recipient>& list, const QString& name, const QString& address);
    static bool readFilePart(const QString& path, FilePart& part);
    static bool sameParts(const QList<FilePart>& a, const QList<FilePart>& b);
    QByteArray charsetName() const;
    void addFixedHeaders(_GMimeMessage* msg) const;
    // zone: the local time zone for the Date header; null looks it up.
    void addVariableHeaders(_GMimeMessage* msg, _GTimeZone* zone = nullptr) const;
    _GMimeObject* bodyTree(const QString& plain, const QString& html) const;
    QByteArray wholeMime() const;
    std::shared_ptr<const Skeleton> makeSkeleton() const;

    QString m_fromName;
    QString m_fromAddress;
    QString m_replyTo;
    QString m_charset = QStringLiteral("utf-8");
    QString m_subject;
    bool m_returnReceipt = false;
    QList<Header> m_headers;
    QList<Recipient> m_to;
    QList<Recipient> m_cc;
    QList<Recipient> m_bcc;
    QString m_plain;
    QString m_html;
    bool m_hasPlain = true;
    bool m_hasHtml = false;
    QList<FilePart> m_attachments;
    QList<FilePart> m_related;
    mutable std::shared_ptr<const Skeleton> m_skeleton;
    // The GMime message that carries the headers made for each recipient, kept from one call to
    // the next (GObjects are made and freed under process-wide locks); a copy makes its own.
    struct HeaderMessage
    {
        HeaderMessage() = default;
        HeaderMessage(const HeaderMessage&)
        {
        }
        HeaderMessage& operator=(const HeaderMessage&)
        {
            message.reset();
            return *this;
        }
        std::shared_ptr<_GMimeMessage> message;
        // Whether it carries To and Cc fields.
        bool to = false;
        bool cc = false;
    };
    mutable HeaderMessage m_headerMessage;
};
