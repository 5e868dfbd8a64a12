/*
 * Parses raw message bytes with GMime and copies what a reader needs into one shared Content
 * object: the decoded subject and From, the first To address, the From display name as written,
 * and a MimePart tree. parse() sets lenient parser options and hands the GMimeMessage to
 * MimeTreeBuilder. The builder walks the entities recursively, decodes leaf bodies (text into
 * UTF-8) and turns attached messages into nested ReceivedEmail objects. The tree holds copied
 * bytes, so the GPtr wrappers free every GMime object as parse returns. Accessors read the
 * Content, or give empty values when there is none; body lookups search the tree depth-first.
 */
#include "platform/mail/ReceivedEmail.h"

#include "platform/mail/MimeRuntime.h"
#include "platform/mail/TextMatch.h"

#include <gmime/gmime.h>
#include <vector>

// Everything parse extracts, behind a shared pointer to const so that copies of a ReceivedEmail
// share one instance; fromName is decoded, while fromNameRaw keeps encoded words as written.
struct ReceivedEmail::Content
{
    MimePart root;
    QByteArray subject;
    QByteArray fromAddress;
    QByteArray fromName;
    QByteArray fromNameRaw;
    QByteArray firstTo;
};

namespace
{
// The parser nests no deeper than this itself; the limit here keeps the conversion bounded even
// if that changes.
constexpr int maxDepth = 2048;

// Deleter for GPtr: drops one GObject reference and skips null, so an empty pointer can be
// destroyed.
struct GObjectUnref
{
    void operator()(gpointer p) const
    {
        if (p)
            g_object_unref(p);
    }
};
template <typename T> using GPtr = std::unique_ptr<T, GObjectUnref>;

// Copies the bytes out of a GByteArray so they outlive the stream that owns it; a null or
// zero-length array gives an empty QByteArray.
QByteArray fromGByteArray(GByteArray* bytes)
{
    if (!bytes || bytes->len == 0)
        return {};
    return QByteArray(reinterpret_cast<const char*>(bytes->data), static_cast<qsizetype>(bytes->len));
}

// GMime getters may return null; null becomes an empty QByteArray instead of being dereferenced.
QByteArray text(const char* s)
{
    return s ? QByteArray(s) : QByteArray();
}

// Writes the whole object, header block and body, into a memory stream with no format options and
// returns those bytes.
QByteArray serialize(GMimeObject* object)
{
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, nullptr, mem.get());
    return fromGByteArray(g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get())));
}

// True when the bytes need no conversion: no charset, an empty one, or a UTF-8 or ASCII spelling
// compared without case. For example "UTF-8" and "US-ASCII" pass, while "iso-8859-1" goes through
// the charset filter.
bool isUtf8Compatible(const char* charset)
{
    if (!charset || !*charset)
        return true;
    const QByteArrayView cs(charset);
    return textmatch::equalsNoCase(cs, "utf-8") || textmatch::equalsNoCase(cs, "utf8") ||
           textmatch::equalsNoCase(cs, "us-ascii") || textmatch::equalsNoCase(cs, "ascii");
}

// The leaf's content with its transfer encoding undone; text converted to UTF-8 from its charset.
QByteArray decodedContent(GMimePart* part, bool isText)
{
    GMimeDataWrapper* wrapper = g_mime_part_get_content(part);
    if (!wrapper)
        return {};
    GPtr<GMimeStream> mem(g_mime_stream_mem_new());
    // Only text parts look at the charset; for other parts null makes isUtf8Compatible true, so
    // binary bodies are copied unconverted.
    const char* charset = isText ? g_mime_object_get_content_type_parameter(GMIME_OBJECT(part), "charset") : nullptr;
    if (isUtf8Compatible(charset)) {
        g_mime_data_wrapper_write_to_stream(wrapper, mem.get());
    } else {
        // Writing into a filter stream that wraps mem runs the decoded bytes through the converter
        // before they land in mem.
        GPtr<GMimeStream> filtered(g_mime_stream_filter_new(mem.get()));
        GMimeFilter* convert = g_mime_filter_charset_new(charset, "utf-8");
        // When GMime makes no converter for the named charset, the filter stream has no filter and
        // passes the bytes unchanged.
        if (convert) {
            g_mime_stream_filter_add(GMIME_STREAM_FILTER(filtered.get()), convert);
            g_object_unref(convert);
        }
        g_mime_data_wrapper_write_to_stream(wrapper, filtered.get());
        // The flush pushes out what the charset filter still holds before mem is read.
        g_mime_stream_flush(filtered.get());
    }
    return fromGByteArray(g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(mem.get())));
}

