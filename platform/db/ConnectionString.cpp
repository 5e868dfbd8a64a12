/*
 * Parses and rebuilds ADO-style connection strings. parse walks the text once, character by
 * character. A key runs to '=' or ';', and a value is either quoted, read to its matching closer
 * with a doubled closer kept as one, or bare, read to ';' and trimmed. Lookups match keys without
 * regard to case, and toString writes the entries back in stored order, with quoted choosing how
 * each value is wrapped.
 */
#include "platform/db/ConnectionString.h"

namespace
{
bool isBlank(QChar c)
{
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}
} // namespace

ConnectionString ConnectionString::parse(const QString& text)
{
    ConnectionString result;
    const qsizetype n = text.size();
    qsizetype i = 0;
    while (i < n) {
        // Key: up to '=' or ';'.
        QString key;
        // A part without '=', such as 'Trusted;', gives a key with an empty value, while '=x;'
        // gives an empty key and is dropped below.
        while (i < n && text.at(i) != u'=' && text.at(i) != u';') {
            key += text.at(i++);
        }
        key = key.trimmed();
        Entry entry;
        if (i < n && text.at(i) == u'=') {
            ++i;
            while (i < n && isBlank(text.at(i))) {
                ++i;
            }
            // Quoted values are not trimmed, so " a " keeps its spaces, and an unclosed quote
            // takes the rest of the text as the value.
            const QChar open = i < n ? text.at(i) : QChar();
            if (open == u'"' || open == u'\'' || open == u'{') {
                const QChar close = open == u'{' ? QChar(u'}') : open;
                entry.quote = open == u'"' ? Quote::Double : open == u'\'' ? Quote::Single : Quote::Brace;
                ++i;
                while (i < n) {
                    if (text.at(i) == close) {
                        if (i + 1 < n && text.at(i + 1) == close) {
                            entry.value += close;
                            i += 2;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    entry.value += text.at(i++);
                }
                // Anything between the closing quote and the next ';' is ignored.
                while (i < n && text.at(i) != u';') {
                    ++i;
                }
            } else {
                while (i < n && text.at(i) != u';') {
                    entry.value += text.at(i++);
                }
                entry.value = entry.value.trimmed();
            }
        }
        if (i < n && text.at(i) == u';') {
            ++i;
        }
        if (key.isEmpty()) {
            continue;
        }
        entry.key = key;
        // A repeated key replaces the whole earlier entry, key spelling included, but keeps the
        // earlier position: 'a=1;b=2;A=3' is written back as 'A=3;b=2;'.
        const int existing = result.indexOf(key);
        if (existing >= 0) {
            result.m_entries[existing] = entry; // the last one wins, as ADO does
        } else {
            result.m_entries.append(entry);
        }
    }
    return result;
}

int ConnectionString::indexOf(const QString& key) const
{
    const QString k = key.trimmed();
    for (int i = 0; i < m_entries.size(); ++i) {
        if (m_entries.at(i).key.compare(k, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

QString ConnectionString::value(const QString& key) const
{
    const int i = indexOf(key);
    return i >= 0 ? m_entries.at(i).value : QString();
}

bool ConnectionString::contains(const QString& key) const
{
    return indexOf(key) >= 0;
}

void ConnectionString::setValue(const QString& key, const QString& value)
{
    const int i = indexOf(key);
    if (i >= 0) {
        // Keeps the key's position, spelling and quote style; toString escapes the new value for
        // that style.
        m_entries[i].value = value;
    } else {
        m_entries.append({key.trimmed(), value, Quote::None});
    }
}

QStringList ConnectionString::keys() const
{
    QStringList result;
    for (const Entry& e : m_entries) {
        result << e.key;
    }
    return result;
}

QString ConnectionString::quoted(const Entry& entry)
{
    Quote quote = entry.quote;
    const QString& v = entry.value;
    // A bare value gets double quotes when reading it back would otherwise change it. A ';' would
    // end it, outer blanks would be trimmed, and a leading quote or brace would open a quoted
    // value. Example: ' x' is written as " x".
    const bool needsQuote =
        v.contains(u';') || v.trimmed() != v || v.startsWith(u'"') || v.startsWith(u'\'') || v.startsWith(u'{');
    if (quote == Quote::None && needsQuote) {
        quote = Quote::Double;
    }
    switch (quote) {
    case Quote::None:
        return v;
    case Quote::Double:
        return u'"' + QString(v).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
    case Quote::Single:
        return u'\'' + QString(v).replace(QStringLiteral("'"), QStringLiteral("''")) + u'\'';
    case Quote::Brace:
        return u'{' + QString(v).replace(QStringLiteral("}"), QStringLiteral("}}")) + u'}';
    }
    return v;
}

QString ConnectionString::toString() const
{
    QString result;
    for (const Entry& e : m_entries) {
        result += e.key + u'=' + quoted(e) + u';';
    }
    return result;
}
