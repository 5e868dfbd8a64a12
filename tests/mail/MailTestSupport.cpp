/*
 * Helpers shared by the mail tests. An external Python script parses raw messages into JSON, and
 * unique addresses and scratch files keep tests that run at once apart. configureSmtp points a
 * MailMan at one listener of the shared test servers and also runs the global mail set-up, so
 * tests that call it need no other initialisation.
 */
#include "tests/mail/MailTestSupport.h"

#include "platform/mail/MailGlobal.h"
#include "tests/common/MailServers.h"
#include "tests/common/TestPaths.h"

#include <QDir>
#include <QJsonDocument>
#include <QProcess>
#include <QTemporaryDir>
#include <QUuid>

QJsonObject dumpMime(const QByteArray& raw)
{
    QProcess p;
    p.start(QStringLiteral("/usr/bin/python3"), {testpaths::scriptsDir() + QStringLiteral("/mime_dump.py")});
    p.waitForStarted();
    p.write(raw);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

QString uniqueAddress(const QString& prefix)
{
    // Twelve hex digits of a fresh UUID, which gives addresses of the form rcpt.<12 hex
    // digits>@example.org.
    return prefix + QLatin1Char('.') + QUuid::createUuid().toString(QUuid::Id128).left(12) +
           QStringLiteral("@example.org");
}

QString writeTestFile(const QString& name, const QByteArray& content)
{
    // A single static folder for the whole process, so each returned path stays valid until exit;
    // writing the same name again overwrites the earlier file.
    static QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(name);
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(content);
    return path;
}

void configureSmtp(MailMan& mail, const QString& listener, bool withLogin)
{
    mailGlobalInit();
    const auto& s = mailservers::servers();
    mail.setSmtpHost(QStringLiteral("127.0.0.1"));
    mail.setCaFile(s.caFile);
    mail.setTimeoutSeconds(10);
    mail.setSmtpSsl(listener == QStringLiteral("tls"));
    mail.setStartTls(listener == QStringLiteral("starttls"));
    // Any listener name other than tls or starttls selects the plain port.
    mail.setSmtpPort(listener == QStringLiteral("tls")        ? s.smtpTls
                     : listener == QStringLiteral("starttls") ? s.smtpStartTls
                                                              : s.smtpPlain);
    mail.setSmtpUsername(withLogin ? s.smtpUser : QString());
    mail.setSmtpPassword(withLogin ? s.smtpPassword : QString());
}
