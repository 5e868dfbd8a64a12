/*
 * Gives each database path, compared as an exact string, its own process-wide mutex, made on first
 * use, which a WriteLock holds until it is destroyed.
 */
#include "platform/db/WriteLock.h"

#include <QHash>
#include <memory>

namespace
{
std::mutex& mutexFor(const QString& path)
{
    static std::mutex guard;
    static QHash<QString, std::shared_ptr<std::mutex>> byPath; // kept for the life of the process
    const std::lock_guard<std::mutex> lock(guard);
    std::shared_ptr<std::mutex>& m = byPath[path];
    if (!m) {
        m = std::make_shared<std::mutex>();
    }
    // The reference stays valid after guard is released, since no entry is ever erased.
    return *m;
}
} // namespace

WriteLock::WriteLock(const QString& databasePath)
    : m_lock(mutexFor(databasePath))
{
}
