#include "platform/mail/CurlSession.h"

#include "platform/mail/MailLog.h"
#include "platform/text/TextTable.h"

#include <QRegularExpression>
#include <chrono>
#include <curl/curl.h>
#include <optional>
#include <sys/socket.h>

struct CurlSession::Handle
{
    CURL* curl = nullptr;
    MailLog* log = nullptr;
    QByteArray body;
    QByteArray upload;
    qsizetype uploadPos = 0;
    bool reconnected = false;
    long code = 0;
    int timeoutSeconds = 60;
    qint64 maxBodyBytes = MailServerSettings::DefaultMaxMessageBytes;
    bool bodyTooLarge = false;
    std::chrono::steady_clock::time_point started;
    std::chrono::steady_clock::time_point lastActivity;
    std::function<bool()> cancelCheck;
    bool cancelled = false;
    QString target;
    char errorBuffer[CURL_ERROR_SIZE] = {};

    // STARTTLS when the server offers it: whether this transfer asked for it, and whether an
    // earlier transfer of the open connection found the server without it.
    bool opportunistic = false;
    bool startTlsSent = false;
    bool plainAfterNoOffer = false;

    MailTimeLimits limits;
    std::optional<std::chrono::steady_clock::time_point> stopSeen;
    enum class Ended
    {
        No,
        TransferLimit,
        Stopped
    } ended = Ended::No;

    bool newConnectionsAllowed = true;
    bool connectionRefused = false;
};

