#pragma once

#include <QString>
#include <stdexcept>

// A secret that cannot be stored or resolved. The message never contains the secret itself.
class SecretError : public std::runtime_error
{
public:
    explicit SecretError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    QString message() const
    {
        return m_message;
    }

private:
    QString m_message;
};
