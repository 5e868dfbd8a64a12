/*
 * Runs SMTP client sessions over a QSslSocket that can stay open from one send to the next.
 * begin() resets the per-send state and keeps the connection only when it was opened with equal
 * settings and is still quiet. Otherwise open() connects, reads the greeting, says EHLO (or HELO),
 * upgrades with STARTTLS when asked and logs in; begin() then writes the envelope, pipelined when
 * the server allows. finish() reads the envelope replies in transaction(), sends the message and
 * the ending dot, and retries once on a fresh connection when a reused one failed before
 * answering. All traffic goes through command(), writeAll() and readReply(), which drop the socket
 * on failure; waits are cut into slices so a cancel check can end them early.
 */
#include "platform/mail/SmtpSession.h"

#include "platform/mail/CurlSession.h"
#include "platform/mail/MailLog.h"
#include "platform/text/TextTable.h"

#include <QElapsedTimer>
#include <QHostAddress>
#include <QMessageAuthenticationCode>
#include <QRegularExpression>
#include <QSslConfiguration>
#include <QSslSocket>
#include <QSysInfo>
#include <cstring>
#include <netdb.h>
#include <optional>

namespace
{
// A reply longer than this, or with more lines, is not an SMTP reply.
constexpr qsizetype maxReplyBytes = 64 * 1024;
constexpr int maxReplyLines = 500;
// QUIT waits no longer than this for its answer: the message is already delivered.
constexpr int quitWaitMs = 5000;
// How often a wait asks the cancel check.
constexpr int cancelSliceMs = 200;

// The system's fully qualified name, when it has one: the host name when it has a dot, else
// the canonical name the resolver gives for it.
QString systemFqdn()
{
    // Worked out once per process; the static local's initializer runs only once, even with
    // several threads.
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
        // Only a canonical name with a dot replaces the host name; otherwise the host name is
        // returned as it is, and heloName rejects it if it has no dot.
        return canonical.contains(QLatin1Char('.')) ? canonical : name;
    }();
    return fqdn;
}

QString addressText(QHostAddress address)
{
    bool mapped = false;
    const quint32 v4 = address.toIPv4Address(&mapped);
    if (mapped) {
        address = QHostAddress(v4);
    }
    address.setScopeId({});
    return address.toString();
}

// True when every UTF-16 unit is at most 0x7f; an empty string counts as ASCII.
bool isAscii(const QString& text)
{
    for (const QChar c : text) {
        if (c.unicode() > 0x7f) {
            return false;
        }
    }
    return true;
}

// Text for a failed TLS handshake. With no handshake errors it is the socket's own error;
// otherwise a hint, chosen by whether any error was a host name mismatch, followed by the text of
// every error joined with semicolons.
QString tlsFailureText(const QSslSocket& socket)
{
    QStringList details;
    bool hostName = false;
    for (const QSslError& e : socket.sslHandshakeErrors()) {
        hostName = hostName || e.error() == QSslError::HostNameMismatch;
        details.append(e.errorString());
    }
    if (details.isEmpty()) {
        return Translate(QStringLiteral("No se pudo establecer la conexión cifrada (TLS): %1"))
            .arg(socket.errorString());
    }
    const QString what = hostName
                             ? Translate(QStringLiteral("El certificado del servidor no es para el nombre %1."))
                                   .arg(socket.peerVerifyName())
                             : Translate(QStringLiteral("No se pudo verificar el certificado del servidor. Si lo firma "
                                                        "una autoridad de certificación privada, añádala a las del "
                                                        "sistema (update-ca-certificates) o nombre su archivo en "
                                                        "SSL_CERT_FILE."));
    return what + QLatin1Char(' ') + details.join(QStringLiteral("; "));
}
} // namespace

QString SmtpSession::Reply::text() const
{
    // Lines of a multiline reply joined with LF, each line still starting with its code.
    return lines.join(QLatin1Char('\n'));
}

SmtpSession::SmtpSession() = default;

SmtpSession::~SmtpSession() = default;

QString SmtpSession::heloName(const QString& fqdn, const QString& localAddress)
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

