#include "platform/sources/reader/ReaderTexts.h"

#include "platform/text/TextTable.h"

#include <QDir>
#include <QFileInfo>
#include <cstdlib>
#include <exception>

void loadReaderTexts()
{
    const char* language = std::getenv("CORVANE_LANGUAGE");
    if (!language || !*language) {
        return;
    }
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).canonicalFilePath();
    TextTable& table = TextTable::instance();
    try {
        table.load(QFileInfo(self).dir().filePath(QStringLiteral("idioma.sqlite")));
    } catch (const std::exception&) {
        return;
    }
    if (table.columns().contains(QString::fromUtf8(language))) {
        table.setCultureName(QString::fromUtf8(language));
    }
}
