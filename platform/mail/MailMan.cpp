/*
 * Provides SMTP sending and a POP3 session over two curl-based sessions, and records each public
 * operation in one MailLog whose secret is the relevant password. Sending is split into
 * beginSend(), which validates the message and opens the SMTP exchange, and finishSend(), which
 * transmits the MIME data. Both record whether a failure was temporary and the server's failure
 * reply, and lastErrorText() puts that reply first. POP3 settings are snapshotted when a session
 * opens. listPop() reopens the session when the snapshot no longer matches, then reads sizes
 * (LIST) and unique ids (UIDL). fetchPop() and deleteEmail() act only on the open session,
 * identified by a counter stamped into each bundle. pop3EndSession() sends QUIT, which is when
 * marked deletions take effect.
 */
#include "platform/mail/MailMan.h"

#include "platform/mail/Email.h"
#include "platform/text/TextTable.h"

#include <QRegularExpression>
#include <QUrl>
#include <curl/curl.h>

namespace
{
// Implicit TLS wins over STARTTLS. For example, (true, true) gives ImplicitTls and (false, false)
// gives Plain.
MailServerSettings::Security securityOf(bool implicitTls, bool startTls)
{
    if (implicitTls) {
        return MailServerSettings::Security::ImplicitTls;
    }
    return startTls ? MailServerSettings::Security::StartTls : MailServerSettings::Security::Plain;
}

} // namespace

MailMan::MailMan() = default;