namespace
{
// libcurl measures the wait for a reply from when the command was sent, so after a long message
// (IMAP FETCH, APPEND) the final reply would be late by the length of the transfer. Each byte
// that moves pushes that bound on: it then fires only after the timeout of silence.
void keepAlive(CurlSession::Handle* h)
{
    if (!h->curl) {
        return;
    }
    h->lastActivity = std::chrono::steady_clock::now();
    const auto elapsed =
        std::chrono::duration_cast<std::chrono::seconds>(std::chrono::steady_clock::now() - h->started).count();
    curl_easy_setopt(h->curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(elapsed) + 1 + long(h->timeoutSeconds));
}

size_t writeBody(char* data, size_t size, size_t count, void* user)
{
    auto* h = static_cast<CurlSession::Handle*>(user);
    const qint64 n = qint64(size * count);
    if (h->body.size() + n > h->maxBodyBytes) {
        // A message that never ends, or one too large to hold: stop reading it.
        h->bodyTooLarge = true;
        return 0;
    }
    h->body.append(data, qsizetype(n));
    keepAlive(h);
    return size * count;
}

size_t readUpload(char* buffer, size_t size, size_t count, void* user)
{
    auto* h = static_cast<CurlSession::Handle*>(user);
    const qsizetype n = std::min<qsizetype>(qsizetype(size * count), h->upload.size() - h->uploadPos);
    memcpy(buffer, h->upload.constData() + h->uploadPos, size_t(n));
    h->uploadPos += n;
    keepAlive(h);
    return size_t(n);
}

// The upgrade command of IMAP ("A002 STARTTLS") or POP3 ("STLS"), as libcurl sends it.
bool isStartTlsCommand(const QByteArray& chunk)
{
    const QByteArray line = chunk.trimmed().toUpper();
    return line == "STLS" || line.endsWith(" STARTTLS");
}

int debugTrace(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* h = static_cast<CurlSession::Handle*>(user);
    if (type == CURLINFO_HEADER_OUT && isStartTlsCommand(QByteArray::fromRawData(data, qsizetype(size)))) {
        h->startTlsSent = true;
    }
    if (!h->log) {
        return 0;
    }
    const QByteArray chunk(data, qsizetype(size));
    switch (type) {
    case CURLINFO_TEXT:
        h->log->curlText(chunk);
        break;
    case CURLINFO_HEADER_IN:
        h->log->received(chunk);
        keepAlive(h);
        break;
    case CURLINFO_HEADER_OUT:
        h->log->sent(chunk);
        break;
    default:
        break; // message data is never logged
    }
    return 0;
}

bool stopGraceOver(CurlSession::Handle* h)
{
    const auto now = std::chrono::steady_clock::now();
    if (!h->stopSeen && h->limits.stopRequested && h->limits.stopRequested()) {
        h->stopSeen = now;
    }
    return h->stopSeen && now - *h->stopSeen >= std::chrono::seconds(MailTimeLimits::StopGraceSeconds);
}

// A cancelled wait lets go once the server has been silent for the grace.
bool cancelGraceOver(CurlSession::Handle* h)
{
    if (!h->cancelled && h->cancelCheck && h->cancelCheck()) {
        h->cancelled = true;
    }
    return h->cancelled &&
           std::chrono::steady_clock::now() - h->lastActivity >= std::chrono::seconds(CurlSession::CancelGraceSeconds);
}

// Called by libcurl many times a second, also while it waits for the server.
int checkLimits(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* h = static_cast<CurlSession::Handle*>(user);
    if (cancelGraceOver(h)) {
        return 1;
    }
    if (stopGraceOver(h)) {
        h->ended = CurlSession::Handle::Ended::Stopped;
        return 1;
    }
    if (h->limits.transferSeconds > 0 &&
        std::chrono::steady_clock::now() - h->started >= std::chrono::seconds(h->limits.transferSeconds)) {
        h->ended = CurlSession::Handle::Ended::TransferLimit;
        return 1;
    }
    return 0;
}

curl_socket_t refuseSocket(void* user, curlsocktype, curl_sockaddr*)
{
    static_cast<CurlSession::Handle*>(user)->connectionRefused = true;
    return CURL_SOCKET_BAD;
}

QString securityName(MailServerSettings::Security security)
{
    switch (security) {
    case MailServerSettings::Security::Plain:
        return Translate(QStringLiteral("sin cifrado"));
    case MailServerSettings::Security::StartTls:
        return QStringLiteral("STARTTLS");
    case MailServerSettings::Security::ImplicitTls:
        return Translate(QStringLiteral("TLS implícito"));
    case MailServerSettings::Security::StartTlsWhenOffered:
        return Translate(QStringLiteral("STARTTLS si el servidor lo ofrece"));
    }
    return {};
}

QString explain(CURLcode code, const CurlSession::Handle& h)
{
    QString why;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        why = Translate(QStringLiteral("No se ha podido resolver el nombre del servidor."));
        break;
    case CURLE_COULDNT_CONNECT:
        why = Translate(QStringLiteral("No se ha podido conectar con %1 (servidor caído o puerto cerrado)."))
                  .arg(h.target);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        why = Translate(
                  QStringLiteral("El servidor no ha respondido en %1 segundos (no se ha recibido nada en ese tiempo)."))
                  .arg(h.timeoutSeconds);
        break;
    case CURLE_WRITE_ERROR:
        if (h.bodyTooLarge) {
            why = Translate(
                      QStringLiteral("El servidor ha enviado más del límite de %1; se ha detenido la transferencia."))
                      .arg(CurlSession::sizeText(h.maxBodyBytes));
        }
        break;
    case CURLE_LOGIN_DENIED:
        why = Translate(QStringLiteral("El servidor ha rechazado el inicio de sesión (nombre de usuario, contraseña o "
                                       "método de inicio de sesión)."));
        break;
    case CURLE_USE_SSL_FAILED:
        why = h.startTlsSent
                  ? Translate(QStringLiteral("El servidor ofrece STARTTLS pero no lo ha podido usar; la "
                                             "contraseña no se ha enviado sin cifrar."))
                  : Translate(QStringLiteral("El servidor no ofrece STARTTLS; no se ha enviado nada sin cifrar."));
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        if (h.ended == CurlSession::Handle::Ended::TransferLimit) {
            why = Translate(QStringLiteral("El servidor no terminó en %1 segundos, el límite de tiempo de un mensaje; "
                                           "se ha interrumpido."))
                      .arg(h.limits.transferSeconds);
        } else if (h.ended == CurlSession::Handle::Ended::Stopped) {
            why = Translate(QStringLiteral("La lectura del buzón se ha interrumpido porque el programa se cierra."));
        } else {
            why = QStringLiteral("Cancelled.");
        }
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        why = Translate(
            QStringLiteral("No se ha podido verificar el certificado o el nombre del servidor. Si el certificado "
                           "del servidor lo emite una autoridad privada, añada esa autoridad a las del sistema "
                           "(update-ca-certificates, como administrador) o indique su archivo en la variable de "
                           "entorno SSL_CERT_FILE al iniciar el programa."));
        break;
    case CURLE_SSL_CONNECT_ERROR:
        why = Translate(QStringLiteral("Ha fallado la negociación TLS."));
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        why = Translate(QStringLiteral("Se ha perdido la conexión con el servidor."));
        break;
    default:
        break;
    }
    QString text = QStringLiteral("%1 (libcurl %2)").arg(QString::fromUtf8(curl_easy_strerror(code))).arg(int(code));
    if (h.errorBuffer[0]) {
        text += QStringLiteral(": ") + QString::fromUtf8(h.errorBuffer);
    }
    return why.isEmpty() ? text : why + QLatin1Char(' ') + text;
}
} // namespace

