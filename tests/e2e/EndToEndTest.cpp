// The whole program as a new user meets it: a fresh data folder made by the run script's own
// preparation step, the real corvane executable offscreen, the mail test servers. Each step is
// done through the program's windows (by the preloaded driver) and then checked on what the
// servers received and what DB.sqlite holds.
#include "tests/common/MailServers.h"
#include "tests/common/TestPaths.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/ProgramRun.h"

#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <map>
#include <memory>

using namespace mailservers;
using e2e::Recipient;
using e2e::writeWorkbook;

namespace
{
// One message as the test's SMTP server stored it: the envelope recipients, lowercased, and the
// raw message bytes.
struct Received
{
    QStringList rcptTos;
    QByteArray raw;
};

// What the slow SMTP server of this test recorded, oldest first.
QList<Received> spool(const QString& dir)
{
    QList<Received> all;
    QDir d(dir);
    for (const QString& name : d.entryList({QStringLiteral("*.json")}, QDir::Files, QDir::Name)) {
        QFile json(d.filePath(name));
        // Each message is a .json/.eml pair that shares a base name. chopped(5) drops ".json", so
        // "0001.json" pairs with "0001.eml".
        QFile eml(d.filePath(name.chopped(5) + QStringLiteral(".eml")));
        // A pair missing either file is skipped here. Callers that poll pick it up on a later
        // read.
        if (!json.open(QIODevice::ReadOnly) || !eml.open(QIODevice::ReadOnly)) {
            continue;
        }
        Received r;
        for (const QJsonValue& v : QJsonDocument::fromJson(json.readAll()).object().value("rcpt_tos").toArray()) {
            // Lowercased so that receivedBy, which lowercases the address too, matches regardless
            // of case.
            r.rcptTos.append(v.toString().toLower());
        }
        r.raw = eml.readAll();
        all.append(r);
    }
    return all;
}

int receivedBy(const QList<Received>& all, const QString& address)
{
    int n = 0;
    for (const Received& r : all) {
        // This counts messages, not recipient entries. A message whose recipients include the
        // address counts once, whatever other recipients it has.
        n += r.rcptTos.contains(address.toLower()) ? 1 : 0;
    }
    return n;
}

QJsonObject mimeOf(const QByteArray& raw)
{
    QProcess p;
    // The script reads a raw message on stdin and prints JSON with "headers" and "parts". If it
    // fails or times out, the output is not JSON and an empty object comes back, so the checks on
    // it fail.
    p.start(QStringLiteral("/usr/bin/python3"), {testpaths::scriptsDir() + QStringLiteral("/mime_dump.py")});
    p.write(raw);
    // Closing the write channel ends the script's stdin, so it sees the end of the message.
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return QJsonDocument::fromJson(p.readAllStandardOutput()).object();
}

// Reads DB.sqlite beside the running program, on a connection of its own.
class Database
{
public:
    // The connection name embeds this object's address, so two Database objects alive at once
    // never share a connection.
    explicit Database(const QString& path)
        : m_name(QStringLiteral("e2e-%1").arg(quintptr(this)))
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        // The program may hold its write lock a while on a loaded machine.
        db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=60000"));
        // A failed open is not checked here. Queries on the closed connection then fail and are
        // reported through rows().
        db.open();
    }
    ~Database()
    {
        QSqlDatabase::database(m_name).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    QList<QVariantList> rows(const QString& sql, const QVariantList& params = {}) const
    {
        QList<QVariantList> result;
        QSqlQuery q(QSqlDatabase::database(m_name));
        // Parameters bind positionally to the '?' placeholders, in the order given.
        q.prepare(sql);
        for (const QVariant& p : params) {
            q.addBindValue(p);
        }
        if (!q.exec()) {
            // The failure is non-fatal and the result is empty, so callers that check a row count
            // fail on it rather than crash.
            ADD_FAILURE() << "query failed: " << sql.toStdString() << ": " << q.lastError().text().toStdString();
            return result;
        }
        while (q.next()) {
            QVariantList row;
            // Every column is kept in SELECT order, so callers index row[i] by the column's
            // position in their query.
            for (int i = 0; i < q.record().count(); ++i) {
                row.append(q.value(i));
            }
            result.append(row);
        }
        return result;
    }
    QVariant value(const QString& sql, const QVariantList& params = {}) const
    {
        const QList<QVariantList> r = rows(sql, params);
        // No rows gives an invalid QVariant. It converts to 0 or false, which the id checks detect
        // with isValid.
        return r.isEmpty() || r.first().isEmpty() ? QVariant() : r.first().first();
    }
    bool exec(const QString& sql, const QVariantList& params) const
    {
        QSqlQuery q(QSqlDatabase::database(m_name));
        q.prepare(sql);
        for (const QVariant& p : params) {
            q.addBindValue(p);
        }
        const bool ok = q.exec();
        if (!ok) {
            ADD_FAILURE() << "statement failed: " << sql.toStdString() << ": " << q.lastError().text().toStdString();
        }
        return ok;
    }

private:
    QString m_name;
};

std::string text(const QString& s)
{
    return s.toStdString();
}

// Each test gets a temporary folder holding a prepared data folder, its own spool and its own
// delayed SMTP server. It also gets the environment the program runs with, which also trusts the
// shared test servers' certificate authority.
class EndToEnd : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The shared mail servers must be up; their error explains why they are not.
        ASSERT_TRUE(servers().ok) << text(servers().error);
        ASSERT_TRUE(m_tmp.isValid());
        m_data = m_tmp.filePath(QStringLiteral("data"));
        m_spool = m_tmp.filePath(QStringLiteral("spool"));
        // The spool must exist before the server starts writing into it.
        QDir().mkpath(m_spool);

