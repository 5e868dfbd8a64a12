/*
 * Keeps a bounded, masked transcript of one mail operation. start() resets it. The info, error,
 * sent, received and curlText calls split their input into lines and pass each through add(),
 * which masks the secret and caps the list. sentLine() sorts client lines into shown commands,
 * hidden commands and a login state. In that state everything sent is dropped and server
 * challenges are swallowed until the first ordinary reply. text() and saveXml() render the same
 * entries and note how many were dropped.
 */
#include "platform/mail/MailLog.h"

#include "platform/text/TextTable.h"

#include <QDateTime>
#include <QRegularExpression>
#include <QSaveFile>
#include <QXmlStreamWriter>

namespace
{
// Once the list passes 400 entries, each add removes the entry at index 4. The first four stay,
// and the rest form a sliding window of the 396 most recent lines.
constexpr int maxEntries = 400;
constexpr int keptHead = 4;

// Commands whose text is safe to show. Anything else a client sends is hidden, so a new way
// of logging in can never leak into the log by being forgotten here.
const QStringList& safeCommands()
{
    // USER is listed, so a POP3 user name is shown, while the PASS line that follows counts as a
    // login command. UID is listed so that tagged lines such as "A5 UID FETCH ..." stay visible.
    static const QStringList words{"EHLO",   "HELO",   "STARTTLS",   "MAIL",   "RCPT",    "DATA", "QUIT",    "RSET",
                                   "NOOP",   "CAPA",   "STLS",       "STAT",   "LIST",    "UIDL", "RETR",    "DELE",
                                   "TOP",    "USER",   "CAPABILITY", "SELECT", "EXAMINE", "UID",  "EXPUNGE", "CLOSE",
                                   "LOGOUT", "APPEND", "STORE",      "SEARCH", "FETCH",   "ID",   "ENABLE",  "STATUS"};
    return words;
}

const QStringList& loginCommands()
{
    static const QStringList words{"AUTH", "AUTHENTICATE", "LOGIN", "PASS", "APOP"};
    return words;
}

// Matches IMAP-style tags made of letters and then digits. For example, "A12" matches, while
// "MAIL" (no digits) and "12" (no letters) do not.
bool looksLikeTag(const QString& word)
{
    static const QRegularExpression tag(QStringLiteral("^[A-Za-z]+[0-9]+$"));
    return tag.match(word).hasMatch();
}

QString kindName(MailLog::Kind kind)
{
    switch (kind) {
    case MailLog::Kind::Info:
        return QStringLiteral("info");
    case MailLog::Kind::Sent:
        return QStringLiteral("sent");
    case MailLog::Kind::Received:
        return QStringLiteral("received");
    case MailLog::Kind::Error:
        return QStringLiteral("error");
    }
    // Reached only for a value outside the enum.
    return {};
}

// Strips every trailing CR and drops empty lines. For example, "250 OK\r\n" yields the single line
// "250 OK", with no empty entry after it.
QList<QByteArray> splitLines(const QByteArray& data)
{
    QList<QByteArray> lines;
    for (QByteArray line : data.split('\n')) {
        while (line.endsWith('\r')) {
            line.chop(1);
        }
        if (!line.isEmpty()) {
            lines.append(line);
        }
    }
    return lines;
}
} // namespace

// Resetting m_inLogin means a login exchange cut short in the previous operation cannot hide the
// lines of this one. A secret shorter than four characters, including none, is never masked.
void MailLog::start(const QString& method, const QString& secret)
{
    m_method = method;
    m_secret = secret;
    m_entries.clear();
    m_lastReply.clear();
    m_failed = false;
    m_inLogin = false;
    m_dropped = 0;
}

void MailLog::info(const QString& text)
{
    add(Kind::Info, text);
}

void MailLog::error(const QString& text)
{
    // m_failed stays true until the next start(), even if info lines are added later.
    m_failed = true;
    add(Kind::Error, text);
}

void MailLog::sent(const QByteArray& data)
{
    for (const QByteArray& line : splitLines(data)) {
        sentLine(line);
    }
}

void MailLog::received(const QByteArray& data)
{
    for (const QByteArray& line : splitLines(data)) {
        receivedLine(line);
    }
}

void MailLog::curlText(const QByteArray& data)
{
    // Handshake steps and connection-cache notes say nothing a reader of the error needs.
    static const QRegularExpression noise(
        QStringLiteral("^\\s*(TLSv[0-9.]+ \\((IN|OUT)\\)|old SSL session ID|Found bundle for host)"));
    // Each line that is not handshake noise is trimmed and kept as an Info entry.
    for (const QByteArray& line : splitLines(data)) {
        const QString text = QString::fromUtf8(line);
        if (!noise.match(text).hasMatch()) {
            add(Kind::Info, text.trimmed());
        }
    }
}

