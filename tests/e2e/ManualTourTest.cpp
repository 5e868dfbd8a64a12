// The user manual's pictures: the real program, offscreen, is taken through a first campaign (an
// account tested against the mail test servers, a spreadsheet list, a campaign and its run; a
// typed-in list and the campaign's text are written straight into DB.sqlite, as the end-to-end
// test already types them) and then through every window the manual shows, in Spanish and in
// English. The pictures go to CORVANE_MANUAL_PICTURES (scripts/screenshots.sh sets
// it to the manual's source folder), else to a temporary folder.
#include "platform/db/Connection.h"
#include "tests/common/MailServers.h"
#include "tests/common/ScriptedServer.h"
#include "tests/common/TestPaths.h"
#include "tests/e2e/E2eSupport.h"
#include "tests/e2e/ProgramRun.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace
{
using mailservers::servers;

// The pictures each tour must leave, as NAME.png under m_pictures/es and m_pictures/en; the loop
// at the end of the test loads every one of them in both languages.
const QStringList pictures = {QStringLiteral("main-window"),
                              QStringLiteral("accounts"),
                              QStringLiteral("account-general"),
                              QStringLiteral("account-outgoing"),
                              QStringLiteral("account-advanced"),
                              QStringLiteral("account-check"),
                              QStringLiteral("lists"),
                              QStringLiteral("list-recipients"),
                              QStringLiteral("list-source"),
                              QStringLiteral("list-new"),
                              QStringLiteral("editor"),
                              QStringLiteral("editor-options"),
                              QStringLiteral("editor-preview"),
                              QStringLiteral("bounced-checking"),
                              QStringLiteral("bounced"),
                              QStringLiteral("reports"),
                              QStringLiteral("settings")};

// It asserts rather than expects, so a failed answer ends the test at once, with the driver's
// reason and the last 40 lines the program wrote (ProgramRun::tail) in the message.
#define EXPECT_ANSWER(answer, run)                                                                                     \
    ASSERT_TRUE((answer).ok) << "the program's windows: " << (answer).text.toStdString()                               \
                             << "\n--- program output ---\n"                                                           \
                             << (run).tail().toStdString()

class ManualTour : public ::testing::Test
{
protected:
    // Each test gets its own temporary tree: a data folder laid out by the project's preparation
    // script, a private home, config, cache and runtime for the program, and a picture folder
    // unless CORVANE_MANUAL_PICTURES names one.
    void SetUp() override
    {
        // The shared mail test servers are needed by the account test, the campaign run and the
        // delivered replies; without them nothing else can work.
        ASSERT_TRUE(servers().ok) << servers().error.toStdString();
        ASSERT_TRUE(m_tmp.isValid());
        m_data = m_tmp.filePath(QStringLiteral("data"));
        // prepareDataFolder returns an empty string on success and the script's output otherwise.
        const QString prepared = ProgramRun::prepareDataFolder(m_data);
        ASSERT_TRUE(prepared.isEmpty()) << prepared.toStdString();
        m_env = ProgramRun::environment(m_tmp.path(), m_data);
        // The test servers' private authority: incoming mail upgrades to TLS wherever it is offered.
        m_env.insert(QStringLiteral("SSL_CERT_FILE"), servers().caFile);
        // The second argument is used only when the variable is unset.
        m_pictures = qEnvironmentVariable("CORVANE_MANUAL_PICTURES", m_tmp.filePath(QStringLiteral("pictures")));
    }

    // Each call opens its own Connection to the data folder's DB.sqlite, runs one statement with
    // its ? parameters bound in order, and drops the connection at the end of the call, so nothing
    // stays open while the program runs.
    void execute(const QString& sql, const QVariantList& params = {})
    {
        Connection db;
        db.open(QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=%1/DB.sqlite").arg(m_data));
        db.execute(sql, params);
    }

    // Holds the data folder, the home folders, the workbook, the attachment and, by default, the
    // pictures; all of it goes when the fixture does.
    QTemporaryDir m_tmp;
    QString m_data;
    QString m_pictures;
    QProcessEnvironment m_env;
};

// Three runs of the program: the first makes the account and the spreadsheet list through the
// driver; between runs the remaining rows go straight into DB.sqlite; the second starts the
// campaign and takes the Spanish tour; after Culture is set to English, the third takes the
// English one. Then every picture is checked.
TEST_F(ManualTour, EveryWindowOfTheManualIsShownInSpanishAndEnglish)
{
    // Dovecot takes any name: one that reads well in the pictures.
    const mailservers::MailboxUser mailbox{QStringLiteral("boletin@tienda-corvane.example"),
                                           servers().mailbox.password};
    // One sheet, "Clientes", with three rows of address and name, which the xlsxlist command below
    // imports.
    const QString list = m_tmp.filePath(QStringLiteral("clientes.xlsx"));
    ASSERT_TRUE(e2e::writeWorkbook(list,
                                   QStringLiteral("Clientes"),
                                   {{QStringLiteral("ana@example.net"), QStringLiteral("Ana")},
                                    {QStringLiteral("luis@example.net"), QStringLiteral("Luis")},
                                    {QStringLiteral("marta@example.net"), QStringLiteral("Marta")}}));
    // The campaign's attachment; its path is stored in MAILINGS.Attachment below.
    const QString attachment = m_tmp.filePath(QStringLiteral("condiciones.txt"));
    {
        QFile f(attachment);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("Condiciones de la oferta.\n");
    }
    // An IMAP server that accepts connections but never answers; it backs the "Servidor lento"
    // account, so the tour has an account check that keeps waiting.
    const ScriptedServer silent = hostileMailServer({QStringLiteral("--protocol"),
                                                     QStringLiteral("imap"),
                                                     QStringLiteral("--mode"),
                                                     QStringLiteral("silent"),
                                                     QStringLiteral("--lifetime"),
                                                     QStringLiteral("600")});
    // A port of 0 means the server did not start.
    ASSERT_GT(silent.port(), 0);

    {
        ProgramRun run(m_data, m_env);
        ASSERT_TRUE(run.started()) << run.error().toStdString();
        // The fields are the account's names, its address, the host, the IMAP and plain SMTP ports
        // of the test servers, and the two logins; the driver answers only after the account has
        // gone through the program.
        EXPECT_ANSWER(run.command({QStringLiteral("account"),
                                   QStringLiteral("Boletín"),
                                   QStringLiteral("Tienda Corvane"),
                                   mailbox.name,
                                   QStringLiteral("127.0.0.1"),
                                   QString::number(servers().imap),
                                   QString::number(servers().smtpPlain),
                                   mailbox.name,
                                   mailbox.password,
                                   servers().smtpUser,
                                   servers().smtpPassword}),
                      run);
        // Fields: the list's name, the workbook's path and the sheet to read.
        EXPECT_ANSWER(
            run.command({QStringLiteral("xlsxlist"), QStringLiteral("Clientes"), list, QStringLiteral("Clientes")}),
            run);
        // Zero means the program ended normally after "close"; the rows below may only be written
        // once it has.
        EXPECT_EQ(run.close(), 0);
    }

    // Written while the program is closed: the program's own windows are what the pictures show.
    execute(QStringLiteral("CREATE TABLE CUSTOM_SOCIOS (Id INTEGER PRIMARY KEY AUTOINCREMENT, Email TEXT, "
                           "Nombre TEXT)"));
    // Two members for the typed-in list "Socios" below.
    execute(QStringLiteral("INSERT INTO CUSTOM_SOCIOS (Email, Nombre) VALUES ('pedro@example.net', 'Pedro'), "
                           "('rosa@example.net', 'Rosa')"));
    // Id 2, beside the spreadsheet list. FieldList holds the field names separated by CR LF and is
    // bound as a parameter rather than written into the SQL text.
    execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, DBConnectionString, EmailField, "
                           "TableName, SQLText, FieldList) VALUES (2, 'Socios', 'MS Access', "
                           "'Provider=SQLite;Data Source=DB.sqlite;', 'Email', 'CUSTOM_SOCIOS', "
                           "'SELECT * FROM [CUSTOM_SOCIOS]', ?)"),
            {QStringLiteral("Id\r\nEmail\r\nNombre\r\n")});
    // The campaign takes account 1 and list 1. The message uses the [[Nombre]] field in its
    // subject and body and shows the logo by its absolute path in the source tree.
    execute(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, Subject, ModifiedDate, Charset, "
                           "ID_ACCOUNTS, ID_MAILLISTS, Message, MessageTxt, IsPlainText, Attachment) "
                           "VALUES (1, 'Diciembre', 'Hola [[Nombre]], novedades de diciembre', CURRENT_TIMESTAMP, "
                           "'utf-8', 1, 1, ?, '', 0, ?)"),
            {QStringLiteral("<html><body><p>Hola [[Nombre]]:</p><p><img src=\"%1\" width=\"220\"></p>"
                            "<p>Este mes le esperan nuestras ofertas de invierno.</p>"
                            "<p>Un saludo,<br>Tienda Corvane</p></body></html>")
                 .arg(testpaths::sourceDir() + QStringLiteral("/resources/logo.png")),
             attachment});
    // What a bounce check leaves, and an account whose server never answers.
    for (const auto& [type, address] : {std::pair{"UnSubscribe", "marta@example.net"},
                                        std::pair{"BouncedFailed", "antiguo@example.org"},
                                        std::pair{"Subscribe", "nuevo@example.com"}}) {
        // ID_MAILINGS 0 ties these rows to no campaign. Error is bound as a boolean that is true
        // only for the BouncedFailed row.
        execute(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                               "VALUES (0, CURRENT_TIMESTAMP, ?, ?, ?)"),
                {QString::fromLatin1(type),
                 QString::fromLatin1(type) == QLatin1String("BouncedFailed"),
                 QString::fromLatin1(address)});
    }
    // Both the SMTP and the IMAP port of account 2 are the silent server's.
    execute(QStringLiteral("INSERT INTO ACCOUNTS (ID_ACCOUNTS, AccountName, AccountType, SMTPServer, SMTPPort, "
                           "Email, EmailName, POP3Server, POP3Port, POP3UserName) VALUES (2, 'Servidor lento', "
                           "'IMAP', '127.0.0.1', ?, 'lento@example.org', 'Lento', '127.0.0.1', ?, 'lento')"),
            {silent.port(), silent.port()});
    {
        // The second run starts from the rows written above.
        ProgramRun run(m_data, m_env);
        ASSERT_TRUE(run.started()) << run.error().toStdString();
        // The campaign run is started before the tour so the windows it shows have a run behind
        // them.
        EXPECT_ANSWER(run.command({QStringLiteral("start"), QStringLiteral("Diciembre")}), run);
        // Replies waiting for "Comprobar".
        for (const auto& [from, subject] :
             {std::pair{"luis@example.net", "Baja"}, std::pair{"eva@example.com", "Alta"}}) {
            // Each reply is put straight into the campaign's mailbox as a raw message with CR LF
            // line ends: one asks to leave ("Baja") and one to join ("Alta").
            ASSERT_TRUE(mailservers::deliver(mailbox,
                                             QStringLiteral("From: %1\r\nTo: %2\r\nSubject: %3\r\n\r\nGracias.\r\n")
                                                 .arg(QLatin1String(from), mailbox.name, QLatin1String(subject))
                                                 .toUtf8()));
        }
        // The tour writes its pictures into the given folder and uses the named account for the
        // check that never ends; its 180 s limit is twice the default 90 s for a command.
        const ProgramRun::Answer tour = run.command(
            {QStringLiteral("tour"), m_pictures + QStringLiteral("/es"), QStringLiteral("Servidor lento")}, 180000);
        EXPECT_ANSWER(tour, run);
        EXPECT_EQ(run.close(), 0);
    }

    // Written while no program runs, so the third run reads the new language when it starts.
    execute(QStringLiteral("UPDATE SETTINGS SET Culture = 'English'"));
    {
        ProgramRun run(m_data, m_env);
        ASSERT_TRUE(run.started()) << run.error().toStdString();
        const ProgramRun::Answer tour = run.command(
            {QStringLiteral("tour"), m_pictures + QStringLiteral("/en"), QStringLiteral("Servidor lento")}, 180000);
        EXPECT_ANSWER(tour, run);
        EXPECT_EQ(run.close(), 0);
    }

    // A picture counts only if it exists, loads as an image and is wider than 200 pixels.
    for (const char* language : {"es", "en"}) {
        for (const QString& name : pictures) {
            const QString path = QStringLiteral("%1/%2/%3.png").arg(m_pictures, QLatin1String(language), name);
            const QImage picture(path);
            EXPECT_FALSE(picture.isNull()) << path.toStdString();
            EXPECT_GT(picture.width(), 200) << path.toStdString();
        }
    }
}
} // namespace