namespace
{
// QByteArray::contains("\n.") goes through a pattern matcher: slow on every message sent.
bool hasLineStartingWithDot(const QByteArray& message)
{
    const char* from = message.constData();
    const char* const end = from + message.size();
    while (from < end) {
        const char* lf = static_cast<const char*>(std::memchr(from, '\n', size_t(end - from)));
        // A final LF with nothing after it starts no line.
        if (!lf || lf + 1 >= end) {
            return false;
        }
        if (lf[1] == '.') {
            return true;
        }
        from = lf + 1;
    }
    return false;
}
} // namespace

// Builds the whole DATA payload: lines that start with a dot are dot-stuffed, a CRLF is added when
// the text does not end in one, then comes the ending "." line. For example "a\r\n.b" becomes
// "a\r\n..b\r\n.\r\n".
QByteArray SmtpSession::dataBlock(const QByteArray& message)
{
    QByteArray out;
    // Room for one extra dot per 64 bytes plus the ending; needing more only costs a reallocation.
    out.reserve(message.size() + message.size() / 64 + 8);
    qsizetype from = 0;
    // The first line has no LF before it, so it is checked separately.
    if (message.startsWith('.')) {
        out += '.';
    }
    // RFC 5321 4.5.2: a line that starts with a dot gets a second one.
    for (qsizetype at = message.indexOf("\n.", from); at >= 0; at = message.indexOf("\n.", from)) {
        out.append(message.constData() + from, at + 1 - from);
        out += '.';
        from = at + 1;
    }
    out.append(message.constData() + from, message.size() - from);
    if (!out.endsWith("\r\n")) {
        out += "\r\n";
    }
    out += ".\r\n";
    return out;
}

bool SmtpSession::isOpen() const
{
    return m_socket && m_socket->state() == QAbstractSocket::ConnectedState;
}

// Aborts without QUIT and forgets what EHLO reported. m_openWith is kept, and finish reopens with
// it after a drop.
void SmtpSession::drop()
{
    if (m_socket) {
        m_socket->abort();
        m_socket.reset();
    }
    m_extensions.clear();
    m_pipelining = false;
    m_smtpUtf8 = false;
}

// QUIT is sent only on an open connection, with its wait capped at quitWaitMs and the previous
// timeout restored afterwards; with no log given, its traffic goes to a throwaway one. drop() runs
// in every case.
void SmtpSession::close(MailLog* log)
{
    if (isOpen()) {
        MailLog ignored;
        MailLog& out = log ? *log : ignored;
        const int timeout = m_timeoutMs;
        m_timeoutMs = std::min(m_timeoutMs, quitWaitMs);
        Reply reply;
        command("QUIT", reply, out);
        m_timeoutMs = timeout;
        // command() drops the socket when QUIT fails, so it may already be gone here.
        if (m_socket) {
            m_socket->disconnectFromHost();
        }
    }
    drop();
}

// Logs why and returns outcome unchanged. The first reply passed since begin() is kept as the
// failure reply; later ones do not replace it.
SmtpSession::Outcome SmtpSession::fail(Outcome outcome, const QString& why, MailLog& log, const Reply* reply)
{
    if (reply && m_failureReply.isEmpty()) {
        m_failureReply = reply->text();
    }
    log.error(why);
    return outcome;
}

SmtpSession::Outcome SmtpSession::send(const MailServerSettings& settings,
                                       const QString& from,
                                       const QStringList& recipients,
                                       const QByteArray& message,
                                       MailLog& log)
{
    // When begin gets no connection, m_begun stays false and finish returns the refusal that open
    // recorded.
    begin(settings, from, recipients, log);
    return finish(message, log);
}

bool SmtpSession::begin(const MailServerSettings& settings,
                        const QString& from,
                        const QStringList& recipients,
                        MailLog& log)
{
    // Per-send state is reset before anything else, so refusals and failure text never carry over
    // from an earlier send.
    m_refused.clear();
    m_failureReply.clear();
    m_from = from;
    m_recipients = recipients;
    m_begun = false;
    if (m_socket && !(m_openWith == settings)) {
        // A send never travels over a connection made with other security or login.
        log.info(Translate(QStringLiteral("Los datos del servidor han cambiado: se cierra la conexión anterior.")));
        close(&log);
    }
    // A socket left from an earlier send is reused; m_reused lets finish retry on a new connection
    // if that socket turns out to be stale.
    m_reused = m_socket != nullptr;
    if (m_reused && (!isOpen() || m_socket->bytesAvailable() > 0)) {
        // Closed meanwhile, or a reply nobody asked for (421 on an idle connection): start anew.
        drop();
        m_reused = false;
    }
    // open records in m_refusal whether a failure is temporary or permanent, so finish can return
    // it.
    if (!m_socket && !open(settings, log, &m_refusal)) {
        drop();
        return false;
    }
    m_begun = true;
    // A failed write still counts as begun: finish reports it. The replies are only read in
    // finish, so work done between begin and finish overlaps the server's answers.
    m_envelopeWritten = writeEnvelope(log);
    return true;
}

