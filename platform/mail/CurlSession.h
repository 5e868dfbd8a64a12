#pragma once

#include "platform/mail/MailServerSettings.h"
#include "platform/mail/MailTimeLimits.h"

#include <QByteArray>
#include <QString>
#include <functional>
#include <memory>

class MailLog;

// One libcurl easy handle and the connection it keeps open between transfers. Each transfer
// starts from fresh options (the open connection stays), verifies TLS certificates and host
// names, bounds every silence with the settings' timeout and the data it receives with the
// settings' message size limit, and reports its protocol exchange to a
// MailLog. Not thread-safe: one session per thread.
class CurlSession
{
public:
    CurlSession();
    ~CurlSession();
    CurlSession(const CurlSession&) = delete;
    CurlSession& operator=(const CurlSession&) = delete;

    // Starts a transfer on scheme://host:port/path. Returns the CURL* for protocol options
    // (as void* so that this header stays free of libcurl), or nullptr with the reason in log.
    void* begin(const MailServerSettings& settings,
                const QByteArray& plainScheme,
                const QByteArray& tlsScheme,
                const QByteArray& path,
                MailLog& log);
    // Asked while a transfer waits. Once it returns true, a transfer is given up after
    // CancelGraceSeconds of silence instead of the settings' timeout, so a stalled server lets
    // go at once while a polite QUIT or LOGOUT to a live one still goes through. Called in the
    // session's thread.
    void setCancelCheck(std::function<bool()> check);
    static constexpr int CancelGraceSeconds = 1;

    // Sends data as the upload of the transfer (SMTP DATA, IMAP APPEND).
    void setUpload(const QByteArray& data);
    // Runs the transfer. False with the reason in the log on failure.
    bool perform(MailLog& log);
    // The data received by the last transfer (message text, listing).
    const QByteArray& body() const;
    // True when the last transfer stopped because its data passed the settings' size limit.
    bool bodyTooLarge() const;
    // "50 MB", "1.5 MB", "900 bytes": sizes in messages.
    static QString sizeText(qint64 bytes);
    // True when the last transfer had to open a new connection.
    bool reconnected() const;
    long lastCurlCode() const;
    bool isOpen() const;
    // Ends the connection the polite way (QUIT / LOGOUT) and frees the handle.
    void close(MailLog* log = nullptr);

    // Bounds every later transfer (and the closing QUIT / LOGOUT) by total time and by a stop
    // request, beyond the settings' silence timeout. Kept until changed.
    void setTimeLimits(const MailTimeLimits& limits);
    // When false, a transfer that would need a new connection fails at once instead (see
    // newConnectionRefused()): for work that must stay on the connection it began on.
    void setNewConnectionsAllowed(bool allowed);
    // True when the last transfer failed only because it needed a new connection.
    bool newConnectionRefused() const;

    // Accepts only host names and IP addresses, so that no setting can change the URL.
    static bool isValidHost(const QString& host);

    struct Handle; // defined in the .cpp, where libcurl is known

private:
    std::unique_ptr<Handle> m_handle;
};
