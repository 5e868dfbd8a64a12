#pragma once

namespace mimeruntime
{
// Initialises the MIME library once per process; safe to call from any thread, any number of times.
void ensureInitialized();
} // namespace mimeruntime