SmtpSession::Outcome SmtpSession::finish(const QByteArray& message,
                                         MailLog& log,
                                         const std::function<bool()>& beforeData)
{
    // m_begun is cleared at once, so a second finish without a new begin returns the refusal
    // instead of sending again.
    if (!m_begun) {
        return m_refusal;
    }
    m_begun = false;
    for (;;) {
        bool envelopeAnswered = false;
        const Outcome outcome =
            m_envelopeWritten
                ? transaction(message, log, &envelopeAnswered, beforeData)
                : fail(Outcome::TemporaryFailure, Translate(QStringLiteral("Se perdió la conexión con el servidor.")), log);
        // A kept-open connection the server had already given up on: once more on a new one.
        if (outcome == Outcome::TemporaryFailure && m_reused && !envelopeAnswered) {
            log.info(Translate(QStringLiteral("La conexión abierta ya no servía: se abre otra.")));
            drop();
            m_failureReply.clear();
            m_reused = false;
            // The new connection uses the settings of the one that failed.
            if (!open(m_openWith, log, &m_refusal)) {
                drop();
                return m_refusal;
            }
            m_envelopeWritten = writeEnvelope(log);
            continue;
        }
        return outcome;
    }
}

// Ends a begun send without QUIT; a finish after this only returns m_refusal.
void SmtpSession::abort()
{
    m_begun = false;
    drop();
}

