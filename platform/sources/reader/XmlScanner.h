#pragma once

#include <QByteArray>
#include <QList>
#include <functional>
#include <vector>

// A small pull reader for the large parts of an .xlsx (sheets, shared strings): elements, their
// attributes and text, read from a stream in chunks. Text is delivered in pieces, so a huge text
// node never has to be held whole; a tag longer than MaxTag is damage. Names are local names
// (any namespace prefix dropped). Entities other than the five of XML and character references
// are not expanded. Line ends are normalised as XML says (CR LF and CR become LF; "&#13;" stays a
// CR), and an end tag must name the element it ends. About ten times faster than QXmlStreamReader
// on sheet data.
class XmlScanner
{
public:
    // Reads up to the given number of bytes into the buffer; 0 at the end, -1 on error.
    using Source = std::function<qint64(char*, qint64)>;

    enum Token
    {
        StartElement, // also for an empty element, which is followed by its EndElement
        EndElement,
        EndOfDocument,
        Invalid
    };

    static constexpr qsizetype MaxTag = 1 << 20;

    explicit XmlScanner(Source source);

    // Skips text, comments and declarations up to the next element tag.
    Token next();
    // Local name of the element of the last StartElement or EndElement.
    QByteArrayView name() const
    {
        return m_name;
    }
    bool isNamed(const char* localName) const
    {
        return m_name == QByteArrayView(localName);
    }
    // An attribute of the last StartElement by local name, entities expanded; empty when absent.
    QByteArray attribute(const char* localName) const;
    // The same as written, valid until the next call of next() or readText().
    QByteArrayView rawAttribute(const char* localName) const;
    // Appends the text that follows (up to the next element tag) to out, UTF-8, keeping at most
    // maxBytes in out; the rest is read and dropped.
    void readText(QByteArray& out, qsizetype maxBytes);
    QString errorString() const
    {
        return m_error;
    }

private:
    Source m_source;
    QByteArray m_buffer;
    qsizetype m_pos = 0;
    bool m_atEnd = false;
    bool m_pendingEnd = false;  // an empty element: its EndElement comes next
    int m_depth = 0;            // elements open
    std::vector<size_t> m_open; // hashes of the qualified names of the elements open
    bool m_crEnded = false;     // the last chunk ended in a CR, now an LF: an LF next belongs to it
    QString m_error;
    QByteArrayView m_tag; // the last tag inside m_buffer, which m_name and m_attributes point into
    QByteArrayView m_name;
    QList<QPair<QByteArrayView, QByteArrayView>> m_attributes;

    bool fill(); // reads more; false at the end
    // Line ends of the bytes from offset on, as XML reads them.
    void normaliseLineEnds(qsizetype from);
    // Offset from the read position of the text, searching from offset from; -1 when absent.
    qsizetype find(const char* what, qsizetype from);
    // Whether the text stands at that offset from the read position.
    bool startsWithAt(qsizetype offset, const char* what);
    Token fail(const char* what);
};
