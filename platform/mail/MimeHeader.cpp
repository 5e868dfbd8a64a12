/*
 * Splits header text into name/value fields line by line, joining continuation lines onto the
 * field before them, and finds fields by name ignoring case. parseBlock stops at the first empty
 * line, while parseBlocks reads across empty lines and keeps gathering fields. Both lookups scan
 * in order, so the earliest field of a name wins.
 */
#include "platform/mail/MimeHeader.h"

#include "platform/mail/TextMatch.h"

namespace mimeheaders
{
namespace
{
QList<MimeHeader> parseFields(QByteArrayView block, bool acrossEmptyLines)
{
    QList<MimeHeader> headers;
    // Whether the previous line began a field; an empty or non-field line clears it, so
    // continuation lines after one are dropped.
    bool lastIsField = false;
    qsizetype pos = 0;
    while (pos < block.size()) {
        // A final line without a newline is still read, and a trailing CR is cut, so CRLF and LF
        // input parse alike.
        qsizetype end = block.indexOf('\n', pos);
        if (end < 0)
            end = block.size();
        QByteArrayView line = block.sliced(pos, end - pos);
        pos = end + 1;
        if (line.endsWith('\r'))
            line.chop(1);
        if (line.isEmpty()) {
            if (!acrossEmptyLines)
                break;
            lastIsField = false;
            continue;
        }
        // Continuation: "Subject: a" then "  b" gives "a b", trimmed and joined by one space;
        // blank continuations add nothing.
        if (line[0] == ' ' || line[0] == '\t') {
            if (lastIsField) {
                QByteArray& value = headers.last().value;
                const QByteArray more = textmatch::trimmed(line);
                if (!more.isEmpty()) {
                    if (!value.isEmpty())
                        value += ' ';
                    value += more;
                }
            }
            continue;
        }
        const qsizetype colon = line.indexOf(':');
        // A colon at position 0 (empty name) or no colon makes the line no field.
        lastIsField = colon > 0;
        if (!lastIsField)
            continue;
        headers.append({textmatch::trimmed(line.first(colon)), textmatch::trimmed(line.sliced(colon + 1))});
    }
    return headers;
}
} // namespace

QList<MimeHeader> parseBlock(QByteArrayView block)
{
    return parseFields(block, false);
}

QList<MimeHeader> parseBlocks(QByteArrayView text)
{
    return parseFields(text, true);
}

QByteArray firstValue(const QList<MimeHeader>& headers, QByteArrayView name)
{
    for (const MimeHeader& h : headers) {
        if (textmatch::equalsNoCase(h.name, name))
            return h.value;
    }
    return {};
}

bool anyValueMatches(const QList<MimeHeader>& headers, QByteArrayView name, QByteArrayView pattern)
{
    for (const MimeHeader& h : headers) {
        if (textmatch::equalsNoCase(h.name, name) && textmatch::wildcardMatch(h.value, pattern))
            return true;
    }
    return false;
}
} // namespace mimeheaders
