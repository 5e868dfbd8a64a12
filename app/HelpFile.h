#pragma once

class QString;
class QWidget;

// The user manual in the data folder for a language of the interface: ayuda.pdf (Spanish) for
// Español and Català, ayuda.en.pdf (English) for every other language; the Spanish one when the
// English one is missing.
QString helpFilePath(const QString& appDirectory, const QString& cultureName);

// Opens the manual for the interface's language in the desktop's PDF viewer. A missing file, or
// one no program opens, gives a message that names it.
void openHelp(const QString& appDirectory, QWidget* parent);
