#pragma once

#include <QByteArray>
#include <QByteArrayView>

// The byte comparisons mail classification is defined with. "Contains" and "begins with" compare
// bytes; "ignoring case" folds the 26 ASCII letters only, so UTF-8 text is never reinterpreted.
namespace textmatch
{
inline char foldAscii(char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c + ('a' - 'A')) : c;
}

// Copy with the ASCII capitals turned into small letters; every other byte is kept.
QByteArray foldCase(QByteArrayView text);

bool contains(QByteArrayView text, QByteArrayView part);
bool beginsWith(QByteArrayView text, QByteArrayView prefix);
bool endsWith(QByteArrayView text, QByteArrayView suffix);

// Position of the first occurrence at or after `from`, ignoring case; -1 when absent.
qsizetype indexOfNoCase(QByteArrayView text, QByteArrayView part, qsizetype from = 0);
bool containsNoCase(QByteArrayView text, QByteArrayView part);
bool beginsWithNoCase(QByteArrayView text, QByteArrayView prefix);
bool equalsNoCase(QByteArrayView a, QByteArrayView b);

// The whole text against a pattern in which every '*' stands for any run of bytes, ignoring case.
// Runs in O(text * pattern) at worst, whatever the number of stars.
bool wildcardMatch(QByteArrayView text, QByteArrayView pattern);

// Trims blanks, tabs, CR and LF at both ends.
QByteArray trimmed(QByteArrayView text);
} // namespace textmatch