// Lists every header field of the object in order, duplicates kept. Each value is the decoded one
// when GMime has it, else the raw value trimmed; line folds are removed in both cases.
QList<MimeHeader> headersOf(GMimeObject* object)
{
    QList<MimeHeader> out;
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        const char* value = g_mime_header_get_value(h);
        QByteArray v = value ? QByteArray(value) : textmatch::trimmed(text(g_mime_header_get_raw_value(h)));
        // Raw values keep their folding; unfold so a field reads as one line.
        v.replace("\r\n", "").replace('\n', "");
        out.append({text(g_mime_header_get_name(h)), v});
    }
    return out;
}

// Returns the address of the first mailbox in the list, descending into groups in order; a group
// with no mailbox is passed over. For "Team: a@x, b@y;" it gives a@x. When name is given, it
// receives that mailbox's display name, and is left alone if nothing is found.
QByteArray firstMailbox(InternetAddressList* list, QByteArray* name)
{
    if (!list)
        return {};
    const int count = internet_address_list_length(list);
    for (int i = 0; i < count; ++i) {
        InternetAddress* ia = internet_address_list_get_address(list, i);
        if (INTERNET_ADDRESS_IS_MAILBOX(ia)) {
            if (name)
                *name = text(internet_address_get_name(ia));
            return text(internet_address_mailbox_get_addr(INTERNET_ADDRESS_MAILBOX(ia)));
        }
        if (INTERNET_ADDRESS_IS_GROUP(ia)) {
            QByteArray found = firstMailbox(internet_address_group_get_members(INTERNET_ADDRESS_GROUP(ia)), name);
            if (!found.isEmpty())
                return found;
        }
    }
    return {};
}

// The first field of that name as written in the message, unfolded, encoded words kept.
QByteArray rawValue(GMimeObject* object, const char* name)
{
    GMimeHeaderList* list = g_mime_object_get_header_list(object);
    const int count = list ? g_mime_header_list_get_count(list) : 0;
    for (int i = 0; i < count; ++i) {
        GMimeHeader* h = g_mime_header_list_get_header_at(list, i);
        // Names compare without case, so "from" finds "From"; only the first such field counts.
        if (textmatch::equalsNoCase(text(g_mime_header_get_name(h)), name)) {
            QByteArray v = text(g_mime_header_get_raw_value(h));
            v.replace("\r\n", "").replace('\n', "");
            return textmatch::trimmed(v);
        }
    }
    return {};
}

// The display name part of a From field as written: the text before '<', unquoted.
QByteArray rawDisplayName(const QByteArray& field)
{
    // Without '<' the field is a bare address with no display name. '"Ann B" <a@x>' gives Ann B,
    // and a name written as an encoded word is returned still encoded.
    const qsizetype lt = field.indexOf('<');
    if (lt < 0)
        return {};
    QByteArray name = textmatch::trimmed(QByteArrayView(field).first(lt));
    // Only one pair of outer quotes is removed; anything escaped inside stays as written.
    if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
        name = name.mid(1, name.size() - 2);
    return name;
}
} // namespace

