#pragma once

#include <QString>
#include <mutex>

// Serialises, inside the process, the write transactions of the threads that take it on one
// database file: a writer waits on a mutex, woken the moment the other commits, instead of in
// SQLite's busy handler, which sleeps in growing steps. Other writers keep SQLite's own locking.
class WriteLock
{
public:
    // Blocks until the file's lock is free.
    explicit WriteLock(const QString& databasePath);
    WriteLock(const WriteLock&) = delete;
    WriteLock& operator=(const WriteLock&) = delete;

private:
    std::unique_lock<std::mutex> m_lock;
};
