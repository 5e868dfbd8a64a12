#include "platform/mail/MailMan.h"

#include "platform/mail/Email.h"

#include <QRegularExpression>
#include <QSysInfo>
#include <QUrl>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{
struct SlistFree
{
    void operator()(curl_slist* list) const
    {
        curl_slist_free_all(list);
    }
};

// The system's fully qualified name, when it has one: the host name when it has a dot, else
// the canonical name the resolver gives for it.
QString systemFqdn()
{
    static const QString fqdn = [] {
        const QString name = QSysInfo::machineHostName();
        if (name.contains(QLatin1Char('.'))) {
            return name;
        }
        addrinfo hints{};
        hints.ai_flags = AI_CANONNAME;
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* found = nullptr;
        QString canonical;
        if (!name.isEmpty() && getaddrinfo(name.toLocal8Bit().constData(), nullptr, &hints, &found) == 0) {
            if (found && found->ai_canonname) {
                canonical = QString::fromLocal8Bit(found->ai_canonname);
            }
            freeaddrinfo(found);
        }
        return canonical.contains(QLatin1Char('.')) ? canonical : name;
    }();
    return fqdn;
}

// The local address a connection to host:port leaves from, found without sending anything: a
// UDP socket connected to the peer is given the route's source address. Empty when the host
// cannot be resolved. *family is the address family, which the real connection then keeps to.
QString localAddressTowards(const QString& host, int port, int* family)
{
    addrinfo hints{};
    hints.ai_socktype = SOCK_DGRAM;
    addrinfo* found = nullptr;
    if (getaddrinfo(host.toLatin1().constData(), QByteArray::number(port).constData(), &hints, &found) != 0) {
        return {};
    }
    QString address;
    for (addrinfo* a = found; a && address.isEmpty(); a = a->ai_next) {
        const int fd = ::socket(a->ai_family, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (fd < 0) {
            continue;
        }
        sockaddr_storage local{};
        socklen_t length = sizeof local;
        if (::connect(fd, a->ai_addr, a->ai_addrlen) == 0 &&
            ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length) == 0) {
            char text[INET6_ADDRSTRLEN] = {};
            const void* raw = local.ss_family == AF_INET6
                                  ? static_cast<const void*>(&reinterpret_cast<sockaddr_in6*>(&local)->sin6_addr)
                                  : static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(&local)->sin_addr);
            if (inet_ntop(local.ss_family, raw, text, sizeof text)) {
                address = QString::fromLatin1(text);
                *family = local.ss_family;
            }
        }
        ::close(fd);
    }
    freeaddrinfo(found);
    return address;
}
MailServerSettings::Security securityOf(bool implicitTls, bool startTls)
{
    if (implicitTls) {
        return MailServerSettings::Security::ImplicitTls;
    }
    return startTls ? MailServerSettings::Security::StartTls : MailServerSettings::Security::Plain;
}

// Recipients whose RCPT TO got a 4xx or 5xx reply, read from the exchange.
QStringList refusedRecipients(const MailLog& log, int from)
{
    static const QRegularExpression rcpt(QStringLiteral("^RCPT TO:\\s*<([^>]*)>"),
                                         QRegularExpression::CaseInsensitiveOption);
    QStringList refused;
    QString pending;
    const auto& entries = log.entries();
    for (int i = std::max(0, from); i < entries.size(); ++i) {
        const MailLog::Entry& e = entries.at(i);
        if (e.kind == MailLog::Kind::Sent) {
            const auto m = rcpt.match(e.text);
            pending = m.hasMatch() ? m.captured(1) : QString();
        } else if (e.kind == MailLog::Kind::Received && !pending.isEmpty()) {
            if (e.text.startsWith(QLatin1Char('4')) || e.text.startsWith(QLatin1Char('5'))) {
                refused.append(pending);
            }
            pending.clear();
        }
    }
    return refused;
}
} // namespace

MailMan::MailMan() = default;

