#pragma once

#include "platform/db/RecordSet.h"

#include <QString>

// "MS Outlook" lists: the contacts of contacts.vcf in the data folder stand in for the Outlook
// contacts folder. The dataset's columns are the lines of SETTINGS.OutlookFields, text of at most
// 255 characters; only columns named like a contact property (without regard to case) are filled.
namespace ContactsSource
{
// Shown when there is no contacts file (the dataset is then open, with its columns, and empty):
// names the file and the folder it is looked for in, translated.
QString missingFileMessage(const QString& vcfPath);

// The ten contact properties copied, in this order.
const QStringList& contactProperties();

// Largest contacts file read.
constexpr qint64 MaxFileBytes = 256LL * 1024 * 1024;

// Fills rows for the fields given, one per contact, in file order (the contact imported last is the
// last row). A missing file sets *message to missingFileMessage() and yields no rows. Cards and
// lines that cannot be read are skipped; *message then says how many and why. A file that cannot
// be read at all, or one over MaxFileBytes, throws SourceError.
QList<QVariantList> qvContactData(const QList<FieldDef>& fields, const QString& vcfPath, QString* message);

// The columns from the OutlookFields text, then the contacts: the whole contacts dataset.
RecordSet BuildContactsDataSet(const QString& outlookFields, const QString& vcfPath, QString* message);
} // namespace ContactsSource
