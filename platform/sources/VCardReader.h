#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>

// Contacts of a vCard file (2.1, 3.0, 4.0): folded lines, quoted-printable and UTF-8 (or the
// CHARSET a 2.1 line names). Each contact gives the ten properties the contacts list offers,
// keyed "FirstName", "CompanyName", "FullName", "Email1Address".."Email3Address",
// "BusinessAddressStreet", "BusinessAddressPostalCode", "BusinessAddressCity", "Body".
namespace VCardReader
{
using Contact = QHash<QString, QString>;

// Throws SourceError naming the line for anything that is not a well-formed card.
QList<Contact> parse(const QByteArray& data);
} // namespace VCardReader