// Connects and brings the session to the point where MAIL can be sent. *refusal starts as
// permanent (bad host or port, unknown host, TLS failure, no known login method) and turns
// temporary for timeouts, failed connections, lost replies and 4xx answers. m_openWith is set only
// when every step succeeded.
bool SmtpSession::open(const MailServerSettings& s, MailLog& log, Outcome* refusal)
{
    drop();
    // A timeout below one second is raised to one: 0 gives 1000 ms.
    m_timeoutMs = std::max(1, s.timeoutSeconds) * 1000;
    *refusal = Outcome::PermanentFailure;
    if (s.host.isEmpty() || !CurlSession::isValidHost(s.host)) {
        log.error(Translate(QStringLiteral("El nombre del servidor no es válido: \"%1\".")).arg(s.host));
        return false;
    }
    if (s.port <= 0 || s.port > 65535) {
        log.error(Translate(QStringLiteral("El puerto %1 no es válido.")).arg(s.port));
        return false;
    }
    m_socket = std::make_unique<QSslSocket>();
    QSslConfiguration tls = m_socket->sslConfiguration();
    tls.setPeerVerifyMode(QSslSocket::VerifyPeer);
    // A private authority may also be named the way OpenSSL programs take one, for every account;
    // it is added to the system's authorities, not put in their place.
    // A plain session never starts TLS: reading the file (SSL_CERT_FILE is often the whole system
    // bundle) would only slow every connection.
    const QString caFile = s.caFile.isEmpty() ? qEnvironmentVariable("SSL_CERT_FILE") : s.caFile;
    if (!caFile.isEmpty() && s.security != MailServerSettings::Security::Plain) {
        // The system authorities are read once per process and reused for later connections.
        static const QList<QSslCertificate> system = QSslConfiguration::systemCaCertificates();
        tls.setCaCertificates(system + QSslCertificate::fromPath(caFile, QSsl::Pem));
    }
    m_socket->setSslConfiguration(tls);
    // The certificate is checked against the host name from the settings, whatever address it
    // resolves to.
    m_socket->setPeerVerifyName(s.host);
    const QString target = QStringLiteral("%1:%2").arg(s.host).arg(s.port);
    log.info(Translate(QStringLiteral("Conectando con %1.")).arg(target));

    if (s.security == MailServerSettings::Security::ImplicitTls) {
        m_socket->connectToHostEncrypted(s.host, quint16(s.port));
    } else {
        m_socket->connectToHost(s.host, quint16(s.port));
    }
    // HostNotFoundError falls through to no assignment, so an unknown host stays a permanent
    // failure.
    if (!m_socket->waitForConnected(m_timeoutMs)) {
        switch (m_socket->error()) {
        case QAbstractSocket::HostNotFoundError:
            log.error(Translate(QStringLiteral("No se encontró el servidor %1.")).arg(s.host));
            return false;
        case QAbstractSocket::SocketTimeoutError:
            *refusal = Outcome::TemporaryFailure;
            log.error(Translate(QStringLiteral("El servidor no respondió en %1 segundos (no llegó nada en ese "
                                               "tiempo)."))
                          .arg(m_timeoutMs / 1000));
            return false;
        default:
            *refusal = Outcome::TemporaryFailure;
            log.error(Translate(QStringLiteral("No se pudo conectar con %1 (servidor parado o puerto cerrado): %2"))
                          .arg(target, m_socket->errorString()));
            return false;
        }
    }
    // The line that ends a message goes in a write of its own, after the message: without this the
    // system holds it back until the server acknowledges the message (tens of milliseconds).
    m_socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    // Implicit TLS must finish its handshake before the greeting can be read.
    if (s.security == MailServerSettings::Security::ImplicitTls && !m_socket->waitForEncrypted(m_timeoutMs)) {
        log.error(tlsFailureText(*m_socket));
        return false;
    }
    // The system name is tried first; only when it is not a valid FQDN does the local socket
    // address become an address literal.
    const QString fqdn = heloName(systemFqdn(), {});
    m_helo = fqdn.isEmpty() ? heloName({}, addressText(m_socket->localAddress())) : fqdn;

    Reply greeting;
    // The server speaks first: the greeting comes before any command.
    if (!readReply(greeting, log)) {
        *refusal = Outcome::TemporaryFailure;
        return false;
    }
    if (greeting.kind() != 2) {
        *refusal = greeting.kind() == 4 ? Outcome::TemporaryFailure : Outcome::PermanentFailure;
        m_failureReply = greeting.text();
        log.error(Translate(QStringLiteral("El servidor no acepta la conexión.")));
        return false;
    }
    if (!hello(log, refusal)) {
        return false;
    }
    if (s.security == MailServerSettings::Security::StartTls && !startTls(log, refusal)) {
        return false;
    }
    if (!login(s, log, refusal)) {
        return false;
    }
    m_openWith = s;
    return true;
}

// Tries EHLO and falls back to HELO when EHLO is refused. Extensions come from every reply line
// after the first, with the four-character code prefix cut off and upper-cased: "250-SIZE 1000"
// gives "SIZE 1000". The list is cleared first, since this also runs again after STARTTLS.
bool SmtpSession::hello(MailLog& log, Outcome* refusal)
{
    Reply reply;
    if (!command("EHLO " + m_helo.toUtf8(), reply, log)) {
        *refusal = Outcome::TemporaryFailure;
        return false;
    }
    m_extensions.clear();
    if (reply.kind() != 2) {
        // A server without ESMTP: HELO, and no extensions.
        if (!command("HELO " + m_helo.toUtf8(), reply, log)) {
            *refusal = Outcome::TemporaryFailure;
            return false;
        }
        if (reply.kind() != 2) {
            *refusal = reply.kind() == 4 ? Outcome::TemporaryFailure : Outcome::PermanentFailure;
            m_failureReply = reply.text();
            log.error(Translate(QStringLiteral("El servidor no acepta el saludo (EHLO).")));
            return false;
        }
    }
    for (int i = 1; i < reply.lines.size(); ++i) {
        m_extensions.append(reply.lines.at(i).mid(4).trimmed().toUpper());
    }
    // These two flags decide how writeEnvelope sends the envelope and whether MAIL FROM asks for
    // SMTPUTF8.
    m_pipelining = m_extensions.contains(QStringLiteral("PIPELINING"));
    m_smtpUtf8 = m_extensions.contains(QStringLiteral("SMTPUTF8"));
    return true;
}

