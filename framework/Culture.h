#pragma once

#include <QString>

class QWidget;

// Chooses the interface language: the column Translate reads, the eleven message-dialog
// texts, and the language of Qt's own texts; tool-tips are switched off. Windows that exist keep
// their texts.
class Culture
{
public:
    // Language name -> Windows locale number of the language table; 0 for a name not in it.
    static int localeOf(const QString& name);
    // Two-letter code of a language of the table ("es", "en", ..., "zh", "ja"); "es" for the empty
    // name (Spanish, the column Translate reads then); empty for a name not in the table.
    static QString languageCode(const QString& name);
    // "中文" and "日本語" are the names the settings dialog offers for two table entries.
    static QString canonicalName(const QString& name);

    // window: redrawing of it is held off while the texts change (may be null).
    static void apply(const QString& name, QWidget* window);

    // Locale number last given to Qt's translations (1034 until a known language is applied).
    static int currentLocale();
};