QString MailMan::heloName(const QString& fqdn, const QString& localAddress)
{
    // RFC 5321 4.1.4: a fully qualified domain name, or else an address literal.
    static const QRegularExpression valid(
        QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?(\\.[A-Za-z0-9]([A-Za-z0-9-]*[A-Za-z0-9])?)+$"));
    if (valid.match(fqdn).hasMatch()) {
        return fqdn;
    }
    if (localAddress.contains(QLatin1Char(':'))) {
        return QStringLiteral("[IPv6:%1]").arg(localAddress);
    }
    if (!localAddress.isEmpty()) {
        return QStringLiteral("[%1]").arg(localAddress);
    }
    return {};
}

MailMan::~MailMan() = default;

void MailMan::setSmtpHost(const QString& host)
{
    m_smtpHost = host.trimmed();
}

void MailMan::setSmtpPort(int port)
{
    m_smtpPort = port;
}

void MailMan::setSmtpUsername(const QString& user)
{
    m_smtpUser = user;
}

void MailMan::setSmtpPassword(const QString& password)
{
    m_smtpPassword = password;
}

void MailMan::setSmtpSsl(bool on)
{
    m_smtpSsl = on;
}

void MailMan::setStartTls(bool on)
{
    m_startTls = on;
}

void MailMan::setMailHost(const QString& host)
{
    m_popHost = host.trimmed();
}

void MailMan::setMailPort(int port)
{
    m_popPort = port;
}

void MailMan::setPopUsername(const QString& user)
{
    m_popUser = user;
}

void MailMan::setPopPassword(const QString& password)
{
    m_popPassword = password;
}

void MailMan::setPopSsl(bool on)
{
    m_popSsl = on;
}

void MailMan::setPop3Spa(bool on)
{
    m_pop3Spa = on;
}

void MailMan::setCaFile(const QString& path)
{
    m_caFile = path;
}

void MailMan::setCancelCheck(const std::function<bool()>& check)
{
    m_smtp.setCancelCheck(check);
    m_pop.setCancelCheck(check);
}

void MailMan::setTimeoutSeconds(int seconds)
{
    m_timeoutSeconds = seconds;
}

void MailMan::setMaxMessageBytes(qint64 bytes)
{
    m_maxMessageBytes = bytes > 0 ? bytes : MailServerSettings::DefaultMaxMessageBytes;
}

QString MailMan::lastErrorText() const
{
    return m_log.text();
}

bool MailMan::saveLastError(const QString& path) const
{
    return m_log.saveXml(path);
}

MailServerSettings MailMan::smtpSettings() const
{
    MailServerSettings s;
    s.host = m_smtpHost;
    s.port = m_smtpPort;
    s.security = securityOf(m_smtpSsl, m_startTls);
    s.user = m_smtpUser;
    s.password = m_smtpUser.isEmpty() ? QString() : m_smtpPassword;
    s.caFile = m_caFile;
    s.timeoutSeconds = m_timeoutSeconds;
    s.maxMessageBytes = m_maxMessageBytes;
    return s;
}

MailServerSettings MailMan::popSettings() const
{
    MailServerSettings s;
    s.host = m_popHost;
    s.port = m_popPort;
    s.security = m_popSsl ? MailServerSettings::Security::ImplicitTls : MailServerSettings::Security::Plain;
    s.user = m_popUser;
    s.password = m_popPassword;
    s.caFile = m_caFile;
    s.timeoutSeconds = m_timeoutSeconds;
    s.maxMessageBytes = m_maxMessageBytes;
    return s;
}

bool MailMan::sendEmail(const Email& email)
{
    const MailServerSettings settings = smtpSettings();
    m_log.start(QStringLiteral("SendEmail"), settings.password);

    if (!Email::isValidAddress(email.fromAddress())) {
        m_log.error(QStringLiteral("The message has no valid From address (\"%1\").").arg(email.fromAddress()));
        return false;
    }
    const QStringList recipients = email.allRecipientAddresses();
    if (recipients.isEmpty()) {
        m_log.error(QStringLiteral("The message has no recipients."));
        return false;
    }
    const QByteArray data = email.toMime();

    // A connection made with other settings (security, login, server) is never reused.
    if (m_smtp.isOpen() && !(m_smtpOpenWith == settings)) {
        m_log.info(QStringLiteral("Settings changed: closing the previous connection."));
        m_smtp.close();
    }
    // The EHLO name goes as the URL path. Without a FQDN it is the address literal of the local
    // end, which the connection is then held to (the same address family).
    int family = AF_UNSPEC;
    QString helo = heloName(systemFqdn(), {});
    if (helo.isEmpty()) {
        helo = heloName({}, localAddressTowards(settings.host, settings.port, &family));
    }
    if (helo.isEmpty()) {
        helo = QStringLiteral("localhost"); // the host cannot be resolved: the send fails anyway
    }
    void* handle = m_smtp.begin(settings, "smtp", "smtps", QUrl::toPercentEncoding(helo), m_log);
    if (!handle) {
        return false;
    }
    m_smtpOpenWith = settings;
    CURL* c = static_cast<CURL*>(handle);
    if (family == AF_INET || family == AF_INET6) {
        curl_easy_setopt(c, CURLOPT_IPRESOLVE, family == AF_INET ? long(CURL_IPRESOLVE_V4) : long(CURL_IPRESOLVE_V6));
    }
    const QByteArray from = "<" + email.fromAddress().toUtf8() + ">";
    curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.constData());
    std::unique_ptr<curl_slist, SlistFree> rcpt;
    for (const QString& address : recipients) {
        rcpt.reset(curl_slist_append(rcpt.release(), ("<" + address.toUtf8() + ">").constData()));
    }
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt.get());
    // One refused recipient must not stop the message to the others.
    curl_easy_setopt(c, CURLOPT_MAIL_RCPT_ALLLOWFAILS, 1L);
    m_smtp.setUpload(data);

    const int exchangeStart = m_log.size();
    const bool ok = m_smtp.perform(m_log);
    const QStringList refused = refusedRecipients(m_log, exchangeStart);
    if (!ok) {
        if (!refused.isEmpty() && refused.size() == recipients.size()) {
            m_log.error(
                QStringLiteral("The server refused every recipient: %1").arg(refused.join(QStringLiteral(", "))));
        }
        if (!m_log.lastReply().isEmpty()) {
            m_log.error(QStringLiteral("Last server reply: ") + m_log.lastReply());
        }
        // Start the next send on a new connection rather than on one in an unknown state.
        m_smtp.close();
        return false;
    }
    if (!refused.isEmpty()) {
        m_log.info(QStringLiteral("Sent, but the server refused these recipients: %1")
                       .arg(refused.join(QStringLiteral(", "))));
    }
    m_log.info(QStringLiteral("Message accepted: ") + m_log.lastReply());
    return true;
}