bool SmtpSession::startTls(MailLog& log, Outcome* refusal)
{
    // Asking for STARTTLS on a server that does not offer it fails permanently rather than going
    // on without encryption.
    if (!m_extensions.contains(QStringLiteral("STARTTLS"))) {
        log.error(Translate(QStringLiteral("El servidor no ofrece STARTTLS; no se ha enviado nada sin cifrar.")));
        return false;
    }
    Reply reply;
    if (!command("STARTTLS", reply, log)) {
        *refusal = Outcome::TemporaryFailure;
        return false;
    }
    if (reply.kind() != 2) {
        *refusal = reply.kind() == 4 ? Outcome::TemporaryFailure : Outcome::PermanentFailure;
        m_failureReply = reply.text();
        log.error(Translate(QStringLiteral("El servidor no acepta STARTTLS; no se ha enviado nada sin cifrar.")));
        return false;
    }
    // Bytes that came after the 220 were sent before encryption: never take them as replies.
    if (m_socket->bytesAvailable() > 0) {
        log.error(Translate(QStringLiteral("El servidor envió datos sin cifrar tras STARTTLS.")));
        return false;
    }
    m_socket->startClientEncryption();
    if (!m_socket->waitForEncrypted(m_timeoutMs)) {
        log.error(tlsFailureText(*m_socket));
        return false;
    }
    // EHLO is asked again over the encrypted connection, and its extensions replace the earlier
    // list.
    return hello(log, refusal);
}

// No user means no login. Mechanisms come from "AUTH ..." or "AUTH=..." lines, so "AUTH PLAIN
// LOGIN" gives PLAIN and LOGIN. The first one supported, in the order CRAM-MD5, PLAIN, LOGIN, is
// used.
bool SmtpSession::login(const MailServerSettings& s, MailLog& log, Outcome* refusal)
{
    if (s.user.isEmpty()) {
        return true;
    }
    QStringList mechanisms;
    for (const QString& e : m_extensions) {
        if (e.startsWith(QStringLiteral("AUTH ")) || e.startsWith(QStringLiteral("AUTH="))) {
            mechanisms += e.mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        }
    }
    if (mechanisms.isEmpty()) {
        // As other mail programs do: a server that asks for no login is sent to without one.
        log.info(Translate(QStringLiteral("El servidor no ofrece inicio de sesión: se envía sin él.")));
        return true;
    }
    const QByteArray user = s.user.toUtf8();
    const QByteArray password = s.password.toUtf8();
    Reply reply;
    bool answered = false;
    if (mechanisms.contains(QStringLiteral("CRAM-MD5"))) {
        // The password never crosses the wire.
        answered = command("AUTH CRAM-MD5", reply, log);
        if (answered && reply.code == 334) {
            // The base64 challenge follows "334 " on the first reply line. The answer is the user,
            // a space and the hex HMAC-MD5 of the challenge keyed with the password, all base64
            // encoded.
            const QByteArray challenge = QByteArray::fromBase64(reply.lines.value(0).mid(4).toLatin1());
            const QByteArray digest =
                QMessageAuthenticationCode::hash(challenge, password, QCryptographicHash::Md5).toHex();
            answered = command((user + ' ' + digest).toBase64(), reply, log);
        }
    } else if (mechanisms.contains(QStringLiteral("PLAIN"))) {
        // PLAIN sends an empty authorization identity, then the user and the password, separated
        // by NULs, as one base64 token.
        answered = command("AUTH PLAIN " + (QByteArray(1, '\0') + user + '\0' + password).toBase64(), reply, log);
    } else if (mechanisms.contains(QStringLiteral("LOGIN"))) {
        answered = command("AUTH LOGIN", reply, log);
        // Each 334 prompt gets the next base64 value; any other reply stops the exchange and is
        // judged below.
        if (answered && reply.code == 334) {
            answered = command(user.toBase64(), reply, log);
        }
        if (answered && reply.code == 334) {
            answered = command(password.toBase64(), reply, log);
        }
    } else {
        log.error(Translate(QStringLiteral("El servidor no ofrece ningún método de inicio de sesión conocido (%1)."))
                      .arg(mechanisms.join(QLatin1Char(' '))));
        return false;
    }
    // No reply at all means the connection failed, which is temporary.
    if (!answered) {
        *refusal = Outcome::TemporaryFailure;
        return false;
    }
    // Only 235 is success; any other code, a leftover 334 included, is a refusal, temporary only
    // for 4xx.
    if (reply.code != 235) {
        *refusal = reply.kind() == 4 ? Outcome::TemporaryFailure : Outcome::PermanentFailure;
        m_failureReply = reply.text();
        log.error(Translate(QStringLiteral("El servidor rechazó el inicio de sesión (usuario, contraseña o método de "
                                           "inicio de sesión).")));
        return false;
    }
    return true;
}

