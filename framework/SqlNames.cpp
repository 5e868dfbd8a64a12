#include "framework/SqlNames.h"

#include <QStringList>

QString quoteSqlName(const QString& name)
{
    QString bare = name;
    if (bare.size() >= 2 && bare.startsWith(QLatin1Char('[')) && bare.endsWith(QLatin1Char(']'))) {
        bare = bare.mid(1, bare.size() - 2);
    }
    // Brackets: SQLite never reads an unknown bracketed name as a string, as it does with an
    // unknown "name". A bracketed name cannot hold ']', so such a name gets double quotes.
    if (!bare.contains(QLatin1Char(']'))) {
        return QLatin1Char('[') + bare + QLatin1Char(']');
    }
    bare.replace(QLatin1Char('"'), QLatin1String("\"\""));
    return QLatin1Char('"') + bare + QLatin1Char('"');
}

QString quoteSqlPath(const QString& path)
{
    // Split on dots outside brackets, so [a.b].c stays two parts.
    QStringList parts;
    QString current;
    bool inBrackets = false;
    for (const QChar c : path) {
        if (c == QLatin1Char('[')) {
            inBrackets = true;
        } else if (c == QLatin1Char(']')) {
            inBrackets = false;
        }
        if (c == QLatin1Char('.') && !inBrackets) {
            parts << current;
            current.clear();
        } else {
            current += c;
        }
    }
    parts << current;
    for (QString& part : parts) {
        part = quoteSqlName(part.trimmed());
    }
    return parts.join(QLatin1Char('.'));
}
