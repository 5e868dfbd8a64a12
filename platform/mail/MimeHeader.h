#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

// One header field: its name as written and its value, unfolded.
struct MimeHeader
{
    QByteArray name;
    QByteArray value;
};

namespace mimeheaders
{
// Reads a block of "Name: value" lines (continuation lines unfolded) up to the first empty line
// or the end. Lines that are not fields are skipped; nothing in the input makes it fail.
QList<MimeHeader> parseBlock(QByteArrayView block);

// Every field of a text made of several blocks separated by empty lines (a delivery report).
QList<MimeHeader> parseBlocks(QByteArrayView text);

// Value of the first field of that name, ignoring the case of the name; empty when absent.
QByteArray firstValue(const QList<MimeHeader>& headers, QByteArrayView name);

// Whether some field of that name has a value matching the wildcard pattern, ignoring case.
bool anyValueMatches(const QList<MimeHeader>& headers, QByteArrayView name, QByteArrayView pattern);
} // namespace mimeheaders
