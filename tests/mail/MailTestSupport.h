#pragma once

#include "platform/mail/Email.h"
#include "platform/mail/MailMan.h"

#include <QJsonObject>
#include <QString>

// The message parsed by an independent reader (Python's e-mail package): structure, decoded
// headers and parts.
QJsonObject dumpMime(const QByteArray& raw);
// A unique address for one test, so that tests can run in parallel on one SMTP recorder.
QString uniqueAddress(const QString& prefix = QStringLiteral("rcpt"));
// A file with the given name and content in a folder that lives as long as the test process.
QString writeTestFile(const QString& name, const QByteArray& content);
// A MailMan set up for the test SMTP server on the given listener ("plain", "starttls", "tls").
void configureSmtp(MailMan& mail, const QString& listener, bool withLogin);