bool MailMan::closeSmtpConnection()
{
    m_log.start(QStringLiteral("CloseSmtpConnection"));
    m_smtp.close();
    return true;
}

void* MailMan::beginPop(const QByteArray& path)
{
    void* handle = m_pop.begin(m_popOpenWith, "pop3", "pop3s", path, m_log);
    if (handle && m_popSpaOpenWith) {
        curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_LOGIN_OPTIONS, "AUTH=NTLM");
    }
    return handle;
}

void MailMan::explainPopLoginFailure(int fromEntry)
{
    if (!m_popSpaOpenWith) {
        return;
    }
    bool offersNtlm = false;
    for (const QString& line : m_log.receivedSince(fromEntry)) {
        if (line.startsWith(QStringLiteral("SASL"), Qt::CaseInsensitive) &&
            line.contains(QStringLiteral("NTLM"), Qt::CaseInsensitive)) {
            offersNtlm = true;
        }
    }
    if (!offersNtlm) {
        m_log.error(QStringLiteral("The server does not offer NTLM login (secure password authentication, SPA). "
                                   "Switch SPA off for this account to log in with user name and password."));
    }
}

bool MailMan::openPopSession()
{
    m_pop.close();
    m_popOpen = false;
    m_popBroken = false;
    m_popOpenWith = popSettings();
    m_popSpaOpenWith = m_pop3Spa;
    if (m_popOpenWith.user.isEmpty()) {
        m_log.error(QStringLiteral("No POP3 user name."));
        return false;
    }
    void* handle = beginPop({});
    if (!handle) {
        return false;
    }
    curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_CUSTOMREQUEST, "NOOP");
    curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_NOBODY, 1L);
    const int exchangeStart = m_log.size();
    if (!m_pop.perform(m_log)) {
        if (m_pop.lastCurlCode() == CURLE_LOGIN_DENIED) {
            explainPopLoginFailure(exchangeStart);
        }
        m_pop.close();
        return false;
    }
    m_popOpen = true;
    m_popMarked = 0;
    ++m_popSessionId;
    return true;
}

