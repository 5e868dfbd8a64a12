#pragma once

#include <QString>
#include <stdexcept>

// A secret that cannot be stored or resolved. The message never contains the secret itself.
class SecretError : public std::runtime_error
{
public:
    enum class Reason
    {
        Other,
        // The password file is there but its key file is not: nothing in it can be read, and
        // nothing new can be added until the key comes back or the file is set aside.
        KeyMissing
    };

    explicit SecretError(const QString& message, Reason reason = Reason::Other)
        : std::runtime_error(message.toStdString())
        , m_message(message)
        , m_reason(reason)
    {
    }

    QString message() const
    {
        return m_message;
    }

    Reason reason() const
    {
        return m_reason;
    }

private:
    QString m_message;
    Reason m_reason;
};