// Friend of ReceivedEmail that fills its private Content.
class MimeTreeBuilder
{
public:
    // depth counts nesting across multiparts and attached messages together, so a chain of
    // message/rfc822 parts shares the one maxDepth bound.
    static ReceivedEmail fromMessage(GMimeMessage* message, int depth)
    {
        auto content = std::make_shared<ReceivedEmail::Content>();
        content->subject = text(g_mime_message_get_subject(message));
        content->fromAddress = firstMailbox(g_mime_message_get_from(message), &content->fromName);
        content->firstTo = firstMailbox(g_mime_message_get_addresses(message, GMIME_ADDRESS_TYPE_TO), nullptr);

        // build only runs when the message has a top entity; otherwise root keeps only the message
        // fields added below.
        if (GMimeObject* body = g_mime_message_get_mime_part(message))
            build(body, content->root, depth + 1);
        // The message keeps its own fields and its top entity's Content-* fields apart; the
        // top entity answers for both.
        QList<MimeHeader> headers = headersOf(GMIME_OBJECT(message));
        // Message fields come first and the top entity's own fields after them, all in one list on
        // root.
        headers += content->root.m_headers;
        content->root.m_headers = std::move(headers);
        // Taken from the raw field so that encoded words survive; fromName above holds the decoded
        // form.
        content->fromNameRaw = rawDisplayName(rawValue(GMIME_OBJECT(message), "From"));

        ReceivedEmail email;
        email.m_content = std::move(content);
        return email;
    }

private:
    // Fills part from object: headers, the case-folded MIME type, the attachment flag, and then,
    // by kind, subparts, an attached message or a decoded body. Past maxDepth only headers, type
    // and flag are kept, so a part nested that deep has no body or children.
    static void build(GMimeObject* object, MimePart& part, int depth)
    {
        part.m_headers = headersOf(object);
        if (GMimeContentType* ct = g_mime_object_get_content_type(object)) {
            char* type = g_mime_content_type_get_mime_type(ct);
            if (type) {
                part.m_contentType = textmatch::foldCase(type);
                g_free(type);
            }
        }
        if (GMimeContentDisposition* cd = g_mime_object_get_content_disposition(object))
            part.m_attachment = g_mime_content_disposition_is_attachment(cd);
        if (depth > maxDepth)
            return;

        if (GMIME_IS_MULTIPART(object)) {
            GMimeMultipart* multipart = GMIME_MULTIPART(object);
            const int count = g_mime_multipart_get_count(multipart);
            // A negative count becomes an empty list rather than a huge size_t.
            part.m_subParts.resize(static_cast<size_t>(count < 0 ? 0 : count));
            for (int i = 0; i < count; ++i)
                build(g_mime_multipart_get_part(multipart, i), part.m_subParts[static_cast<size_t>(i)], depth + 1);
        } else if (GMIME_IS_MESSAGE_PART(object)) {
            GMimeMessage* inner = g_mime_message_part_get_message(GMIME_MESSAGE_PART(object));
            if (inner) {
                // The attached message is kept twice: serialized in full as this part's body, and
                // parsed as a ReceivedEmail one level deeper.
                part.m_body = serialize(GMIME_OBJECT(inner));
                part.m_attachedMessage = std::make_unique<ReceivedEmail>(fromMessage(inner, depth + 1));
            }
        } else if (GMIME_IS_PART(object)) {
            part.m_body = decodedContent(GMIME_PART(object), part.m_contentType.startsWith("text/"));
        }
    }
};

ReceivedEmail::ReceivedEmail() = default;

ReceivedEmail ReceivedEmail::parse(const QByteArray& raw)
{
    // Empty or whitespace-only input gives an object without content and never reaches GMime.
    if (raw.trimmed().isEmpty())
        return {};
    // GMime has to be set up before any of its streams or parsers are made.
    mimeruntime::ensureInitialized();
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(reinterpret_cast<const char*>(raw.constData()),
                                                               static_cast<size_t>(raw.size())));
    GPtr<GMimeParser> parser(g_mime_parser_new_with_stream(stream.get()));
    GMimeParserOptions* options = g_mime_parser_options_new();
    // Loose modes let malformed encoded words, addresses and parameters through instead of failing
    // the parse; addresses without a domain are accepted as well.
    g_mime_parser_options_set_rfc2047_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_address_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_parameter_compliance_mode(options, GMIME_RFC_COMPLIANCE_LOOSE);
    g_mime_parser_options_set_allow_addresses_without_domain(options, TRUE);
    GPtr<GMimeMessage> message(g_mime_parser_construct_message(parser.get(), options));
    // The options are only needed while the message is being constructed.
    g_mime_parser_options_free(options);
    if (!message)
        return {};
    // Depth starts at 0, so the top entity is built at depth 1.
    return MimeTreeBuilder::fromMessage(message.get(), 0);
}