bool MailMan::checkPopConnection()
{
    if (m_pop.reconnected()) {
        // Message numbers and deletion marks belong to the lost connection.
        m_popBroken = true;
        m_log.error(QStringLiteral("The connection to the POP3 server was lost during the session; "
                                   "deletions of the session were not made. Start a new session."));
        return false;
    }
    return true;
}

bool MailMan::pop3BeginSession()
{
    m_log.start(QStringLiteral("Pop3BeginSession"), m_popPassword);
    return openPopSession();
}

std::optional<QList<MailMan::ListedMessage>> MailMan::listMail()
{
    m_log.start(QStringLiteral("ListMail"), m_popPassword);
    return listPop();
}

std::unique_ptr<EmailBundle> MailMan::fetchMail(const QList<ListedMessage>& listed, qint64 maxBytes)
{
    m_log.start(QStringLiteral("FetchMail"), m_popPassword);
    return fetchPop(listed, maxBytes);
}

std::unique_ptr<EmailBundle> MailMan::copyMail()
{
    m_log.start(QStringLiteral("CopyMail"), m_popPassword);
    const std::optional<QList<ListedMessage>> listing = listPop();
    if (!listing) {
        return nullptr;
    }
    std::unique_ptr<EmailBundle> bundle = fetchPop(*listing, 0);
    if (bundle) {
        m_log.info(QStringLiteral("%1 messages copied.").arg(bundle->messageCount()));
    }
    return bundle;
}

std::optional<QList<MailMan::ListedMessage>> MailMan::listPop()
{
    if (!m_popOpen || m_popBroken || !(m_popOpenWith == popSettings()) || m_popSpaOpenWith != m_pop3Spa) {
        if (!openPopSession()) {
            return std::nullopt;
        }
    }
    // LIST gives each message's size, so that one over the limit is never fetched.
    QHash<int, qint64> sizes;
    void* handle = beginPop({});
    if (!handle) {
        return std::nullopt;
    }
    curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_CUSTOMREQUEST, "LIST");
    if (!m_pop.perform(m_log) || !checkPopConnection()) {
        return std::nullopt;
    }
    for (const QByteArray& line : m_pop.body().split('\n')) {
        const QList<QByteArray> words = line.trimmed().split(' ');
        bool isNumber = false;
        const int number = words.value(0).toInt(&isNumber);
        if (isNumber && number > 0) {
            sizes.insert(number, words.value(1).toLongLong());
        }
    }
    // UIDL gives numbers and unique ids; a server without it still answers LIST.
    QList<ListedMessage> listing;
    handle = beginPop({});
    if (!handle) {
        return std::nullopt;
    }
    curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_CUSTOMREQUEST, "UIDL");
    const bool haveUids = m_pop.perform(m_log);
    if (!checkPopConnection()) {
        return std::nullopt;
    }
    if (haveUids) {
        for (const QByteArray& line : m_pop.body().split('\n')) {
            const QList<QByteArray> words = line.trimmed().split(' ');
            bool isNumber = false;
            const int number = words.value(0).toInt(&isNumber);
            if (isNumber && number > 0) {
                listing.append({number, QString::fromLatin1(words.value(1)), sizes.value(number)});
            }
        }
    } else {
        QList<int> numbers = sizes.keys();
        std::sort(numbers.begin(), numbers.end());
        for (const int number : numbers) {
            listing.append({number, QString(), sizes.value(number)});
        }
    }
    m_log.info(QStringLiteral("%1 messages listed.").arg(listing.size()));
    return listing;
}