        // The folder is laid out by the same script that the run command uses.
        const QString prepared = ProgramRun::prepareDataFolder(m_data);
        ASSERT_TRUE(prepared.isEmpty()) << text(prepared);

        // A server that answers each message a little later, so that a run lasts long enough to be
        // watched and interrupted; it records into this test's own spool.
        m_smtpPort = freePort();
        const QString ready = m_tmp.filePath(QStringLiteral("smtp.ready"));
        m_smtp.setProcessChannelMode(QProcess::ForwardedChannels);
        m_smtp.start(QStringLiteral("/usr/bin/python3"),
                     {testpaths::scriptsDir() + QStringLiteral("/smtp_server.py"),
                      QStringLiteral("--plain-port"),
                      QString::number(m_smtpPort),
                      QStringLiteral("--users"),
                      servers().dir + QStringLiteral("/smtp-users"),
                      QStringLiteral("--spool"),
                      m_spool,
                      QStringLiteral("--delay-ms"),
                      QStringLiteral("150"),
                      QStringLiteral("--ready-file"),
                      ready});
        // Python and its mail library take a while to start on a loaded machine.
        QDeadlineTimer deadline(60000);
        // The test takes the ready file's appearance as the server being ready. It polls every 20
        // ms for up to 60 s.
        while (!QFile::exists(ready) && !deadline.hasExpired()) {
            QThread::msleep(20);
        }
        ASSERT_TRUE(QFile::exists(ready)) << "the test's SMTP server did not start";

        // The program's session folders go under the test's folder, and its data folder is m_data.
        m_env = ProgramRun::environment(m_tmp.path(), m_data);
        // The test servers' private authority: incoming mail upgrades to TLS wherever it is offered.
        m_env.insert(QStringLiteral("SSL_CERT_FILE"), servers().caFile);
    }

    void TearDown() override
    {
        // The server is asked to stop first and killed only if it is still running after 5 s.
        m_smtp.terminate();
        if (!m_smtp.waitForFinished(5000)) {
            m_smtp.kill();
            m_smtp.waitForFinished(2000);
        }
    }

    std::unique_ptr<ProgramRun> startProgram()
    {
        auto run = std::make_unique<ProgramRun>(m_data, m_env);
        // On failure this records the program's error and output tail and returns null; callers
        // then stop on ASSERT_TRUE(run).
        if (!run->started()) {
            ADD_FAILURE() << text(run->error()) << "\n" << text(run->tail());
            return nullptr;
        }
        return run;
    }

    QString dbPath() const
    {
        return m_data + QStringLiteral("/DB.sqlite");
    }

    // Waits until the spool holds at least `count` messages for `address`.
    bool waitReceived(const QString& address, int count, int timeoutMs)
    {
        QDeadlineTimer deadline(timeoutMs);
        // The whole spool is re-read on each 30 ms poll. The count is "at least", so messages
        // received earlier for the address also count.
        while (receivedBy(spool(m_spool), address) < count) {
            if (deadline.hasExpired()) {
                return false;
            }
            QThread::msleep(30);
        }
        return true;
    }

    QTemporaryDir m_tmp;
    QString m_data;
    QString m_spool;
    int m_smtpPort = 0;
    QProcess m_smtp;
    QProcessEnvironment m_env;
};