QByteArray SmtpSession::mailCommand() const
{
    // SMTPUTF8 is asked for only when the server offers it and the sender or at least one
    // recipient has a non-ASCII character.
    const bool utf8 = m_smtpUtf8 && (!isAscii(m_from) || !isAscii(m_recipients.join(QString())));
    return "MAIL FROM:<" + m_from.toUtf8() + ">" + (utf8 ? " SMTPUTF8" : "");
}

bool SmtpSession::writeEnvelope(MailLog& log)
{
    // In one write when the server pipelines, else MAIL FROM alone; the replies are read by finish().
    QByteArray out = mailCommand() + "\r\n";
    // Without pipelining, RCPT and DATA are sent one at a time in transaction, after the MAIL
    // reply.
    if (m_pipelining) {
        for (const QString& r : std::as_const(m_recipients)) {
            out += "RCPT TO:<" + r.toUtf8() + ">\r\n";
        }
        out += "DATA\r\n";
    }
    log.sent(out);
    return writeAll(out, log);
}

// Reads the replies to what writeEnvelope wrote, in order, then decides the outcome: a refused
// sender first, then no accepted recipient, then a DATA reply other than 354. On those failures
// RSET keeps the connection for reuse, or the connection is dropped if RSET fails. For example,
// with two recipients answered 550 and 250, the message is sent and the refused one is logged;
// with both answered 450, the result is TemporaryFailure.
SmtpSession::Outcome SmtpSession::transaction(const QByteArray& message,
                                              MailLog& log,
                                              bool* envelopeAnswered,
                                              const std::function<bool()>& beforeData)
{
    const QString lost = Translate(QStringLiteral("Se perdió la conexión con el servidor."));
    const QString& from = m_from;
    const QStringList& recipients = m_recipients;

    Reply mailReply;
    QList<Reply> rcptReplies;
    Reply dataReply;
    bool dataAsked = false;
    if (!readReply(mailReply, log)) {
        return fail(Outcome::TemporaryFailure, lost, log);
    }
    *envelopeAnswered = true;
    // With pipelining, every reply is read even after a refusal, because the server answers each
    // command that was written.
    if (m_pipelining) {
        for (int i = 0; i < recipients.size(); ++i) {
            rcptReplies.append(Reply());
            if (!readReply(rcptReplies.last(), log)) {
                return fail(Outcome::TemporaryFailure, lost, log);
            }
        }
        if (!readReply(dataReply, log)) {
            return fail(Outcome::TemporaryFailure, lost, log);
        }
        dataAsked = true;
    } else {
        // Without pipelining, recipients are tried only once MAIL was accepted.
        for (int i = 0; mailReply.kind() == 2 && i < recipients.size(); ++i) {
            rcptReplies.append(Reply());
            if (!command("RCPT TO:<" + recipients.at(i).toUtf8() + ">", rcptReplies.last(), log)) {
                return fail(Outcome::TemporaryFailure, lost, log);
            }
        }
    }

    int accepted = 0;
    const Reply* firstRefusal = nullptr;
    bool temporaryRefusal = false;
    for (int i = 0; i < rcptReplies.size(); ++i) {
        if (rcptReplies.at(i).kind() == 2) {
            ++accepted;
        } else {
            m_refused.append(recipients.at(i));
            // One 4xx among the refusals makes an all-refused envelope temporary: 550 and 451
            // together give TemporaryFailure.
            temporaryRefusal = temporaryRefusal || rcptReplies.at(i).kind() == 4;
            if (!firstRefusal) {
                firstRefusal = &rcptReplies.at(i);
            }
        }
    }
    const auto byClass = [](const Reply& r) {
        return r.kind() == 4 ? Outcome::TemporaryFailure : Outcome::PermanentFailure;
    };
    std::optional<std::pair<Outcome, QString>> failure;
    const Reply* failedReply = nullptr;
    if (mailReply.kind() != 2) {
        failedReply = &mailReply;
        failure.emplace(byClass(mailReply), Translate(QStringLiteral("El servidor no acepta el remitente %1.")).arg(from));
    } else if (accepted == 0) {
        failedReply = firstRefusal;
        failure.emplace(temporaryRefusal ? Outcome::TemporaryFailure : Outcome::PermanentFailure,
                        Translate(QStringLiteral("El servidor rechazó todos los destinatarios: %1"))
                            .arg(m_refused.join(QStringLiteral(", "))));
    } else if (!dataAsked) {
        // Without pipelining, DATA is sent only when MAIL and at least one RCPT succeeded.
        if (!command("DATA", dataReply, log)) {
            return fail(Outcome::TemporaryFailure, lost, log);
        }
        dataAsked = true;
    }
    // A pipelined DATA gets a reply even when recipients failed; with no failure found so far,
    // DATA itself has to answer 354.
    if (!failure && dataReply.code != 354) {
        failedReply = &dataReply;
        failure.emplace(byClass(dataReply), Translate(QStringLiteral("El servidor no acepta el mensaje.")));
    }
    if (failure) {
        // A server that said 354 all the same waits for the data: end it empty.
        Reply ignored;
        if (dataAsked && dataReply.code == 354 && (!writeAll(".\r\n", log) || !readReply(ignored, log))) {
            return fail(Outcome::TemporaryFailure, lost, log, failedReply);
        }
        const Outcome outcome = fail(failure->first, failure->second, log, failedReply);
        Reply reset;
        // A failed or refused RSET leaves the transaction state unknown, so the connection is not
        // kept for reuse.
        if (!command("RSET", reset, log) || reset.kind() != 2) {
            drop();
        }
        return outcome;
    }

    // Most messages have no line that starts with a dot: they go as they are. The server delivers
    // nothing before the line with the dot that ends the message, so the message goes first and
    // only that line waits for beforeData: the server reads the message meanwhile.
    const bool plain = !message.startsWith('.') && !hasLineStartingWithDot(message) && message.endsWith("\r\n");
    if (!writeAll(plain ? message : dataBlock(message).chopped(3), log)) {
        return fail(Outcome::TemporaryFailure, lost, log);
    }
    if (beforeData && !beforeData()) {
        // Closed without the dot: the server drops what it has of the message.
        drop();
        return fail(Outcome::TemporaryFailure, Translate(QStringLiteral("Envío cancelado antes del mensaje.")), log);
    }
    if (!writeAll(QByteArray(".\r\n"), log)) {
        return fail(Outcome::TemporaryFailure, lost, log);
    }
    Reply done;
    if (!readReply(done, log)) {
        return fail(Outcome::TemporaryFailure, lost, log);
    }
    // Refused recipients do not make the send fail once the message is accepted; they stay in
    // m_refused.
    if (done.kind() != 2) {
        return fail(byClass(done), Translate(QStringLiteral("El servidor no acepta el mensaje.")), log, &done);
    }
    if (!m_refused.isEmpty()) {
        log.info(Translate(QStringLiteral("Enviado, pero el servidor rechazó estos destinatarios: %1"))
                     .arg(m_refused.join(QStringLiteral(", "))));
    }
    return Outcome::Sent;
}