std::unique_ptr<EmailBundle> MailMan::fetchPop(const QList<ListedMessage>& listed, qint64 maxBytes)
{
    if (!m_popOpen || m_popBroken) {
        m_log.error(QStringLiteral("No POP3 session open: list the mailbox first."));
        return nullptr;
    }
    const qint64 limit = m_popOpenWith.maxMessageBytes;
    QList<EmailBundle::Message> messages;
    qint64 held = 0;
    for (const ListedMessage& entry : listed) {
        if (maxBytes > 0 && held >= maxBytes) {
            break;
        }
        const int number = entry.number;
        if (entry.size > limit) {
            const QString why =
                QStringLiteral("Message %1 (%2) is larger than the limit of %3; it was left on the server.")
                    .arg(number)
                    .arg(CurlSession::sizeText(entry.size), CurlSession::sizeText(limit));
            m_log.info(why);
            messages.append({QByteArray(), entry.uid, number, why});
            continue;
        }
        if (!beginPop(QByteArray::number(number))) {
            return nullptr;
        }
        if (!m_pop.perform(m_log)) {
            if (m_pop.bodyTooLarge()) {
                // The server sent more than it announced (or a message that never ends). The
                // connection is in the middle of that message: go on with a new session. Its
                // numbers are those of the listing, as nothing was removed without a QUIT.
                const QString why =
                    QStringLiteral("Message %1 is larger than the limit of %2; it was left on the server.")
                        .arg(number)
                        .arg(CurlSession::sizeText(limit));
                m_log.info(why);
                if (m_popMarked > 0) {
                    m_log.info(QStringLiteral("The %1 messages marked for deletion in the dropped session stay on "
                                              "the server.")
                                   .arg(m_popMarked));
                }
                messages.append({QByteArray(), entry.uid, number, why});
                if (!openPopSession()) {
                    return nullptr;
                }
                continue;
            }
            m_log.error(QStringLiteral("Message %1 could not be read.").arg(number));
            return nullptr;
        }
        if (!checkPopConnection()) {
            m_log.error(QStringLiteral("Message %1 could not be read.").arg(number));
            return nullptr;
        }
        held += m_pop.body().size();
        messages.append({m_pop.body(), entry.uid, number, QString()});
    }
    // The numbers belong to the session now open (deletion checks each UID before it deletes).
    auto bundle = std::make_unique<EmailBundle>(m_popSessionId);
    for (EmailBundle::Message& message : messages) {
        bundle->append(std::move(message));
    }
    m_log.info(QStringLiteral("%1 messages read.").arg(bundle->messageCount()));
    return bundle;
}

bool MailMan::deleteEmail(const EmailBundle& bundle, int index)
{
    m_log.start(QStringLiteral("DeleteEmail"), m_popPassword);
    if (!m_popOpen || m_popBroken || bundle.sessionId() != m_popSessionId) {
        m_log.error(QStringLiteral("The message does not come from the open POP3 session."));
        return false;
    }
    if (index < 0 || index >= bundle.messageCount()) {
        m_log.error(QStringLiteral("No message %1 in the bundle.").arg(index));
        return false;
    }
    const int number = bundle.number(index);
    const QString uid = bundle.uid(index);
    if (!uid.isEmpty()) {
        // Make sure the number still names the message that was read.
        void* handle = beginPop(QByteArray::number(number));
        if (!handle) {
            return false;
        }
        curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_CUSTOMREQUEST, "UIDL");
        curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_NOBODY, 1L);
        const int exchangeStart = m_log.size();
        if (!m_pop.perform(m_log) || !checkPopConnection()) {
            return false;
        }
        const QStringList replies = m_log.receivedSince(exchangeStart);
        const QStringList words = replies.value(replies.size() - 1).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        if (words.value(2) != uid) {
            m_log.error(QStringLiteral("Message %1 is no longer the message that was read; not deleted.").arg(number));
            return false;
        }
    }
    void* handle = beginPop(QByteArray::number(number));
    if (!handle) {
        return false;
    }
    curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_CUSTOMREQUEST, "DELE");
    curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_NOBODY, 1L);
    if (!m_pop.perform(m_log) || !checkPopConnection()) {
        return false;
    }
    ++m_popMarked;
    return true;
}

bool MailMan::pop3EndSession()
{
    m_log.start(QStringLiteral("Pop3EndSession"), m_popPassword);
    if (!m_popOpen) {
        m_pop.close();
        m_log.info(QStringLiteral("No POP3 session open."));
        return true;
    }
    m_popOpen = false;
    if (m_popBroken) {
        m_pop.close();
        m_log.error(QStringLiteral("The session's connection was lost; its deletions were not made."));
        return false;
    }
    // QUIT is when the server removes the messages marked for deletion: check its answer.
    void* handle = beginPop({});
    bool ok = false;
    if (handle) {
        curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_CUSTOMREQUEST, "QUIT");
        curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_NOBODY, 1L);
        ok = m_pop.perform(m_log) && checkPopConnection();
    }
    m_pop.close();
    return ok;
}
