#include "platform/mail/CurlSession.h"

#include "platform/mail/MailLog.h"

#include <QRegularExpression>
#include <chrono>
#include <curl/curl.h>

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

// libcurl calls this about once a second even while nothing moves.
int checkCancel(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t)
{
    auto* h = static_cast<CurlSession::Handle*>(user);
    if (!h->cancelled && h->cancelCheck && h->cancelCheck()) {
        h->cancelled = true;
    }
    if (!h->cancelled) {
        return 0;
    }
    const auto silence = std::chrono::steady_clock::now() - h->lastActivity;
    return silence >= std::chrono::seconds(CurlSession::CancelGraceSeconds) ? 1 : 0;
}

int debugTrace(CURL*, curl_infotype type, char* data, size_t size, void* user)
{
    auto* h = static_cast<CurlSession::Handle*>(user);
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

QString securityName(MailServerSettings::Security security)
{
    switch (security) {
    case MailServerSettings::Security::Plain:
        return QStringLiteral("no encryption");
    case MailServerSettings::Security::StartTls:
        return QStringLiteral("STARTTLS");
    case MailServerSettings::Security::ImplicitTls:
        return QStringLiteral("implicit TLS");
    }
    return {};
}

QString explain(CURLcode code, const CurlSession::Handle& h)
{
    QString why;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        why = QStringLiteral("The server name could not be resolved.");
        break;
    case CURLE_COULDNT_CONNECT:
        why = QStringLiteral("Could not connect to %1 (server down or port closed).").arg(h.target);
        break;
    case CURLE_OPERATION_TIMEDOUT:
        why = QStringLiteral("The server did not answer within %1 seconds (nothing received for that long).")
                  .arg(h.timeoutSeconds);
        break;
    case CURLE_WRITE_ERROR:
        if (h.bodyTooLarge) {
            why = QStringLiteral("The server sent more than the limit of %1; the transfer was stopped.")
                      .arg(CurlSession::sizeText(h.maxBodyBytes));
        }
        break;
    case CURLE_LOGIN_DENIED:
        why = QStringLiteral("The server refused the login (user name, password or login method).");
        break;
    case CURLE_USE_SSL_FAILED:
        why = QStringLiteral("The server does not offer STARTTLS; nothing was sent without encryption.");
        break;
    case CURLE_PEER_FAILED_VERIFICATION:
        why = QStringLiteral("The server's certificate or host name could not be verified. For a server with a "
                             "private certificate authority, name its CA file in the settings.");
        break;
    case CURLE_ABORTED_BY_CALLBACK:
        why = QStringLiteral("Cancelled.");
        break;
    case CURLE_SSL_CONNECT_ERROR:
        why = QStringLiteral("The TLS handshake failed.");
        break;
    case CURLE_GOT_NOTHING:
    case CURLE_RECV_ERROR:
    case CURLE_SEND_ERROR:
        why = QStringLiteral("The connection to the server was lost.");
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
        log.error(QStringLiteral("Invalid server name \"%1\".").arg(s.host));
        return nullptr;
    }
    if (s.port < 1 || s.port > 65535) {
        log.error(QStringLiteral("Invalid port %1.").arg(s.port));
        return nullptr;
    }
    if (!h.curl) {
        h.curl = curl_easy_init();
        if (!h.curl) {
            log.error(QStringLiteral("libcurl could not create a handle."));
            return nullptr;
        }
    } else {
        curl_easy_reset(h.curl); // keeps the open connection
    }
    const bool implicitTls = s.security == MailServerSettings::Security::ImplicitTls;
    const QByteArray scheme = implicitTls ? tlsScheme : plainScheme;
    const QByteArray host = s.host.contains(QLatin1Char(':')) ? "[" + s.host.toLatin1() + "]" : s.host.toLatin1();
    const QByteArray url = scheme + "://" + host + ":" + QByteArray::number(s.port) + "/" + path;
    h.target = QString::fromLatin1(scheme + "://" + host + ":" + QByteArray::number(s.port));
    h.timeoutSeconds = s.timeoutSeconds > 0 ? s.timeoutSeconds : 60;
    h.maxBodyBytes = s.maxMessageBytes > 0 ? s.maxMessageBytes : MailServerSettings::DefaultMaxMessageBytes;
    h.errorBuffer[0] = 0;
    h.upload.clear();
    h.uploadPos = 0;

    log.info(QStringLiteral("Server %1 (%2), %3")
                 .arg(h.target,
                      securityName(s.security),
                      s.user.isEmpty() ? QStringLiteral("no login") : QStringLiteral("login as ") + s.user));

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
    if (h.cancelCheck) {
        curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
        curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, checkCancel);
        curl_easy_setopt(c, CURLOPT_XFERINFODATA, &h);
    }
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, long(h.timeoutSeconds));
    // Moved on as data comes (see keepAlive): it bounds silence, not the length of a transfer.
    curl_easy_setopt(c, CURLOPT_SERVER_RESPONSE_TIMEOUT, long(h.timeoutSeconds));
    // A stalled transfer (no byte for the timeout) fails instead of hanging; one that keeps
    // making progress may take as long as it needs, so there is no CURLOPT_TIMEOUT.
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, long(h.timeoutSeconds));
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!s.caFile.isEmpty()) {
        // The named file is added to the system's authorities, not put in their place.
        curl_easy_setopt(c, CURLOPT_CAINFO, s.caFile.toLocal8Bit().constData());
        curl_easy_setopt(c, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    curl_easy_setopt(c,
                     CURLOPT_USE_SSL,
                     s.security == MailServerSettings::Security::StartTls ? long(CURLUSESSL_ALL)
                                                                          : long(CURLUSESSL_NONE));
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

bool CurlSession::perform(MailLog& log)
{
    Handle& h = *m_handle;
    h.body.clear();
    h.bodyTooLarge = false;
    h.started = std::chrono::steady_clock::now();
    h.lastActivity = h.started;
    h.log = &log;
    const CURLcode res = curl_easy_perform(h.curl);
    h.log = nullptr;
    h.code = long(res);
    long connects = 0;
    curl_easy_getinfo(h.curl, CURLINFO_NUM_CONNECTS, &connects);
    h.reconnected = connects > 0;
    if (res != CURLE_OK) {
        log.error(explain(res, h));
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
    return QStringLiteral("%1 bytes").arg(bytes);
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
    h.log = log;
    curl_easy_cleanup(h.curl); // sends QUIT / LOGOUT on a live connection
    h.curl = nullptr;
    h.log = nullptr;
}