// While the login state is on, sent lines are dropped entirely, without even a placeholder. The
// command word is the first word, uppercased. It becomes the second word only when the line has
// more words and the first looks like a tag. For example, "A3 LOGIN user pw" gives LOGIN, and
// "AUTH PLAIN ..." gives AUTH; both switch the login state on.
void MailLog::sentLine(const QByteArray& line)
{
    if (m_inLogin) {
        return;
    }
    const QStringList words = QString::fromLatin1(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString command = words.value(0).toUpper();
    if (words.size() > 1 && looksLikeTag(words.at(0)) && !safeCommands().contains(command)) {
        command = words.at(1).toUpper();
    }
    if (loginCommands().contains(command)) {
        m_inLogin = true;
        add(Kind::Sent, Translate(QStringLiteral("[inicio de sesión oculto]")));
    } else if (safeCommands().contains(command)) {
        add(Kind::Sent, QString::fromUtf8(line));
    } else {
        // Unlisted commands, and any other line whose first word is not a listed command, appear
        // only as a fixed placeholder.
        add(Kind::Sent, Translate(QStringLiteral("[orden oculta]")));
    }
}

void MailLog::receivedLine(const QByteArray& line)
{
    // Challenges are SMTP "334" lines and "+" continuations. The first reply that is not one of
    // them, such as the final OK, ends the login state and is recorded like any other reply.
    if (m_inLogin) {
        // Challenges and continuation requests belong to the login exchange.
        if (line.startsWith("334") || line.startsWith("+ ") || line == "+") {
            return;
        }
        m_inLogin = false;
    }
    const QString text = QString::fromUtf8(line);
    m_lastReply = mask(text);
    add(Kind::Received, text);
}

QString MailLog::method() const
{
    return m_method;
}

bool MailLog::failed() const
{
    return m_failed;
}

QString MailLog::lastReply() const
{
    return m_lastReply;
}

// A negative index is treated as 0. Callers pass size() taken before an exchange, so they get only
// that exchange's replies.
QStringList MailLog::receivedSince(int index) const
{
    QStringList lines;
    for (int i = std::max(0, index); i < m_entries.size(); ++i) {
        if (m_entries.at(i).kind == Kind::Received) {
            lines.append(m_entries.at(i).text);
        }
    }
    return lines;
}

int MailLog::size() const
{
    return m_entries.size();
}

const QList<MailLog::Entry>& MailLog::entries() const
{
    return m_entries;
}

// Masking happens before storing, so neither the stored entries nor the rendered text hold the
// secret.
void MailLog::add(Kind kind, QString text)
{
    m_entries.append({kind, mask(std::move(text))});
    if (m_entries.size() > maxEntries) {
        // Keep the opening lines (what was tried) and the most recent exchange.
        m_entries.removeAt(keptHead);
        ++m_dropped;
    }
}

// Replaces every case-sensitive occurrence of the whole secret.
QString MailLog::mask(QString text) const
{
    // A second line of defence behind the hidden login exchange; a very short password would
    // blank out ordinary words, and it can only appear through that exchange anyway.
    if (m_secret.size() >= 4) {
        text.replace(m_secret, QStringLiteral("********"));
    }
    return text;
}

// The output is a header line with the method and outcome, then one line per entry prefixed by
// kind. The omitted-lines note goes before index 4, which is exactly where trimming removed
// entries.
QString MailLog::text() const
{
    QStringList lines;
    lines.append((m_failed ? Translate(QStringLiteral("%1: ha fallado")) : Translate(QStringLiteral("%1: correcto")))
                     .arg(m_method));
    for (int i = 0; i < m_entries.size(); ++i) {
        if (i == keptHead && m_dropped > 0) {
            lines.append(Translate(QStringLiteral("... (%1 líneas omitidas)")).arg(m_dropped));
        }
        const Entry& e = m_entries.at(i);
        switch (e.kind) {
        case Kind::Info:
            lines.append(QStringLiteral("  ") + e.text);
            break;
        case Kind::Sent:
            lines.append(QStringLiteral("> ") + e.text);
            break;
        case Kind::Received:
            lines.append(QStringLiteral("< ") + e.text);
            break;
        case Kind::Error:
            lines.append(Translate(QStringLiteral("Error: %1")).arg(e.text));
            break;
        }
    }
    return lines.join(QLatin1Char('\n'));
}

// QSaveFile writes to a temporary file and replaces the target only on commit(). On an open
// failure or a writer error, the existing file is left as it was. Each entry becomes an element
// named after its kind, under a mailError root carrying the method, result and write time.
bool MailLog::saveXml(const QString& path) const
{
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return false;
    }
    QXmlStreamWriter xml(&file);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("mailError"));
    xml.writeAttribute(QStringLiteral("method"), m_method);
    xml.writeAttribute(QStringLiteral("result"), m_failed ? QStringLiteral("failed") : QStringLiteral("success"));
    xml.writeAttribute(QStringLiteral("written"), QDateTime::currentDateTime().toString(Qt::ISODate));
    if (m_dropped > 0) {
        xml.writeAttribute(QStringLiteral("linesLeftOut"), QString::number(m_dropped));
    }
    for (const Entry& e : m_entries) {
        xml.writeTextElement(kindName(e.kind), e.text);
    }
    xml.writeEndElement();
    xml.writeEndDocument();
    return !xml.hasError() && file.commit();
}
