#include "platform/mail/MimeWriting.h"

#include "platform/mail/QuotedPrintable.h"

#include <QStringEncoder>

namespace
{
QString normaliseNewlines(QString text)
{
    if (!text.contains(QLatin1Char('\r'))) {
        return text; // the usual case: no copy
    }
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

QByteArray headKey(const char* subtype, const QByteArray& charsetName)
{
    return QByteArray(subtype) + '/' + charsetName;
}
} // namespace

GMimeFormatOptions* dosFormat()
{
    // Read only once made; GMime's format options are plain data.
    static GMimeFormatOptions* const options = [] {
        GMimeFormatOptions* o = g_mime_format_options_new();
        g_mime_format_options_set_newline_format(o, GMIME_NEWLINE_FORMAT_DOS);
        return o;
    }();
    return options;
}

QByteArray written(GMimeObject* object)
{
    GPtr<GMimeStream> out(g_mime_stream_mem_new());
    g_mime_object_write_to_stream(object, dosFormat(), out.get());
    g_mime_stream_flush(out.get());
    GByteArray* bytes = g_mime_stream_mem_get_byte_array(GMIME_STREAM_MEM(out.get()));
    return QByteArray(reinterpret_cast<const char*>(bytes->data), qsizetype(bytes->len));
}

GMimePart* newPartWithData(const QByteArray& type, const QByteArray& data, GMimeContentEncoding encoding)
{
    const qsizetype slash = type.indexOf('/');
    const QByteArray major = slash > 0 ? type.left(slash) : QByteArray("application");
    const QByteArray minor = slash > 0 ? type.mid(slash + 1) : QByteArray("octet-stream");
    GMimePart* part = g_str_equal(major.constData(), "text")
                          ? GMIME_PART(g_mime_text_part_new_with_subtype(minor.constData()))
                          : g_mime_part_new_with_type(major.constData(), minor.constData());
    GPtr<GMimeStream> stream(g_mime_stream_mem_new_with_buffer(data.constData(), size_t(data.size())));
    GPtr<GMimeDataWrapper> wrapper(g_mime_data_wrapper_new_with_stream(stream.get(), GMIME_CONTENT_ENCODING_DEFAULT));
    g_mime_part_set_content(part, wrapper.get());
    g_mime_part_set_content_encoding(part, encoding);
    return part;
}

namespace
{
// A text in the charset asked for, or in UTF-8 when it cannot be said in that one; line ends LF.
QByteArray textBytes(const QString& text, const QString& charset, QByteArray* charsetName)
{
    const QString normalised = normaliseNewlines(text);
    if (charset.compare(QStringLiteral("utf-8"), Qt::CaseInsensitive) != 0 && !charset.isEmpty()) {
        QStringEncoder encoder(charset.toLatin1().constData());
        if (encoder.isValid()) {
            QByteArray bytes = encoder.encode(normalised);
            // Else it cannot be said in that charset: UTF-8.
            if (!encoder.hasError()) {
                *charsetName = charset.toLatin1();
                return bytes;
            }
        }
    }
    *charsetName = "utf-8";
    return normalised.toUtf8();
}

GMimeObject* newTextPartOfBytes(const char* subtype, const QByteArray& bytes, const QByteArray& charsetName)
{
    GMimePart* part = newPartWithData(QByteArray("text/") + subtype, bytes, GMIME_CONTENT_ENCODING_QUOTEDPRINTABLE);
    g_mime_object_set_content_type_parameter(GMIME_OBJECT(part), "charset", charsetName.constData());
    return GMIME_OBJECT(part);
}
} // namespace

// Text parts carry their charset explicitly; quoted-printable keeps long and non-ASCII lines
// safe for every server.
GMimeObject* newTextPart(const char* subtype, const QString& text, const QString& charset)
{
    QByteArray charsetName;
    const QByteArray bytes = textBytes(text, charset, &charsetName);
    return newTextPartOfBytes(subtype, bytes, charsetName);
}

TextPartWriter::TextPartWriter(const QString& charset)
    : m_charset(charset)
{
    // The name the charset is written with (UTF-8 when the one asked for is unknown).
    QByteArray asked;
    textBytes(QStringLiteral("x"), charset, &asked);
    for (const char* subtype : {"plain", "html"}) {
        for (const QByteArray& name : {asked, QByteArray("utf-8")}) {
            GPtr<GMimeObject> part(newTextPartOfBytes(subtype, "x", name));
            const QByteArray whole = written(part.get());
            const qsizetype end = whole.indexOf("\r\n\r\n");
            if (end >= 0) {
                m_heads.insert(headKey(subtype, name), whole.left(end + 4));
            }
        }
    }
}

QByteArray TextPartWriter::write(const char* subtype, const QString& text) const
{
    QByteArray charsetName;
    const QByteArray bytes = textBytes(text, m_charset, &charsetName);
    const auto head = m_heads.constFind(headKey(subtype, charsetName));
    if (head == m_heads.cend()) {
        GPtr<GMimeObject> part(newTextPartOfBytes(subtype, bytes, charsetName));
        return written(part.get());
    }
    // The encoder sizes the buffer once, for the head and the encoded body together.
    QByteArray out = *head;
    appendQuotedPrintable(out, bytes.constData(), bytes.size());
    return out;
}