// Logs and writes one line with CRLF, then reads its whole reply; false means the socket is gone.
bool SmtpSession::command(const QByteArray& line, Reply& reply, MailLog& log)
{
    log.sent(line);
    return writeAll(line + "\r\n", log) && readReply(reply, log);
}

// Waits until Qt's buffer and, under TLS, the encrypted buffer have been handed to the system; a
// wait that fails is logged and drops the connection.
bool SmtpSession::writeAll(const QByteArray& data, MailLog& log)
{
    if (!m_socket) {
        return false;
    }
    m_socket->write(data);
    m_socket->flush();
    while (m_socket->bytesToWrite() > 0 || m_socket->encryptedBytesToWrite() > 0) {
        if (!waitFor([this](int ms) { return m_socket->waitForBytesWritten(ms); })) {
            logWaitFailure(Translate(QStringLiteral("El servidor no recibió nada en %1 segundos.")), log);
            drop();
            return false;
        }
    }
    return true;
}

// Reads lines until one has no '-' after its code: "250-A", "250-B", "250 C" make one reply of
// three lines with code 250. The connection is dropped for a line with no number in 100..599, a
// code different from the first line's, more than maxReplyLines lines, or more than maxReplyBytes
// with no line end.
bool SmtpSession::readReply(Reply& reply, MailLog& log)
{
    reply = {};
    if (!m_socket) {
        return false;
    }
    for (;;) {
        while (!m_socket->canReadLine()) {
            if (m_socket->bytesAvailable() > maxReplyBytes) {
                log.error(Translate(QStringLiteral("El servidor envió una respuesta que no es de SMTP.")));
                drop();
                return false;
            }
            if (!waitFor([this](int ms) { return m_socket->waitForReadyRead(ms); })) {
                // A connection the server closed is dropped without a timeout message being
                // logged.
                if (m_cancelled || m_socket->error() != QAbstractSocket::RemoteHostClosedError) {
                    logWaitFailure(Translate(QStringLiteral("El servidor no respondió en %1 segundos (no llegó nada "
                                                            "en ese tiempo).")),
                                   log);
                }
                drop();
                return false;
            }
        }
        // A whole line is waiting (canReadLine), and no longer than maxReplyBytes.
        QByteArray line = m_socket->readLine();
        // Both CR and LF are stripped, so bare LF line ends are accepted too.
        while (line.endsWith('\n') || line.endsWith('\r')) {
            line.chop(1);
        }
        log.received(line);
        bool ok = line.size() >= 3;
        const int code = ok ? line.left(3).toInt(&ok) : 0;
        if (!ok || code < 100 || code > 599 || (reply.code != 0 && code != reply.code) ||
            reply.lines.size() >= maxReplyLines) {
            log.error(Translate(QStringLiteral("El servidor envió una respuesta que no es de SMTP.")));
            drop();
            return false;
        }
        reply.code = code;
        reply.lines.append(QString::fromUtf8(line));
        // A line of exactly three digits also ends the reply.
        if (line.size() < 4 || line.at(3) != '-') {
            return true;
        }
    }
}