QString MailMan::heloName(const QString& fqdn, const QString& localAddress)
{
    return SmtpSession::heloName(fqdn, localAddress);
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

// Keeps a copy for fetchPop()'s check between messages, and hands the limits to the POP session
// for the duration of each transfer.
void MailMan::setPopTimeLimits(const MailTimeLimits& limits)
{
    m_popLimits = limits;
    m_pop.setTimeLimits(limits);
}

void MailMan::setCaFile(const QString& path)
{
    m_caFile = path;
}

// The same check goes to both the SMTP and the POP session.
void MailMan::setCancelCheck(const std::function<bool()>& check)
{
    m_smtpSession.setCancelCheck(check);
    m_pop.setCancelCheck(check);
}

void MailMan::setTimeoutSeconds(int seconds)
{
    m_timeoutSeconds = seconds;
}

void MailMan::setMaxMessageBytes(qint64 bytes)
{
    // Zero or a negative value restores the default limit.
    m_maxMessageBytes = bytes > 0 ? bytes : MailServerSettings::DefaultMaxMessageBytes;
}

// For a failed SendEmail, the server's failure reply is put first. Without one, the most recent
// Error entry is used, found by scanning backwards until a non-empty text turns up. Otherwise only
// the log text is returned.
QString MailMan::lastErrorText() const
{
    // What the user reads first is the server's own answer, or, without one, why the send failed.
    if (m_log.method() == QLatin1String("SendEmail") && m_log.failed()) {
        QString first = m_failureReply;
        for (auto it = m_log.entries().crbegin(); first.isEmpty() && it != m_log.entries().crend(); ++it) {
            if (it->kind == MailLog::Kind::Error) {
                first = it->text;
            }
        }
        if (!first.isEmpty()) {
            return first + QLatin1Char('\n') + m_log.text();
        }
    }
    return m_log.text();
}

bool MailMan::lastSendTemporary() const
{
    return m_lastSendTemporary;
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
    // Without a user name the password is left out of the settings, and so also out of the log
    // masking that beginSend() sets up.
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
    // Unlike SMTP, which stays plain unless setStartTls() is on, POP3 without SSL upgrades
    // whenever the server offers STARTTLS.
    s.security =
        m_popSsl ? MailServerSettings::Security::ImplicitTls : MailServerSettings::Security::StartTlsWhenOffered;
    s.user = m_popUser;
    s.password = m_popPassword;
    s.caFile = m_caFile;
    s.timeoutSeconds = m_timeoutSeconds;
    s.maxMessageBytes = m_maxMessageBytes;
    return s;
}

bool MailMan::sendEmail(const Email& email)
{
    beginSend(email);
    return finishSend();
}

// Only the Email's address is kept in m_sending, so the caller must keep the message alive until
// finishSend() or abortSend(). A failed validation logs an error and leaves m_sending null, so the
// following finishSend() returns false.
void MailMan::beginSend(const Email& email)
{
    const MailServerSettings settings = smtpSettings();
    m_log.start(QStringLiteral("SendEmail"), settings.password);
    m_lastSendTemporary = false;
    m_failureReply.clear();
    m_sending = nullptr;

    if (!Email::isValidAddress(email.fromAddress())) {
        m_log.error(Translate(QStringLiteral("El mensaje no tiene una dirección de remitente (From) válida (\"%1\")."))
                        .arg(email.fromAddress()));
        return;
    }
    const QStringList recipients = email.allRecipientAddresses();
    if (recipients.isEmpty()) {
        m_log.error(Translate(QStringLiteral("El mensaje no tiene destinatarios.")));
        return;
    }
    m_sending = &email;
    // When begin fails, finish() is still called with no data, so the outcome tells a temporary
    // failure from a permanent one and the failure reply is captured.
    if (!m_smtpSession.begin(settings, email.fromAddress(), recipients, m_log)) {
        m_sending = nullptr;
        m_lastSendTemporary = m_smtpSession.finish({}, m_log) == SmtpSession::Outcome::TemporaryFailure;
        m_failureReply = m_smtpSession.failureReply();
    }
}

// m_sending is cleared before finishing, so a second call without a new beginSend() returns false.
// beforeData is passed on to the session's finish().
bool MailMan::finishSend(const std::function<bool()>& beforeData)
{
    if (!m_sending) {
        return false;
    }
    const Email& email = *m_sending;
    m_sending = nullptr;
    const SmtpSession::Outcome outcome = m_smtpSession.finish(email.toMime(), m_log, beforeData);
    if (outcome == SmtpSession::Outcome::Sent) {
        // On success, the last server line, the acceptance reply, is logged as the result.
        m_log.info(Translate(QStringLiteral("Mensaje aceptado: %1")).arg(m_log.lastReply()));
        return true;
    }
    m_lastSendTemporary = outcome == SmtpSession::Outcome::TemporaryFailure;
    m_failureReply = m_smtpSession.failureReply();
    return false;
}

// Does nothing unless a send is pending between beginSend() and finishSend().
void MailMan::abortSend()
{
    if (m_sending) {
        m_sending = nullptr;
        m_smtpSession.abort();
    }
}

// Starts a record without a secret and always reports success.
bool MailMan::closeSmtpConnection()
{
    m_log.start(QStringLiteral("CloseSmtpConnection"));
    m_smtpSession.close(&m_log);
    return true;
}

// Always uses m_popOpenWith, the settings snapshotted at open, so every command of a session goes
// to the same server with the same login. With SPA, libcurl's login options ask for NTLM.
void* MailMan::beginPop(const QByteArray& path)
{
    void* handle = m_pop.begin(m_popOpenWith, "pop3", "pop3s", path, m_log);
    if (handle && m_popSpaOpenWith) {
        curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_LOGIN_OPTIONS, "AUTH=NTLM");
    }
    return handle;
}

// Applies only to SPA sessions. It scans the replies of the failed exchange for a SASL capability
// line naming NTLM. If none is found, it adds an error telling the user to turn SPA off.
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
        m_log.error(Translate(
            QStringLiteral("El servidor no ofrece el inicio de sesión NTLM (autenticación de contraseña segura, "
                           "SPA). Desactive SPA en esta cuenta para iniciar sesión con usuario y contraseña.")));
    }
}

