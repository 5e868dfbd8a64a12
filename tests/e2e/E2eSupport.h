#pragma once

#include <QList>
#include <QProcessEnvironment>
#include <QString>

// What the end-to-end test, the manual's tour and the stall benchmark share to run the program.
namespace e2e
{
struct Recipient
{
    QString email;
    QString nombre;
};

// An .xlsx workbook with one sheet: a header row "Email", "Nombre", then the recipients.
bool writeWorkbook(const QString& path, const QString& sheet, const QList<Recipient>& rows);

// Lays out a data folder with the run command's own preparation script; the script's output when
// it fails, else empty.
QString prepareDataFolder(const QString& data);

// The program's environment for a run offscreen with the driver preloaded: a home of its own
// under `root` (the secrets file, caches and the keyring lookup stay there), no desktop session,
// the data folder, and a session without LANG as a new user may have it.
QProcessEnvironment programEnvironment(const QString& root, const QString& data);
} // namespace e2e
