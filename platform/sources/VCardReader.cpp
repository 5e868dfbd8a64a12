#include "platform/sources/VCardReader.h"

#include "platform/sources/SourceError.h"

#include <QStringDecoder>
#include <optional>

namespace
{
struct Line
{
    int number = 0; // first physical line, 1-based
    QByteArray text;
};

struct Property
{
    QString name;
    QStringList types; // lower case
    QString value;     // decoded, still escaped
};

bool isQuotedPrintable(const QByteArray& head)
{
    return head.toUpper().contains("QUOTED-PRINTABLE") || head.toUpper().contains("ENCODING=QP");
}

// Physical lines joined into logical ones: a line starting with a blank continues the one before,
// and a quoted-printable value ending in "=" continues on the next line.
QList<Line> unfold(const QByteArray& data)
{
    QList<Line> lines;
    QList<QByteArray> physical = data.split('\n');
    bool softBreak = false;
    for (int i = 0; i < physical.size(); ++i) {
        QByteArray text = physical.at(i);
        if (text.endsWith('\r')) {
            text.chop(1);
        }
        if (i == 0 && text.startsWith("\xEF\xBB\xBF")) {
            text.remove(0, 3);
        }
        if (softBreak && !lines.isEmpty()) {
            lines.last().text.chop(1); // the "="
            lines.last().text += text;
        } else if ((text.startsWith(' ') || text.startsWith('\t')) && !lines.isEmpty()) {
            lines.last().text += text.mid(1);
        } else {
            lines.append({i + 1, text});
        }
        const QByteArray& current = lines.isEmpty() ? text : lines.last().text;
        const qsizetype colon = current.indexOf(':');
        softBreak = colon > 0 && current.endsWith('=') && isQuotedPrintable(current.left(colon));
    }
    return lines;
}

QByteArray decodeQuotedPrintable(const QByteArray& in)
{
    QByteArray out;
    out.reserve(in.size());
    for (qsizetype i = 0; i < in.size(); ++i) {
        if (in.at(i) == '=' && i + 2 < in.size()) {
            bool ok = false;
            const int byte = in.mid(i + 1, 2).toInt(&ok, 16);
            if (ok) {
                out.append(static_cast<char>(byte));
                i += 2;
                continue;
            }
        }
        if (in.at(i) == '=' && i == in.size() - 1) {
            break; // a trailing soft break
        }
        out.append(in.at(i));
    }
    return out;
}

QString decodeText(const QByteArray& bytes, const QString& charset)
{
    if (!charset.isEmpty() && charset.compare(QLatin1String("utf-8"), Qt::CaseInsensitive) != 0) {
        QStringDecoder decoder(charset.toLatin1().constData());
        if (decoder.isValid()) {
            return decoder.decode(bytes);
        }
    }
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString text = utf8.decode(bytes);
    if (!utf8.hasError()) {
        return text;
    }
    // Old 2.1 files without a CHARSET are often in the Windows code page.
    QStringDecoder cp1252("windows-1252");
    return cp1252.isValid() ? cp1252.decode(bytes) : QString::fromLatin1(bytes);
}

// Splits at a separator that is not escaped with a backslash (and, for parameters, not quoted).
QList<QByteArray> splitUnescaped(const QByteArray& text, char separator, bool quotes)
{
    QList<QByteArray> parts;
    QByteArray current;
    bool inQuotes = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char c = text.at(i);
        if (c == '\\' && i + 1 < text.size() && !quotes) {
            current += c;
            current += text.at(++i);
        } else if (quotes && c == '"') {
            inQuotes = !inQuotes;
            current += c;
        } else if (c == separator && !inQuotes) {
            parts.append(current);
            current.clear();
        } else {
            current += c;
        }
    }
    parts.append(current);
    return parts;
}

QString unescape(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\\') && i + 1 < text.size()) {
            const QChar n = text.at(++i);
            if (n == QLatin1Char('n') || n == QLatin1Char('N')) {
                out += QLatin1Char('\n');
            } else {
                out += n;
            }
        } else {
            out += c;
        }
    }
    return out;
}

[[noreturn]] void broken(int line, const QString& why)
{
    throw SourceError(QStringLiteral("contacts file, line %1: %2").arg(line).arg(why));
}