void SmtpSession::setCancelCheck(std::function<bool()> check)
{
    m_cancelCheck = std::move(check);
    // Also clears any cancellation left from an earlier wait.
    m_cancelled = false;
}

// Without a cancel check, this is one wait for the whole timeout. With one, it waits in slices of
// at most cancelSliceMs and asks the check between slices; once the check says yes, the bound
// shrinks to the cancel grace period, counted from the start of the wait. So a cancel that comes
// later in the wait than the grace period allows ends the wait at the next check.
bool SmtpSession::waitFor(const std::function<bool(int)>& wait)
{
    if (!m_cancelCheck) {
        return wait(m_timeoutMs);
    }
    QElapsedTimer silence;
    silence.start();
    for (;;) {
        if (!m_cancelled && m_cancelCheck()) {
            m_cancelled = true;
        }
        const qint64 bound = m_cancelled ? std::min(m_timeoutMs, CurlSession::CancelGraceSeconds * 1000) : m_timeoutMs;
        const qint64 left = bound - silence.elapsed();
        if (left <= 0) {
            return false;
        }
        if (wait(int(std::min<qint64>(left, cancelSliceMs)))) {
            return true;
        }
        // A slice that ran out leaves the socket usable; any other failure ends the wait.
        if (m_socket->error() != QAbstractSocket::SocketTimeoutError ||
            m_socket->state() != QAbstractSocket::ConnectedState) {
            // The socket failed on its own rather than through a cancel, so the flag is cleared
            // and logWaitFailure reports the socket's error.
            m_cancelled = false;
            return false;
        }
    }
}

// A cancelled wait is logged as cancelled, a timeout with the configured seconds filled into the
// text, and anything else with the socket's own error string.
void SmtpSession::logWaitFailure(const QString& timeoutText, MailLog& log)
{
    if (m_cancelled) {
        log.error(QStringLiteral("Cancelled."));
    } else if (m_socket->error() == QAbstractSocket::SocketTimeoutError) {
        log.error(QString(timeoutText).arg(m_timeoutMs / 1000));
    } else {
        log.error(m_socket->errorString());
    }
}