CurlSession::CurlSession()
    : m_handle(std::make_unique<Handle>())
{
}

CurlSession::~CurlSession()
{
    close();
}

bool CurlSession::isValidHost(const QString& host)
{
    static const QRegularExpression name(QStringLiteral("^[A-Za-z0-9]([A-Za-z0-9._-]*[A-Za-z0-9])?$"));
    static const QRegularExpression ipv6(QStringLiteral("^[0-9A-Fa-f:.]+$"));
    return name.match(host).hasMatch() || (host.contains(QLatin1Char(':')) && ipv6.match(host).hasMatch());
}

void* CurlSession::begin(const MailServerSettings& s,
                         const QByteArray& plainScheme,
                         const QByteArray& tlsScheme,
                         const QByteArray& path,
                         MailLog& log)
{
    Handle& h = *m_handle;
    if (s.host.isEmpty() || !isValidHost(s.host)) {
        log.error(Translate(QStringLiteral("Nombre de servidor no válido: \"%1\".")).arg(s.host));
        return nullptr;
    }
    if (s.port < 1 || s.port > 65535) {
        log.error(Translate(QStringLiteral("Puerto no válido: %1.")).arg(s.port));
        return nullptr;
    }
    if (!h.curl) {
        h.curl = curl_easy_init();
        if (!h.curl) {
            log.error(Translate(QStringLiteral("libcurl no ha podido crear una conexión.")));
            return nullptr;
        }
    } else {
        curl_easy_reset(h.curl); // keeps the open connection
    }
    const bool implicitTls = s.security == MailServerSettings::Security::ImplicitTls;
    const QByteArray scheme = implicitTls ? tlsScheme : plainScheme;
    const QByteArray host = s.host.contains(QLatin1Char(':')) ? "[" + s.host.toLatin1() + "]" : s.host.toLatin1();
    const QByteArray url = scheme + "://" + host + ":" + QByteArray::number(s.port) + "/" + path;
    const QString target = QString::fromLatin1(scheme + "://" + host + ":" + QByteArray::number(s.port));
    if (target != h.target) {
        h.plainAfterNoOffer = false;
    }
    h.target = target;
    h.timeoutSeconds = s.timeoutSeconds > 0 ? s.timeoutSeconds : 60;
    h.maxBodyBytes = s.maxMessageBytes > 0 ? s.maxMessageBytes : MailServerSettings::DefaultMaxMessageBytes;
    h.errorBuffer[0] = 0;
    h.upload.clear();
    h.uploadPos = 0;

    log.info(Translate(QStringLiteral("Servidor %1 (%2), %3"))
                 .arg(h.target,
                      securityName(s.security),
                      s.user.isEmpty() ? Translate(QStringLiteral("sin inicio de sesión"))
                                       : Translate(QStringLiteral("inicio de sesión como %1")).arg(s.user)));

    CURL* c = h.curl;
    curl_easy_setopt(c, CURLOPT_URL, url.constData());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, (plainScheme + "," + tlsScheme).constData());
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_ERRORBUFFER, h.errorBuffer);
    curl_easy_setopt(c, CURLOPT_VERBOSE, 1L);
    curl_easy_setopt(c, CURLOPT_DEBUGFUNCTION, debugTrace);
    curl_easy_setopt(c, CURLOPT_DEBUGDATA, &h);
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, writeBody);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &h);
    curl_easy_setopt(c, CURLOPT_MAXCONNECTS, 1L);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(h.timeoutSeconds));
    // Moved on as data comes (see keepAlive): it bounds silence, not the length of a transfer.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(h.timeoutSeconds));
    // A stalled transfer (no byte for the timeout) fails instead of hanging; one that keeps
    // making progress may take as long as it needs, so there is no CURLOPT_TIMEOUT.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(h.timeoutSeconds));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // A private authority may also be named the way OpenSSL programs take one, for every account.
    const QString caFile = s.caFile.isEmpty() ? qEnvironmentVariable("SSL_CERT_FILE") : s.caFile;
    if (!caFile.isEmpty()) {
        // The named file is added to the system's authorities, not put in their place.
        curl_easy_setopt(c, CURLOPT_CAINFO, caFile.toLocal8Bit().constData());
        curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    h.opportunistic = s.security == MailServerSettings::Security::StartTlsWhenOffered;
    long useSsl = CURLUSESSL_NONE;
    if (s.security == MailServerSettings::Security::StartTls) {
        useSsl = CURLUSESSL_ALL;
    } else if (h.opportunistic) {
        // Demanded, so that a server that offers STARTTLS and then fails it gets no login; a
        // server found without the offer is tried again in plain text (see perform()). On the
        // connection such a server gave, a later transfer upgrades only if a new connection is
        // offered it.
        useSsl = h.plainAfterNoOffer ? CURLUSESSL_TRY : CURLUSESSL_ALL;
    }
    curl_easy_setopt(c, CURLOPT_USE_SSL, useSsl);
    if (h.limits.transferSeconds > 0 || h.limits.stopRequested || h.cancelCheck) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkLimits);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &h);
    }
    if (!h.newConnectionsAllowed) {
        curl_easy_setopt(c, CURLOPT_OPENSOCKETFUNCTION, refuseSocket);
        curl_easy_setopt(c, CURLOPT_OPENSOCKETDATA, &h);
    }
    if (!s.user.isEmpty()) {
        curl_easy_setopt(c, CURLOPT_USERNAME, s.user.toUtf8().constData());
        curl_easy_setopt(c, CURLOPT_PASSWORD, s.password.toUtf8().constData());
    }
    return c;
}

