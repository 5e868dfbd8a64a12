/*
 * Implements the byte comparisons with no locale. The exact ones hand off to QByteArrayView, and
 * the case-free ones pass each byte through foldAscii before comparing.
 */
#include "platform/mail/TextMatch.h"

namespace textmatch
{
QByteArray foldCase(QByteArrayView text)
{
    // Leaving the buffer uninitialized is fine here because the loop overwrites every byte.
    QByteArray out(text.size(), Qt::Uninitialized);
    char* dst = out.data();
    for (qsizetype i = 0; i < text.size(); ++i)
        dst[i] = foldAscii(text[i]);
    return out;
}

bool contains(QByteArrayView text, QByteArrayView part)
{
    return text.indexOf(part) >= 0;
}

bool beginsWith(QByteArrayView text, QByteArrayView prefix)
{
    return text.startsWith(prefix);
}

bool endsWith(QByteArrayView text, QByteArrayView suffix)
{
    return text.endsWith(suffix);
}

// This is a plain scan. It checks the folded first byte at each start position, then the rest of
// the part. For example, searching "Hello" for "LL" from 0 passes positions 0 and 1 and returns 2.
qsizetype indexOfNoCase(QByteArrayView text, QByteArrayView part, qsizetype from)
{
    if (from < 0)
        from = 0;
    // An empty part is found at `from` itself. With a text of size 5, from 5 gives 5 and from 6
    // gives -1.
    if (part.isEmpty())
        return from <= text.size() ? from : -1;
    const qsizetype n = text.size();
    const qsizetype m = part.size();
    // This check keeps every i + k inside the text during the scan, and it rejects a part longer
    // than what is left.
    if (m > n - from)
        return -1;
    const char first = foldAscii(part[0]);
    for (qsizetype i = from; i <= n - m; ++i) {
        if (foldAscii(text[i]) != first)
            continue;
        qsizetype k = 1;
        while (k < m && foldAscii(text[i + k]) == foldAscii(part[k]))
            ++k;
        if (k == m)
            return i;
    }
    return -1;
}

bool containsNoCase(QByteArrayView text, QByteArrayView part)
{
    return indexOfNoCase(text, part) >= 0;
}

bool beginsWithNoCase(QByteArrayView text, QByteArrayView prefix)
{
    // The size check comes first, so first() is never asked for more bytes than the text has.
    return text.size() >= prefix.size() && equalsNoCase(text.first(prefix.size()), prefix);
}

bool equalsNoCase(QByteArrayView a, QByteArrayView b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (foldAscii(a[i]) != foldAscii(b[i]))
            return false;
    }
    return true;
}

// For example, matching "abcbd" against "a*bd": 'a' matches, then the star is noted at text
// position 1. "b" matches, but 'c' does not match 'd', so the scan restarts after the star with
// the text moved on one byte each time until "bd" matches at the end. A '*' in the pattern is
// always a wildcard, never a literal.
bool wildcardMatch(QByteArrayView text, QByteArrayView pattern)
{
    // Greedy scan that returns to the last star on a mismatch: no recursion, no blow-up.
    qsizetype t = 0;
    qsizetype p = 0;
    qsizetype starP = -1;
    qsizetype starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starT = t;
        } else if (p < pattern.size() && foldAscii(pattern[p]) == foldAscii(text[t])) {
            ++p;
            ++t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty rest, so "ab" matches "ab**".
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

QByteArray trimmed(QByteArrayView text)
{
    // Only these four bytes count as blank, so a text made only of them trims to empty.
    auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
    qsizetype b = 0;
    qsizetype e = text.size();
    while (b < e && blank(text[b]))
        ++b;
    while (e > b && blank(text[e - 1]))
        --e;
    return text.sliced(b, e - b).toByteArray();
}
} // namespace textmatch
