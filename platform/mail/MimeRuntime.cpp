/*
 * Runs g_mime_init once per process, even under concurrent first calls.
 */
#include "platform/mail/MimeRuntime.h"

#include <gmime/gmime.h>
#include <mutex>

namespace mimeruntime
{
void ensureInitialized()
{
    static std::once_flag once;
    std::call_once(once, [] { g_mime_init(); });
}
} // namespace mimeruntime
