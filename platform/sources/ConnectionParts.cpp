/*
 * Splits a connection string into ordered key/value pairs in a single left-to-right scan. Example:
 * "Server = a ;Pwd={x}}y}; Flag" gives (Server, "a"), (Pwd, "x}y") and (Flag, ""). Lookups by
 * value and contains are linear and ignore case.
 */
#include "platform/sources/ConnectionParts.h"

ConnectionParts ConnectionParts::parse(const QString& text)
{
    ConnectionParts result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // key
        const qsizetype keyStart = i;
        while (i < n && text.at(i) != QLatin1Char('=') && text.at(i) != QLatin1Char(';')) {
            ++i;
        }
        const QString key = text.mid(keyStart, i - keyStart).trimmed();
        QString value;
        if (i < n && text.at(i) == QLatin1Char('=')) {
            ++i;
            // Only plain spaces are skipped before the opening quote is checked. Inside a quoted
            // value, whitespace is kept as written.
            while (i < n && text.at(i) == QLatin1Char(' ')) {
                ++i;
            }
            const QChar open = i < n ? text.at(i) : QChar();
            if (open == QLatin1Char('"') || open == QLatin1Char('\'') || open == QLatin1Char('{')) {
                const QChar close = open == QLatin1Char('{') ? QLatin1Char('}') : open;
                ++i;
                while (i < n) {
                    if (text.at(i) == close) {
                        // A doubled closing character stands for one literal character. A single
                        // one ends the value; without one, the value runs to the end of the text.
                        if (i + 1 < n && text.at(i + 1) == close) {
                            value += close;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    value += text.at(i++);
                }
                while (i < n && text.at(i) != QLatin1Char(';')) {
                    ++i; // anything after the closing quote is not part of the value
                }
            } else {
                const qsizetype valueStart = i;
                while (i < n && text.at(i) != QLatin1Char(';')) {
                    ++i;
                }
                value = text.mid(valueStart, i - valueStart).trimmed();
            }
        }
        if (i < n) {
            ++i; // the ';'
        }
        // A part with an empty key, as in ";;" or "=x", is dropped. Repeated keys are all kept.
        if (!key.isEmpty()) {
            result.m_parts.append({key, value});
        }
    }
    return result;
}

QString ConnectionParts::value(const QString& key) const
{
    // When a key appears more than once, the first occurrence wins. A missing key gives a null
    // QString.
    for (const auto& part : m_parts) {
        if (part.first.compare(key, Qt::CaseInsensitive) == 0) {
            return part.second;
        }
    }
    return {};
}

bool ConnectionParts::contains(const QString& key) const
{
    for (const auto& part : m_parts) {
        if (part.first.compare(key, Qt::CaseInsensitive) == 0) {
            return true;
        }
    }
    return false;
}
