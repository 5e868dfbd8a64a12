#pragma once

#include "platform/db/Connection.h"
#include "tests/foundation/SecretTestSupport.h"

#include <QByteArray>
#include <QString>

// A fresh copy of the empty database opened in m_db, the mail test servers' CA trusted, passwords in
// a private secrets file: where bounce-checking passes run.
class BounceFixture : public SecretStoreFixture
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString connectionString() const;

    QString m_path;
    Connection m_db;
};

// An ordinary message from `from`.
QByteArray plainMessage(const QString& from, const QString& subject);
// A delivery status notification: the message to `recipient` could not be delivered.
QByteArray failedReport(const QString& recipient, const QString& subject = QStringLiteral("Message report"));