Property parseLine(const Line& line)
{
    // The value starts at the first colon that is not inside a quoted parameter value.
    qsizetype colon = -1;
    bool inQuotes = false;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        if (line.text.at(i) == '"') {
            inQuotes = !inQuotes;
        } else if (line.text.at(i) == ':' && !inQuotes) {
            colon = i;
            break;
        }
    }
    if (colon <= 0) {
        broken(line.number, QStringLiteral("not a vCard line"));
    }
    const QList<QByteArray> head = splitUnescaped(line.text.left(colon), ';', true);
    Property property;
    QByteArray name = head.first().trimmed();
    const qsizetype dot = name.lastIndexOf('.');
    if (dot >= 0) {
        name = name.mid(dot + 1); // "item1.EMAIL": the group does not matter here
    }
    if (name.isEmpty()) {
        broken(line.number, QStringLiteral("a property without a name"));
    }
    property.name = QString::fromLatin1(name).toUpper();
    bool quotedPrintable = false;
    QString charset;
    for (qsizetype i = 1; i < head.size(); ++i) {
        const QByteArray parameter = head.at(i).trimmed();
        const qsizetype eq = parameter.indexOf('=');
        const QString key = eq < 0 ? QStringLiteral("TYPE") : QString::fromLatin1(parameter.left(eq)).toUpper();
        QString value = QString::fromUtf8(eq < 0 ? parameter : parameter.mid(eq + 1));
        if (value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')) && value.size() >= 2) {
            value = value.mid(1, value.size() - 2);
        }
        if (key == QLatin1String("ENCODING")) {
            quotedPrintable = value.compare(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive) == 0 ||
                              value.compare(QLatin1String("QP"), Qt::CaseInsensitive) == 0;
        } else if (key == QLatin1String("CHARSET")) {
            charset = value;
        } else if (key == QLatin1String("TYPE")) {
            if (value.compare(QLatin1String("QUOTED-PRINTABLE"), Qt::CaseInsensitive) == 0) {
                quotedPrintable = true;
            }
            for (const QString& t : value.split(QLatin1Char(','))) {
                property.types.append(t.trimmed().toLower());
            }
        }
    }
    QByteArray raw = line.text.mid(colon + 1);
    if (quotedPrintable) {
        raw = decodeQuotedPrintable(raw);
    }
    property.value = decodeText(raw, charset);
    return property;
}

QStringList components(const QString& value)
{
    QStringList parts;
    for (const QByteArray& part : splitUnescaped(value.toUtf8(), ';', false)) {
        parts.append(unescape(QString::fromUtf8(part)).trimmed());
    }
    return parts;
}
} // namespace

QList<VCardReader::Contact> VCardReader::parse(const QByteArray& data)
{
    QList<Contact> contacts;
    std::optional<Contact> card;
    int emails = 0;
    int cardLine = 0;
    QString structuredName;
    for (const Line& line : unfold(data)) {
        if (line.text.trimmed().isEmpty()) {
            continue;
        }
        const Property p = parseLine(line);
        if (p.name == QLatin1String("BEGIN")) {
            if (card) {
                broken(line.number, QStringLiteral("a card begins inside another card"));
            }
            if (p.value.trimmed().compare(QLatin1String("VCARD"), Qt::CaseInsensitive) != 0) {
                broken(line.number, QStringLiteral("not a vCard"));
            }
            card = Contact();
            emails = 0;
            cardLine = line.number;
            structuredName.clear();
            continue;
        }
        if (!card) {
            broken(line.number, QStringLiteral("a line outside BEGIN:VCARD ... END:VCARD"));
        }
        Contact& c = *card;
        if (p.name == QLatin1String("END")) {
            if (c.value(QStringLiteral("FullName")).isEmpty() && !structuredName.isEmpty()) {
                c.insert(QStringLiteral("FullName"), structuredName);
            }
            contacts.append(c);
            card.reset();
        } else if (p.name == QLatin1String("FN")) {
            c.insert(QStringLiteral("FullName"), unescape(p.value).trimmed());
        } else if (p.name == QLatin1String("N")) {
            const QStringList n = components(p.value);
            c.insert(QStringLiteral("FirstName"), n.value(1));
            // prefix, given, additional, family, suffix
            QStringList whole;
            for (const int i : {3, 1, 2, 0, 4}) {
                if (!n.value(i).isEmpty()) {
                    whole.append(n.value(i));
                }
            }
            structuredName = whole.join(QLatin1Char(' '));
        } else if (p.name == QLatin1String("ORG")) {
            c.insert(QStringLiteral("CompanyName"), components(p.value).value(0));
        } else if (p.name == QLatin1String("EMAIL")) {
            if (emails < 3) {
                c.insert(QStringLiteral("Email%1Address").arg(++emails), unescape(p.value).trimmed());
            }
        } else if (p.name == QLatin1String("ADR") && p.types.contains(QLatin1String("work"))) {
            // post office box; extended; street; locality; region; postal code; country
            const QStringList a = components(p.value);
            c.insert(QStringLiteral("BusinessAddressStreet"), a.value(2));
            c.insert(QStringLiteral("BusinessAddressCity"), a.value(3));
            c.insert(QStringLiteral("BusinessAddressPostalCode"), a.value(5));
        } else if (p.name == QLatin1String("NOTE")) {
            c.insert(QStringLiteral("Body"), unescape(p.value));
        }
    }
    if (card) {
        broken(cardLine, QStringLiteral("the card that begins here has no END:VCARD"));
    }
    return contacts;
}