// Any earlier connection is closed and all session flags are reset before the settings are
// snapshotted. NOOP with NOBODY makes libcurl connect and log in without fetching anything.
// exchangeStart limits the SPA explanation to this attempt's replies.
bool MailMan::openPopSession()
{
    m_pop.close();
    m_popOpen = false;
    m_popBroken = false;
    m_popOpenWith = popSettings();
    m_popSpaOpenWith = m_pop3Spa;
    if (m_popOpenWith.user.isEmpty()) {
        m_log.error(Translate(QStringLiteral("Falta el nombre de usuario POP3.")));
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
    // A new session id makes every bundle from an earlier session unusable for deleteEmail(). The
    // deletion count restarts with the new connection.
    m_popOpen = true;
    m_popMarked = 0;
    ++m_popSessionId;
    return true;
}

// A transparent reconnect by the POP session invalidates message numbers and pending deletions.
// m_popBroken therefore stays set until openPopSession(): listPop() reopens, while fetchPop(),
// deleteEmail() and pop3EndSession() refuse.
bool MailMan::checkPopConnection()
{
    if (m_pop.reconnected()) {
        // Message numbers and deletion marks belong to the lost connection.
        m_popBroken = true;
        m_log.error(Translate(
            QStringLiteral("Se ha perdido la conexión con el servidor POP3 durante la sesión; no se han hecho "
                           "los borrados de la sesión. Inicie una sesión nueva.")));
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
        m_log.info(Translate(QStringLiteral("Mensajes copiados: %1.")).arg(bundle->messageCount()));
    }
    return bundle;
}

// The session is reopened when none is open, it broke, the POP settings changed since the
// snapshot, or the SPA choice changed.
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
    // Lines such as "2 4096" map message 2 to 4096 bytes. Lines whose first word is not a positive
    // number are skipped.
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
    // A failed UIDL is not fatal, but the connection is still checked, since the failed attempt
    // may have reconnected.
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
                // A message present in UIDL but missing from LIST gets size 0, so the size limit
                // does not stop it from being fetched.
                listing.append({number, QString::fromLatin1(words.value(1)), sizes.value(number)});
            }
        }
    } else {
        // Hash keys come in no set order, so they are sorted to list messages by number. Such
        // entries have no uid.
        QList<int> numbers = sizes.keys();
        std::sort(numbers.begin(), numbers.end());
        for (const int number : numbers) {
            listing.append({number, QString(), sizes.value(number)});
        }
    }
    m_log.info(Translate(QStringLiteral("Mensajes en la lista: %1.")).arg(listing.size()));
    return listing;
}

// Never reopens a session itself, because the listed numbers belong to the session they were read
// in.
std::unique_ptr<EmailBundle> MailMan::fetchPop(const QList<ListedMessage>& listed, qint64 maxBytes)
{
    if (!m_popOpen || m_popBroken) {
        m_log.error(Translate(QStringLiteral("No hay ninguna sesión POP3 abierta: lea primero la lista del buzón.")));
        return nullptr;
    }
    const qint64 limit = m_popOpenWith.maxMessageBytes;
    QList<EmailBundle::Message> messages;
    qint64 held = 0;
    for (const ListedMessage& entry : listed) {
        // Checked before each message, so at least one is read. For example, with maxBytes 100 and
        // a first message of 500 bytes, held becomes 500 and the loop stops before the second.
        if (maxBytes > 0 && held >= maxBytes) {
            break;
        }
        if (m_popLimits.readingOver()) {
            m_log.info(Translate(QStringLiteral("No se leen más mensajes: se ha alcanzado el límite de tiempo o el "
                                                "programa se cierra.")));
            break;
        }
        const int number = entry.number;
        // A message whose listed size is over the limit is never requested. It goes into the
        // bundle with no bytes, its uid and number, and the reason as its error.
        if (entry.size > limit) {
            const QString why =
                Translate(QStringLiteral("El mensaje %1 (%2) supera el límite de %3; se ha dejado en el servidor."))
                    .arg(QString::number(number), CurlSession::sizeText(entry.size), CurlSession::sizeText(limit));
            m_log.info(why);
            messages.append({QByteArray(), entry.uid, number, why});
            continue;
        }
        // A path holding the message number makes libcurl retrieve that message.
        if (!beginPop(QByteArray::number(number))) {
            return nullptr;
        }
        if (!m_pop.perform(m_log)) {
            if (m_pop.bodyTooLarge()) {
                // The server sent more than it announced (or a message that never ends). The
                // connection is in the middle of that message: go on with a new session. Its
                // numbers are those of the listing, as nothing was removed without a QUIT.
                const QString why =
                    Translate(QStringLiteral("El mensaje %1 supera el límite de %2; se ha dejado en el servidor."))
                        .arg(QString::number(number), CurlSession::sizeText(limit));
                m_log.info(why);
                // Deletions marked on the abandoned connection are lost with it, so the user is
                // told how many stay on the server.
                if (m_popMarked > 0) {
                    m_log.info(
                        Translate(QStringLiteral("Los %1 mensajes marcados para borrar en la sesión perdida se quedan "
                                                 "en el servidor."))
                            .arg(m_popMarked));
                }
                messages.append({QByteArray(), entry.uid, number, why});
                if (!openPopSession()) {
                    return nullptr;
                }
                continue;
            }
            m_log.error(Translate(QStringLiteral("No se ha podido leer el mensaje %1.")).arg(number));
            return nullptr;
        }
        // A reconnect during RETR means the body may belong to another numbering, so it is
        // discarded.
        if (!checkPopConnection()) {
            m_log.error(Translate(QStringLiteral("No se ha podido leer el mensaje %1.")).arg(number));
            return nullptr;
        }
        // Only bytes actually read count towards maxBytes; skipped messages add nothing.
        held += m_pop.body().size();
        messages.append({m_pop.body(), entry.uid, number, QString()});
    }
    // The numbers belong to the session now open (deletion checks each UID before it deletes).
    auto bundle = std::make_unique<EmailBundle>(m_popSessionId);
    for (EmailBundle::Message& message : messages) {
        bundle->append(std::move(message));
    }
    m_log.info(Translate(QStringLiteral("Mensajes leídos: %1.")).arg(bundle->messageCount()));
    return bundle;
}