void CurlSession::setCancelCheck(std::function<bool()> check)
{
    m_handle->cancelCheck = std::move(check);
    m_handle->cancelled = false;
}

void CurlSession::setUpload(const QByteArray& data)
{
    Handle& h = *m_handle;
    h.upload = data;
    h.uploadPos = 0;
    curl_easy_setopt(h.curl, CURLOPT_UPLOAD, 1L);
    curl_easy_setopt(h.curl, CURLOPT_READFUNCTION, readUpload);
    curl_easy_setopt(h.curl, CURLOPT_READDATA, &h);
    curl_easy_setopt(h.curl, CURLOPT_INFILESIZE_LARGE, curl_off_t(data.size()));
}

namespace
{
// Ends the handle's connection without the polite QUIT / LOGOUT, which a server may hold up as
// long as it likes, and frees the handle.
void dropConnection(CurlSession::Handle& h)
{
    curl_socket_t socket = CURL_SOCKET_BAD;
    if (curl_easy_getinfo(h.curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK && socket != CURL_SOCKET_BAD) {
        ::shutdown(socket, SHUT_RDWR);
    }
    curl_easy_cleanup(h.curl);
    h.curl = nullptr;
    h.plainAfterNoOffer = false;
}

CURLcode runTransfer(CurlSession::Handle& h)
{
    h.body.clear();
    h.bodyTooLarge = false;
    h.uploadPos = 0;
    h.startTlsSent = false;
    h.connectionRefused = false;
    h.ended = CurlSession::Handle::Ended::No;
    h.started = std::chrono::steady_clock::now();
    h.lastActivity = h.started;
    if (stopGraceOver(&h)) {
        h.ended = CurlSession::Handle::Ended::Stopped;
        return CURLE_ABORTED_BY_CALLBACK;
    }
    return curl_easy_perform(h.curl);
}
} // namespace

bool CurlSession::perform(MailLog& log)
{
    Handle& h = *m_handle;
    h.log = &log;
    CURLcode res = runTransfer(h);
    if (res == CURLE_USE_SSL_FAILED && h.opportunistic && !h.startTlsSent && !h.connectionRefused) {
        // The server did not offer STARTTLS (libcurl sent no upgrade and no login).
        log.info(Translate(QStringLiteral("El servidor no ofrece STARTTLS; la conexión sigue sin cifrar.")));
        h.plainAfterNoOffer = true;
        curl_easy_setopt(h.curl, CURLOPT_USE_SSL, long(CURLUSESSL_NONE));
        res = runTransfer(h);
    }
    h.log = nullptr;
    h.code = long(res);
    long connects = 0;
    curl_easy_getinfo(h.curl, CURLINFO_NUM_CONNECTS, &connects);
    h.reconnected = connects > 0;
    if (res == CURLE_ABORTED_BY_CALLBACK) {
        // libcurl keeps the connection for later although it stopped in the middle of a reply.
        dropConnection(h);
    }
    if (res != CURLE_OK) {
        if (h.connectionRefused) {
            log.info(Translate(QStringLiteral("La conexión se ha cerrado; hace falta una nueva.")));
        } else {
            log.error(explain(res, h));
        }
        return false;
    }
    return true;
}

const QByteArray& CurlSession::body() const
{
    return m_handle->body;
}

bool CurlSession::bodyTooLarge() const
{
    return m_handle->bodyTooLarge;
}

QString CurlSession::sizeText(qint64 bytes)
{
    if (bytes >= 1024 * 1024) {
        return QStringLiteral("%1 MB").arg(double(bytes) / (1024 * 1024), 0, 'f', bytes % (1024 * 1024) ? 1 : 0);
    }
    return Translate(QStringLiteral("%1 bytes")).arg(bytes);
}

bool CurlSession::reconnected() const
{
    return m_handle->reconnected;
}

long CurlSession::lastCurlCode() const
{
    return m_handle->code;
}

bool CurlSession::isOpen() const
{
    return m_handle->curl != nullptr;
}

void CurlSession::close(MailLog* log)
{
    Handle& h = *m_handle;
    if (!h.curl) {
        return;
    }
    if (h.limits.transferSeconds > 0 || h.limits.stopRequested) {
        // Bounded sessions skip the polite end: libcurl waits for its reply without these bounds.
        dropConnection(h);
        return;
    }
    h.log = log;
    curl_easy_cleanup(h.curl); // sends QUIT / LOGOUT on a live connection
    h.curl = nullptr;
    h.log = nullptr;
    h.plainAfterNoOffer = false;
}

void CurlSession::setTimeLimits(const MailTimeLimits& limits)
{
    m_handle->limits = limits;
    m_handle->stopSeen.reset();
}

void CurlSession::setNewConnectionsAllowed(bool allowed)
{
    m_handle->newConnectionsAllowed = allowed;
}

bool CurlSession::newConnectionRefused() const
{
    return m_handle->connectionRefused;
}
