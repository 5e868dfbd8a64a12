/*
 * Runs libcurl's global setup only once per process, then asks the MIME runtime to initialise
 * itself.
 */
#include "platform/mail/MailGlobal.h"

#include "platform/mail/MimeRuntime.h"

#include <curl/curl.h>

#include <mutex>

void mailGlobalInit()
{
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
    mimeruntime::ensureInitialized();
}