// The bundle must carry the current session id, and the index must lie within it.
bool MailMan::deleteEmail(const EmailBundle& bundle, int index)
{
    m_log.start(QStringLiteral("DeleteEmail"), m_popPassword);
    if (!m_popOpen || m_popBroken || bundle.sessionId() != m_popSessionId) {
        m_log.error(Translate(QStringLiteral("El mensaje no procede de la sesión POP3 abierta.")));
        return false;
    }
    if (index < 0 || index >= bundle.messageCount()) {
        m_log.error(Translate(QStringLiteral("No existe el mensaje %1 en el lote.")).arg(index));
        return false;
    }
    const int number = bundle.number(index);
    const QString uid = bundle.uid(index);
    // UIDL for one number with NOBODY returns a single line such as "+OK 3 abc", so the third word
    // is the uid. When the line is missing or shorter, the comparison fails and nothing is
    // deleted. A message without a uid is deleted by number unchecked.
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
            m_log.error(Translate(QStringLiteral("El mensaje %1 ya no es el mensaje que se leyó; no se ha borrado."))
                            .arg(number));
            return false;
        }
    }
    void* handle = beginPop(QByteArray::number(number));
    if (!handle) {
        return false;
    }
    // DELE only marks the message; the server removes it at QUIT. m_popMarked counts the marks for
    // the lost-session notice.
    curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_CUSTOMREQUEST, "DELE");
    curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_NOBODY, 1L);
    if (!m_pop.perform(m_log) || !checkPopConnection()) {
        return false;
    }
    ++m_popMarked;
    return true;
}

// With no open session this still closes the connection and succeeds. m_popOpen is cleared before
// QUIT, so the session ends even when QUIT fails.
bool MailMan::pop3EndSession()
{
    m_log.start(QStringLiteral("Pop3EndSession"), m_popPassword);
    if (!m_popOpen) {
        m_pop.close();
        m_log.info(Translate(QStringLiteral("No hay ninguna sesión POP3 abierta.")));
        return true;
    }
    m_popOpen = false;
    if (m_popBroken) {
        m_pop.close();
        m_log.error(Translate(QStringLiteral("Se ha perdido la conexión de la sesión; no se han hecho sus borrados.")));
        return false;
    }
    // QUIT is when the server removes the messages marked for deletion: check its answer.
    void* handle = beginPop({});
    bool ok = false;
    if (handle) {
        curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_CUSTOMREQUEST, "QUIT");
        curl_easy_setopt(static_cast<CURL*>(handle), CURLOPT_NOBODY, 1L);
        // A reconnect here would mean QUIT went to a fresh connection with no marks, so it counts
        // as failure. The connection is closed either way.
        ok = m_pop.perform(m_log) && checkPopConnection();
    }
    m_pop.close();
    return ok;
}
