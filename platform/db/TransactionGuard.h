#pragma once

#include <memory>

class Connection;
class ConnectionCore;

// Opens a write transaction (BEGIN IMMEDIATE, so that a concurrent writer waits on the busy
// timeout instead of failing later) and rolls it back on destruction unless committed. Inside
// an open transaction it nests as a savepoint. Same thread as the connection.
class TransactionGuard
{
public:
    explicit TransactionGuard(Connection& connection);
    ~TransactionGuard();
    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    void commit();

private:
    std::weak_ptr<ConnectionCore> m_core;
    int m_savepoint = 0; // 0: an outer transaction
    bool m_done = false;

    void run(const char* sql);
};
