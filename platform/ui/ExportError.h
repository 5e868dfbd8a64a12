#pragma once

#include <QString>
#include <stdexcept>

// A grid export that could not be written; the message names the file and the reason.
class ExportError : public std::runtime_error
{
public:
    explicit ExportError(const QString& message)
        : std::runtime_error(message.toStdString())
        , m_message(message)
    {
    }

    const QString& message() const
    {
        return m_message;
    }

private:
    QString m_message;
};
