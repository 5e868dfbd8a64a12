#pragma once

#include "campaigns/SenderHost.h"
#include "platform/db/Connection.h"
#include "tests/campaigns/TestSenderHost.h"
#include "tests/foundation/SecretTestSupport.h"

#include <QJsonObject>
#include <QMap>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariantMap>
#include <memory>

// A message the test SMTP server accepted.
struct ReceivedMessage
{
    QByteArray raw;
    QString mailFrom;
    QStringList rcptTos;
    bool auth = false;
    QString authUser;
};

// Messages of the shared SMTP spool whose envelope names an address containing tag.
QList<ReceivedMessage> receivedWithTag(const QString& tag);
// The message's structure, headers and parts as Python's e-mail parser reads them
// (tests/scripts/mime_dump.py).
QJsonObject mimeDump(const QByteArray& raw);

// A fresh data folder with the program's empty database, a headless host, the test mail servers,
// and helpers to add accounts, lists and campaigns. Every address a test makes carries the test's
// own tag, so that the messages it caused can be told apart in the shared SMTP spool.
class CampaignTest : public SecretStoreFixture
{
public:
    struct LogRow
    {
        QString type;
        QString text;
        bool error = false;
        bool operator==(const LogRow&) const = default;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    QString connectionString() const;
    QString path(const QString& name) const;
    SenderContext context() const;
    // local + "." + tag + "@example.org"
    QString address(const QString& local) const;

    // An ACCOUNTS row on the plain port of the test SMTP server; values override the defaults.
    int addAccount(const QVariantMap& values = {});
    // A MAILLISTS row.
    int addList(const QVariantMap& values);
    // A list in a SQLite file of its own (table Clientes; the first column holds the addresses).
    int addSqliteList(const QStringList& columns, const QList<QStringList>& rows, const QString& file = {});
    // A list of n recipients r1..rn with their Nombre.
    int addRecipients(int n);
    // A MAILINGS row for the account and list; values override the defaults.
    int addCampaign(int accountId, int listId, const QVariantMap& values = {});

    // Starts the campaign and waits for its thread to end; false on time-out.
    bool run(int campaignId, int timeoutMs = 120000);

    QList<LogRow> logRows(int campaignId);
    QVariantMap campaignRow(int campaignId);
    // The resume point last committed: the running (or killed) run's, else the campaign row's.
    int committedRecNo(int campaignId);
    QList<ReceivedMessage> received() const
    {
        return receivedWithTag(m_tag);
    }
    // How many messages each envelope recipient got.
    QMap<QString, int> receivedCounts() const;

    QTemporaryDir m_dir;
    QString m_tag;
    Connection m_db;
    std::unique_ptr<TestSenderHost> m_host;
    QString m_settingsCC;
    QString m_settingsBCC;
    int m_nextKey = 1;
};

void PrintTo(const CampaignTest::LogRow& row, std::ostream* os);
// Readable QString values in failure messages.
void PrintTo(const QString& text, std::ostream* os);