bool ReceivedEmail::hasContent() const
{
    return m_content != nullptr;
}

const MimePart& ReceivedEmail::root() const
{
    // A static empty part lets callers hold a reference even when there is no content.
    static const MimePart empty;
    return m_content ? m_content->root : empty;
}

QByteArray ReceivedEmail::subject() const
{
    return m_content ? m_content->subject : QByteArray();
}

QByteArray ReceivedEmail::fromAddress() const
{
    return m_content ? m_content->fromAddress : QByteArray();
}

QByteArray ReceivedEmail::fromName() const
{
    return m_content ? m_content->fromName : QByteArray();
}

QByteArray ReceivedEmail::fromNameRaw() const
{
    return m_content ? m_content->fromNameRaw : QByteArray();
}

QByteArray ReceivedEmail::firstToAddress() const
{
    return m_content ? m_content->firstTo : QByteArray();
}

QByteArray ReceivedEmail::header(QByteArrayView name) const
{
    return root().header(name);
}

bool ReceivedEmail::headerMatches(QByteArrayView name, QByteArrayView pattern) const
{
    return mimeheaders::anyValueMatches(root().headers(), name, pattern);
}

QByteArray ReceivedEmail::contentType() const
{
    return root().contentType();
}

namespace
{
// Depth-first preorder with an explicit stack, so deep trees do not deepen the call stack.
// Children are pushed last to first, so the first child is looked at next. The exact comparison
// works because build case-folded every content type.
const MimePart* firstTextPart(const MimePart& root, QByteArrayView type)
{
    std::vector<const MimePart*> pending{&root};
    while (!pending.empty()) {
        const MimePart* part = pending.back();
        pending.pop_back();
        if (part->contentType() == type && !part->isAttachment())
            return part;
        for (int i = part->subPartCount() - 1; i >= 0; --i)
            pending.push_back(part->subPart(i));
    }
    return nullptr;
}
} // namespace

QByteArray ReceivedEmail::plainTextBody() const
{
    const MimePart* part = firstTextPart(root(), "text/plain");
    return part ? part->body() : QByteArray();
}

QByteArray ReceivedEmail::textBody() const
{
    if (const MimePart* part = firstTextPart(root(), "text/plain"))
        return part->body();
    if (const MimePart* part = firstTextPart(root(), "text/html"))
        return part->body();
    // With no text part anywhere, this is the top entity's own body, which build leaves unset for
    // a multipart.
    return root().body();
}

const MimePart* ReceivedEmail::deliveryStatusPart() const
{
    // The order of this list decides, not the order in the tree: a delivery-status part anywhere
    // wins over an earlier disposition-notification.
    for (const char* type :
         {"message/delivery-status", "message/disposition-notification", "message/feedback-report"}) {
        if (const MimePart* part = root().findFirst(type))
            return part;
    }
    return nullptr;
}

QByteArray ReceivedEmail::deliveryStatusField(QByteArrayView name) const
{
    const MimePart* part = deliveryStatusPart();
    if (!part)
        return {};
    // The report is blocks of fields separated by empty lines: per message, then per recipient.
    return mimeheaders::firstValue(mimeheaders::parseBlocks(part->body()), name);
}

QByteArray ReceivedEmail::deliveryStatusText() const
{
    const MimePart* part = deliveryStatusPart();
    return part ? part->body() : QByteArray();
}

ReceivedEmail ReceivedEmail::firstAttachedMessage() const
{
    const MimePart* part = root().findFirst("message/rfc822");
    // The copy shares the attached message's parsed content; it is not parsed again.
    if (part && part->attachedMessage())
        return *part->attachedMessage();
    return {};
}