// Stops the test when an answer is not ok, showing the windows' answer and the last program
// output.
#define EXPECT_ANSWER(answer, run)                                                                                     \
    ASSERT_TRUE((answer).ok) << "the program's windows: " << text((answer).text) << "\n--- program output ---\n"       \
                             << text((run).tail())

TEST_F(EndToEnd, FirstCampaignFromAccountToResumedRun)
{
    // The tag keeps this run's addresses apart from other runs that use the shared mail servers. A
    // clock value ending in 00012345 gives tag 12345.
    const QString tag = QString::number(QDateTime::currentMSecsSinceEpoch() % 100000000);
    // The mailbox name is also its address: step 1 uses it as the account's email and as the IMAP
    // user.
    const MailboxUser mailbox = newMailboxUser();
    const QList<Recipient> clientes = {{QStringLiteral("ana.%1@example.net").arg(tag), QStringLiteral("Ana")},
                                       {QStringLiteral("luis.%1@example.net").arg(tag), QStringLiteral("Luis")},
                                       {QStringLiteral("marta.%1@example.net").arg(tag), QStringLiteral("Marta")}};
    const Recipient typed{QStringLiteral("pedro.%1@example.net").arg(tag), QStringLiteral("Pedro")};
    QList<Recipient> largo;
    // Twenty recipients, so the delayed server stretches this list's run long enough to interrupt
    // it in step 7.
    for (int i = 1; i <= 20; ++i) {
        largo.append({QStringLiteral("socio%1.%2@example.net").arg(i).arg(tag), QStringLiteral("Socio %1").arg(i)});
    }
    const QString clientesFile = m_tmp.filePath(QStringLiteral("clientes.xlsx"));
    const QString largoFile = m_tmp.filePath(QStringLiteral("socios.xlsx"));
    ASSERT_TRUE(writeWorkbook(clientesFile, QStringLiteral("Clientes"), clientes));
    ASSERT_TRUE(writeWorkbook(largoFile, QStringLiteral("Socios"), largo));
    const QString image = testpaths::sourceDir() + QStringLiteral("/resources/logo.png");
    const QString attachment = m_tmp.filePath(QStringLiteral("condiciones.txt"));
    {
        QFile f(attachment);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The attachment is later found in the sent message by its file name, condiciones.txt.
        f.write("Condiciones de la oferta.\n");
    }

    std::unique_ptr<ProgramRun> run = startProgram();
    ASSERT_TRUE(run);
    // The database is read beside the running program throughout; its busy timeout rides out the
    // program's writes.
    Database db(dbPath());

    {
        SCOPED_TRACE("step 1: create the mail account and run its test");
        // The IMAP port is the shared server's and the SMTP port is this test's delayed server.
        // The mailbox user and password come first, then the SMTP login.
        const auto answer = run->command({QStringLiteral("account"),
                                          QStringLiteral("Boletín"),
                                          QStringLiteral("Tienda Corvane"),
                                          mailbox.name,
                                          QStringLiteral("127.0.0.1"),
                                          QString::number(servers().imap),
                                          QString::number(m_smtpPort),
                                          mailbox.name,
                                          mailbox.password,
                                          servers().smtpUser,
                                          servers().smtpPassword});
        EXPECT_ANSWER(answer, *run);
        // Columns are used by position: [1] Verified, [2] and [3] the stored passwords, [4] Email.
        const QList<QVariantList> accounts =
            db.rows(QStringLiteral("SELECT ID_ACCOUNTS, Verified, POP3Password, SMTPPassword, Email FROM ACCOUNTS"));
        ASSERT_EQ(accounts.size(), 1);
        EXPECT_TRUE(accounts[0][1].toBool()) << "Verified is not stored";
        // A stored password must not equal the password that was typed in.
        EXPECT_NE(accounts[0][2].toString(), mailbox.password) << "the password is kept in the clear";
        EXPECT_NE(accounts[0][3].toString(), servers().smtpPassword) << "the password is kept in the clear";
        EXPECT_EQ(accounts[0][4].toString(), mailbox.name);
        // The test message went out through the account's SMTP server to its own address.
        EXPECT_TRUE(waitReceived(mailbox.name, 1, 60000)) << "the account test sent nothing";
        // The first start wrote the data folder into cfg.ini.
        QFile ini(m_data + QStringLiteral("/cfg.ini"));
        ASSERT_TRUE(ini.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(ini.readAll()).contains(QStringLiteral("Path=") + m_data));
    }

    {
        SCOPED_TRACE("step 2: lists from a spreadsheet and from a typed-in blank list");
        auto answer = run->command(
            {QStringLiteral("xlsxlist"), QStringLiteral("Clientes"), clientesFile, QStringLiteral("Clientes")});
        EXPECT_ANSWER(answer, *run);
        // Three rows: the header row of the workbook is not counted.
        EXPECT_EQ(answer.value(QStringLiteral("rows")), QStringLiteral("3"));
        EXPECT_EQ(answer.value(QStringLiteral("emailField")), QStringLiteral("Email"));
        answer =
            run->command({QStringLiteral("xlsxlist"), QStringLiteral("Socios"), largoFile, QStringLiteral("Socios")});
        EXPECT_ANSWER(answer, *run);
        answer = run->command({QStringLiteral("blanklist"), QStringLiteral("Manual"), typed.email, typed.nombre});
        EXPECT_ANSWER(answer, *run);

        // ORDER BY ID_MAILLISTS gives creation order: Clientes, Socios, Manual. So index 0 is the
        // spreadsheet list and index 2 the typed one.
        const QList<QVariantList> lists = db.rows(QStringLiteral(
            "SELECT ListName, DBType, EmailField, SQLText, DBConnectionString FROM MAILLISTS ORDER BY ID_MAILLISTS"));
        ASSERT_EQ(lists.size(), 3);
        EXPECT_EQ(lists[0][1].toString(), QStringLiteral("MS Excel"));
        EXPECT_EQ(lists[0][2].toString(), QStringLiteral("Email"));
        // The spreadsheet list's connection string must name the workbook file it was read from.
        EXPECT_TRUE(lists[0][4].toString().contains(clientesFile)) << text(lists[0][4].toString());
        EXPECT_EQ(lists[2][0].toString(), QStringLiteral("Manual"));
        EXPECT_EQ(lists[2][2].toString(), QStringLiteral("Email"));
        // The typed-in list's rows live in a table of their own, named after the list.
        const QList<QVariantList> typedRows = db.rows(QStringLiteral("SELECT Email, Nombre FROM CUSTOM_MANUAL"));
        ASSERT_EQ(typedRows.size(), 1);
        EXPECT_EQ(typedRows[0][0].toString(), typed.email);
        EXPECT_EQ(typedRows[0][1].toString(), typed.nombre);
    }

    // These ids are read once and compared later with the foreign keys stored on the campaigns.
    const QVariant accountId = db.value(QStringLiteral("SELECT ID_ACCOUNTS FROM ACCOUNTS"));
    const QVariant clientesId =
        db.value(QStringLiteral("SELECT ID_MAILLISTS FROM MAILLISTS WHERE ListName = 'Clientes'"));
    const QVariant sociosId = db.value(QStringLiteral("SELECT ID_MAILLISTS FROM MAILLISTS WHERE ListName = 'Socios'"));
    // [[Nombre]] is a merge field that each recipient's Nombre replaces at send time. The image is
    // a local file path that step 4 expects to arrive inline.
    const QString subject = QStringLiteral("Hola [[Nombre]], novedades de diciembre");
    const QString html = QStringLiteral("<html><body><p>Hola [[Nombre]]:</p><p><img src=\"%1\"></p>"
                                        "<p>Le esperamos.</p></body></html>")
                             .arg(image);
    {
        SCOPED_TRACE("step 3: the campaign in the editor");
        const auto answer = run->command({QStringLiteral("editor")});
        EXPECT_ANSWER(answer, *run);
        // "1" means the campaign list offered the editor; anything else ends the test.
        ASSERT_EQ(answer.value(QStringLiteral("editor")), QStringLiteral("1"))
            << "the campaign list offers no \"Crear campaña\"";
        const QString testAddress = QStringLiteral("prueba.%1@example.net").arg(tag);
        const QString shots = qEnvironmentVariable("CORVANE_E2E_SCREENSHOTS");
        // The driver saves up to three times when the design view is too slow to answer (each
        // save waits up to 30 s for the page, twice): the step's bound covers all of them.
        constexpr int campaignStepMs = 300000;
        const auto written = run->command({QStringLiteral("campaign"),
                                           QStringLiteral("Diciembre"),
                                           QStringLiteral("Boletín"),
                                           QStringLiteral("Clientes"),
                                           subject,
                                           html,
                                           attachment,
                                           testAddress,
                                           shots.isEmpty() ? QString() : shots + QStringLiteral("/editor.png")},
                                          campaignStepMs);
        EXPECT_ANSWER(written, *run);
        EXPECT_FALSE(written.text.contains(QStringLiteral("preview=missing")))
            << "step 3: the editor offers no preview or test message";
        EXPECT_TRUE(written.value(QStringLiteral("previewSubject"))
                        .contains(QStringLiteral("Hola_Ana,_novedades_de_diciembre")))
            << "the preview does not show the first recipient's merged subject: " << text(written.text);
        EXPECT_TRUE(waitReceived(testAddress, 1, 60000)) << "the test message did not arrive";
        // A second campaign on the 20-address list, sent in step 7 to test interruption and
        // resume.
        EXPECT_ANSWER(run->command({QStringLiteral("campaign"),
                                    QStringLiteral("Socios"),
                                    QStringLiteral("Boletín"),
                                    QStringLiteral("Socios"),
                                    subject,
                                    html,
                                    attachment,
                                    testAddress}),
                      *run);
        const QList<QVariantList> rows =
            db.rows(QStringLiteral("SELECT Subject, Message, Attachment, ID_ACCOUNTS, ID_MAILLISTS FROM MAILINGS WHERE "
                                   "CampaignName = 'Diciembre'"));
        ASSERT_EQ(rows.size(), 1);
        EXPECT_EQ(rows[0][0].toString(), subject);
        // The stored message keeps the merge field unmerged and the image path, so merging and
        // embedding happen only when sending.
        EXPECT_TRUE(rows[0][1].toString().contains(QStringLiteral("Hola [[Nombre]]:"))) << text(rows[0][1].toString());
        EXPECT_TRUE(rows[0][1].toString().contains(image)) << text(rows[0][1].toString());
        EXPECT_EQ(rows[0][2].toString(), attachment);
        // The campaign must point to the account and list whose ids were read above.
        EXPECT_EQ(rows[0][3], accountId);
        EXPECT_EQ(rows[0][4], clientesId);
        EXPECT_EQ(db.value(QStringLiteral("SELECT ID_MAILLISTS FROM MAILINGS WHERE CampaignName = 'Socios'")),
                  sociosId);
    }
    const QVariant diciembreId =
        db.value(QStringLiteral("SELECT ID_MAILINGS FROM MAILINGS WHERE CampaignName = 'Diciembre'"));
    const QVariant sociosCampaignId =
        db.value(QStringLiteral("SELECT ID_MAILINGS FROM MAILINGS WHERE CampaignName = 'Socios'"));

    {
        SCOPED_TRACE("step 4: send the campaign; log grid, finished state, statistics");
        // Without "nowait" the answer comes after the run, carrying its final counts.
        const auto answer = run->command({QStringLiteral("start"), QStringLiteral("Diciembre")});
        EXPECT_ANSWER(answer, *run);
        EXPECT_GT(answer.value(QStringLiteral("logRowsSeen")).toInt(), 0)
            << "the log grid showed no rows while sending";
        EXPECT_EQ(answer.value(QStringLiteral("logVisibleAfter")), QStringLiteral("0"));
        EXPECT_EQ(answer.value(QStringLiteral("completed")), QStringLiteral("3"));
        EXPECT_EQ(answer.value(QStringLiteral("failed")), QStringLiteral("0"));

        const QList<QVariantList> state = db.rows(QStringLiteral(
            "SELECT Finished, Start, Completed, Failed, RecNo FROM MAILINGS WHERE CampaignName = 'Diciembre'"));
        ASSERT_EQ(state.size(), 1);
        EXPECT_TRUE(state[0][0].toBool()) << "not finished";
        // Start is cleared once the campaign has finished.
        EXPECT_FALSE(state[0][1].toBool());
        EXPECT_EQ(state[0][2].toInt(), 3);
        EXPECT_EQ(state[0][3].toInt(), 0);
        // Exactly one MailSend log row without error for each of the three recipients.
        EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG WHERE ID_MAILINGS = ? AND "
                                          "LogType = 'MailSend' AND Error = 0"),
                           {diciembreId})
                      .toInt(),
                  3);

        const QList<Received> received = spool(m_spool);
        for (const Recipient& r : clientes) {
            // ASSERT, because the MIME checks below rely on each customer having exactly one
            // message.
            ASSERT_EQ(receivedBy(received, r.email), 1) << text(r.email);
        }
        for (const Received& m : received) {
            // Only Luis's message is parsed. He is not the first recipient, so a correct merge
            // shows that merging is done for each recipient.
            if (!m.rcptTos.contains(clientes[1].email)) {
                continue;
            }
            const QJsonObject mime = mimeOf(m.raw);
            EXPECT_EQ(mime.value("headers").toObject().value("subject").toArray().first().toString(),
                      QStringLiteral("Hola Luis, novedades de diciembre"));
            bool htmlMerged = false, inline_ = false, attached = false;
            QString cid;
            for (const QJsonValue& v : mime.value("parts").toArray()) {
                const QJsonObject p = v.toObject();
                if (p.value("type").toString() == QLatin1String("text/html")) {
                    htmlMerged = p.value("text").toString().contains(QStringLiteral("Hola Luis:"));
                    // A "cid:" reference in the HTML together with a PNG part that has a
                    // Content-ID shows the image is embedded, not linked.
                    inline_ = p.value("text").toString().contains(QStringLiteral("cid:"));
                }
                if (p.value("type").toString() == QLatin1String("image/png")) {
                    cid = p.value("content_id").toString();
                }
                if (p.value("filename").toString() == QLatin1String("condiciones.txt")) {
                    attached = true;
                }
            }
            EXPECT_TRUE(htmlMerged) << "merge field not replaced in the HTML body";
            EXPECT_TRUE(inline_ && !cid.isEmpty()) << "the image is not sent inline";
            EXPECT_TRUE(attached) << "the attachment is missing";
        }

        // The account names a sent folder: each message sent is kept there, after the account test's.
        EXPECT_EQ(messageCount(mailbox, QStringLiteral("Sent")), 4);

        const auto stats = run->command({QStringLiteral("stats"), QStringLiteral("Diciembre")});
        EXPECT_ANSWER(stats, *run);
        EXPECT_EQ(stats.value(QStringLiteral("ok")), QStringLiteral("3"));
        EXPECT_EQ(stats.value(QStringLiteral("failed")), QStringLiteral("0"));
    }

    {
        SCOPED_TRACE("step 5: a hard bounce and an unsubscribe request reach the mailbox; the bounce check");
        // A delivery-status report for Luis (status 5.1.1, Final-Recipient Luis's address),
        // addressed to the account's mailbox: %1 is Luis, %2 the mailbox.
        const QByteArray bounce =
            QStringLiteral("Return-Path: <>\r\nFrom: Mail Delivery System <mailer@relay.example.net>\r\n"
                           "To: %2\r\nSubject: Undelivered Mail Returned to Sender\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: multipart/report; report-type=delivery-status; boundary=\"B1\"\r\n\r\n"
                           "--B1\r\nContent-Type: text/plain; charset=us-ascii\r\n\r\n"
                           "The message could not be delivered.\r\n\r\n"
                           "--B1\r\nContent-Type: message/delivery-status\r\n\r\n"
                           "Reporting-MTA: dns; relay.example.net\r\n\r\n"
                           "Final-Recipient: rfc822; %1\r\nAction: failed\r\nStatus: 5.1.1\r\n"
                           "Diagnostic-Code: smtp; 550 5.1.1 mailbox unavailable\r\n\r\n--B1--\r\n")
                .arg(clientes[1].email, mailbox.name)
                .toUtf8();
        // A plain reply from Marta with the subject "baja", which the bounce check must take as an
        // unsubscribe request.
        const QByteArray unsubscribe =
            QStringLiteral("From: Marta <%1>\r\nTo: %2\r\nSubject: baja\r\nMIME-Version: 1.0\r\n"
                           "Content-Type: text/plain; charset=utf-8\r\n\r\nNo quiero recibir más correos.\r\n")
                .arg(clientes[2].email, mailbox.name)
                .toUtf8();
        ASSERT_TRUE(deliver(mailbox, bounce));
        ASSERT_TRUE(deliver(mailbox, unsubscribe));
        // Both messages are in the mailbox before the check; afterwards the check must have
        // removed them.
        ASSERT_EQ(messageCount(mailbox), 2);

        const auto answer = run->command({QStringLiteral("bouncecheck")});
        EXPECT_ANSWER(answer, *run);
        EXPECT_EQ(answer.value(QStringLiteral("unsubscribed")), QStringLiteral("1"));
        EXPECT_EQ(answer.value(QStringLiteral("bounced")), QStringLiteral("1"));
        // The window sums the check up and lists the rows at once.
        EXPECT_TRUE(answer.value(QStringLiteral("summary")).contains(QStringLiteral("Cancelaciones_añadidas:_1|")))
            << answer.value(QStringLiteral("summary")).toStdString();
        EXPECT_TRUE(answer.value(QStringLiteral("summary")).endsWith(QStringLiteral("Correos_devueltos_añadidos:_1")))
            << answer.value(QStringLiteral("summary")).toStdString();
        const QList<QVariantList> suppression =
            db.rows(QStringLiteral("SELECT LogType, LogText FROM MAILINGS_LOG WHERE ID_MAILINGS = 0 ORDER BY LogType"));
        ASSERT_EQ(suppression.size(), 2);
        EXPECT_EQ(suppression[0][0].toString(), QStringLiteral("BouncedFailed"));
        EXPECT_EQ(suppression[0][1].toString(), clientes[1].email);
        EXPECT_EQ(suppression[1][0].toString(), QStringLiteral("UnSubscribe"));
        EXPECT_EQ(suppression[1][1].toString(), clientes[2].email);
        EXPECT_EQ(messageCount(mailbox), 0) << "handled messages are still on the server";
    }

    {
        SCOPED_TRACE("step 6: a copy of the campaign skips the suppressed addresses");
        const QList<Received> before = spool(m_spool);
        const auto copied = run->command({QStringLiteral("copy"), QStringLiteral("Diciembre")});
        EXPECT_ANSWER(copied, *run);
        // The copy's name comes back with underscores for spaces and is restored before it is
        // looked up.
        const QString copyName = copied.value(QStringLiteral("name")).replace(QLatin1Char('_'), QLatin1Char(' '));
        const QVariant copyId =
            db.value(QStringLiteral("SELECT ID_MAILINGS FROM MAILINGS WHERE CampaignName = ?"), {copyName});
        ASSERT_TRUE(copyId.isValid()) << "no campaign " << text(copyName);
        const auto answer = run->command({QStringLiteral("start"), copyName});
        EXPECT_ANSWER(answer, *run);
        // Only Ana is mailed: Luis and Marta are suppressed, which also gives the two Skip rows
        // checked below.
        EXPECT_EQ(answer.value(QStringLiteral("completed")), QStringLiteral("1"));
        const QList<Received> after = spool(m_spool);
        // The spool keeps every earlier message, so the counts before and after are compared.
        EXPECT_EQ(receivedBy(after, clientes[0].email) - receivedBy(before, clientes[0].email), 1);
        EXPECT_EQ(receivedBy(after, clientes[1].email), receivedBy(before, clientes[1].email))
            << "bounced address mailed";
        EXPECT_EQ(receivedBy(after, clientes[2].email), receivedBy(before, clientes[2].email))
            << "unsubscribed address mailed";
        EXPECT_EQ(
            db.value(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG WHERE ID_MAILINGS = ? AND LogType = 'Skip'"),
                     {copyId})
                .toInt(),
            2);
        EXPECT_TRUE(db.value(QStringLiteral("SELECT Finished FROM MAILINGS WHERE ID_MAILINGS = ?"), {copyId}).toBool());
    }

    {
        SCOPED_TRACE("step 7: close the program while a long campaign runs, start again, resume");
        // "nowait" returns as soon as the run starts, so the program can be closed while it sends.
        const auto answer = run->command({QStringLiteral("start"), QStringLiteral("Socios"), QStringLiteral("nowait")});
        EXPECT_ANSWER(answer, *run);
        // Waiting for the fourth recipient (index 3) means at least four were sent before the
        // close, which the RecNo lower bound relies on.
        ASSERT_TRUE(waitReceived(largo[3].email, 1, 30000)) << "the long campaign did not get going";
        // The documentation's picture of the main window: a campaign running, its log below.
        if (const QString shots = qEnvironmentVariable("CORVANE_E2E_SCREENSHOTS"); !shots.isEmpty()) {
            EXPECT_ANSWER(run->command({QStringLiteral("shot"),
                                        QStringLiteral("QvDBFormListMailings"),
                                        shots + QStringLiteral("/main-window.png")}),
                          *run);
        }
        EXPECT_EQ(run->close(), 0) << text(run->tail());
        // Releasing the run lets the restart below take the data folder again.
        run.reset();

        const int recNo =
            db.value(QStringLiteral("SELECT RecNo FROM MAILINGS WHERE ID_MAILINGS = ?"), {sociosCampaignId}).toInt();
        // RecNo is where the run stopped. A value from 4 to 19 of 20 shows it was interrupted
        // mid-list.
        EXPECT_GE(recNo, 4);
        EXPECT_LT(recNo, largo.size()) << "the campaign ended before the program was closed";
        EXPECT_FALSE(db.value(QStringLiteral("SELECT Finished FROM MAILINGS WHERE ID_MAILINGS = ?"), {sociosCampaignId})
                         .toBool());
        // Stopped by the close: paused, no longer started, so that Start resumes it.
        EXPECT_FALSE(
            db.value(QStringLiteral("SELECT Start FROM MAILINGS WHERE ID_MAILINGS = ?"), {sociosCampaignId}).toBool());
        EXPECT_TRUE(
            db.value(QStringLiteral("SELECT Pause FROM MAILINGS WHERE ID_MAILINGS = ?"), {sociosCampaignId}).toBool());

        run = startProgram();
        ASSERT_TRUE(run);
        // Resuming must send to every one of the 20 exactly once: no repeats of those already
        // mailed, and no one skipped.
        const auto resumed = run->command({QStringLiteral("start"), QStringLiteral("Socios")});
        EXPECT_ANSWER(resumed, *run);
        const QList<Received> received = spool(m_spool);
        for (const Recipient& r : largo) {
            EXPECT_EQ(receivedBy(received, r.email), 1) << text(r.email);
        }
        EXPECT_TRUE(db.value(QStringLiteral("SELECT Finished FROM MAILINGS WHERE ID_MAILINGS = ?"), {sociosCampaignId})
                        .toBool());
        // Completed counts all 20 across both runs, not only those sent after the resume.
        EXPECT_EQ(db.value(QStringLiteral("SELECT Completed FROM MAILINGS WHERE ID_MAILINGS = ?"), {sociosCampaignId})
                      .toInt(),
                  largo.size());
        EXPECT_EQ(db.value(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG WHERE ID_MAILINGS = ? AND "
                                          "LogType = 'MailSend' AND Error = 0"),
                           {sociosCampaignId})
                      .toInt(),
                  largo.size())
            << "a recipient was logged twice or not at all";
        EXPECT_EQ(run->close(), 0) << text(run->tail());
    }
}
} // namespace
