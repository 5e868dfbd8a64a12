#pragma once

#include <QList>
#include <QString>

// The list file the end-to-end test and the manual's tour give the program.
namespace e2e
{
struct Recipient
{
    QString email;
    QString nombre;
};

// An .xlsx workbook with one sheet: a header row "Email", "Nombre", then the recipients.
bool writeWorkbook(const QString& path, const QString& sheet, const QList<Recipient>& rows);
} // namespace e2e
