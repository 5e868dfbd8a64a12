// "Comprobar" in the suppression window: the pass runs in its thread while the window shows how far
// it has come, can be stopped, and ends with a summary and pages that list the new rows.
#include "audience/bounces/TQvBounceCheck.h"
#include "audience/bounces/TQvDBFormBounced.h"
#include "platform/secrets/SecretStore.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/RecordNavigator.h"
#include "tests/audience/BounceFixture.h"
#include "tests/common/MailServers.h"
#include "tests/common/ScriptedServer.h"

#include <QApplication>
#include <QDateTime>
#include <QElapsedTimer>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRandomGenerator>
#include <QTest>

namespace
{
using mailservers::servers;

// The suppression window started against a live IMAP test mailbox, with the pass hooks wired in
// and every message dialog recorded instead of shown.
class BounceCheckWindow : public BounceFixture
{
protected:
    void SetUp() override
    {
        BounceFixture::SetUp();
        TQvDBForm::setConnection(&m_db);
        // Each dialog's text is kept and answered OK at once, so no modal dialog blocks a test
        // while a pass runs.
        MessageDialog::setTestHook([this](const MessageDialog::Request& request) {
            m_messages << request.text;
            return int(mrOk);
        });
    }
    void TearDown() override
    {
        // A pass still running ends before its window and database go.
        if (m_pass) {
            m_pass->requestInterruption();
            // m_pass is a QPointer, so it turns null only once the thread object is destroyed; the
            // wait gives up after a minute.
            QTest::qWaitFor([this] { return m_pass.isNull(); }, 60000);
        }
        // The window goes before the form connection is cleared, since its pages query through
        // that connection.
        m_window.reset();
        MessageDialog::setTestHook(nullptr);
        TQvDBForm::setConnection(nullptr);
        BounceFixture::TearDown();
    }

    void addImapAccount(const QString& user, const QString& password, int port)
    {
        m_db.execute(
            QStringLiteral("INSERT INTO ACCOUNTS (ID_ACCOUNTS, AccountName, AccountType, POP3Server, POP3Port, "
                           "POP3UserName, POP3Password) VALUES (1, 'Boletín', 'IMAP', '127.0.0.1', ?, ?, ?)"),
            {port, user, SecretStore::put(password)});
    }

    // The window wired to passes as the main window wires it.
    TQvDBFormBounced* openWindow()
    {
        m_window = std::make_unique<TQvDBFormBounced>();
        m_window->startBounceCheck = [this] {
            // The pass reads the database through its own connection string; its completion
            // callback is what clears m_running.
            m_pass = TQvBounceCheck::launch(connectionString(), m_window.get(), [this] { m_running = false; });
            m_running = true;
        };
        // The window asks these hooks whether a pass runs and which thread it is, which decides
        // its Check button and its stop button.
        m_window->bounceCheckRunning = [this] { return m_running; };
        m_window->runningBounceCheck = [this] { return m_pass.data(); };
        m_window->show();
        QApplication::processEvents();
        return m_window.get();
    }

    template <typename T> T* child(const char* name) const
    {
        // Looked up by object name; a missing widget is reported with that name, and the null is
        // still returned.
        T* widget = m_window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }

    QString status() const
    {
        return child<QLabel>("checkStatusLabel")->text();
    }

    // Until the pass's summary has been shown.
    bool waitForSummary()
    {
        // All three conditions are needed: a message was shown, the completion callback ran, and
        // the thread object is gone.
        return QTest::qWaitFor([this] { return !m_messages.isEmpty() && !m_running && m_pass.isNull(); }, 60000);
    }

    // A check started from the window's button, run to its end; the one summary it showed.
    QString runCheck()
    {
        child<QPushButton>("cxButtonCheck")->click();
        // Exactly one message is expected. Otherwise the current status and the count are reported
        // and an empty text comes back, which also fails the caller's comparison.
        if (!waitForSummary() || m_messages.size() != 1) {
            ADD_FAILURE() << "status: " << status().toStdString() << "; messages: " << m_messages.size();
            return {};
        }
        return m_messages.first();
    }

    // Owned here so TearDown controls when it is destroyed.
    std::unique_ptr<TQvDBFormBounced> m_window;
    // Tracks the pass thread without owning it; it turns null once that thread is destroyed.
    QPointer<QThread> m_pass;
    // Set when a pass starts and cleared by its completion callback.
    bool m_running = false;
    // Texts of every dialog a test triggered, in order.
    QStringList m_messages;
};

TEST_F(BounceCheckWindow, CheckEndsWithASummaryAndThePagesListTheNewRows)
{
    // A random mailbox name gives each run an empty mailbox of its own.
    const mailservers::MailboxUser user{
        QStringLiteral("ventana-%1@example.org").arg(QRandomGenerator::global()->generate()),
        servers().mailbox.password};
    // Two kinds of request, a failed-delivery report and an ordinary message: the summary below
    // counts all five as read but adds rows only for the first four.
    for (const QByteArray& raw : {plainMessage(QStringLiteral("ana@example.com"), QStringLiteral("Alta en el boletín")),
                                  plainMessage(QStringLiteral("luis@example.com"), QStringLiteral("Baja, por favor")),
                                  plainMessage(QStringLiteral("eva@example.com"), QStringLiteral("Darme de baja")),
                                  failedReport(QStringLiteral("gone@example.org")),
                                  plainMessage(QStringLiteral("cliente@example.com"), QStringLiteral("Pedido 42"))}) {
        ASSERT_TRUE(mailservers::deliver(user, raw));
    }
    addImapAccount(user.name, user.password, servers().imap);
    openWindow();
    // Before the pass the cancellations page is empty.
    EXPECT_EQ(child<QLabel>("LabelRowsC")->text(), QStringLiteral("0"));

    EXPECT_EQ(runCheck(),
              QStringLiteral("Comprobación terminada.\nMensajes leídos: 5\nSuscripciones añadidas: 1\n"
                             "Cancelaciones añadidas: 2\nCorreos devueltos añadidos: 1"));
    // The status label holds the same summary on one line, fields separated by semicolons.
    EXPECT_TRUE(status().startsWith(QStringLiteral("Comprobación terminada. Mensajes leídos: 5;")))
        << status().toStdString();
    // Both are shown only while a pass runs.
    EXPECT_FALSE(child<QProgressBar>("checkProgress")->isVisible());
    EXPECT_FALSE(child<QPushButton>("stopCheckButton")->isVisible());
    // Listed at once, without opening the window again.
    EXPECT_EQ(child<QLabel>("LabelRowsS")->text(), QStringLiteral("1"));
    EXPECT_EQ(child<QLabel>("LabelRowsC")->text(), QStringLiteral("2"));
    EXPECT_EQ(child<QLabel>("LabelRowsB")->text(), QStringLiteral("1"));
    // The bounced row holds the failed recipient taken from the report, not the sender of the
    // report.
    EXPECT_EQ(m_window->query(TQvDBFormBounced::Bounced).text(QStringLiteral("LogText")),
              QStringLiteral("gone@example.org"));
}

TEST_F(BounceCheckWindow, SummaryCountsOnlyRowsTheCheckAdded)
{
    const mailservers::MailboxUser user{
        QStringLiteral("repetido-%1@example.org").arg(QRandomGenerator::global()->generate()),
        servers().mailbox.password};
    // Two failed reports, one for an address already listed.
    ASSERT_TRUE(mailservers::deliver(user, failedReport(QStringLiteral("gone@example.org"))));
    ASSERT_TRUE(mailservers::deliver(user, failedReport(QStringLiteral("new@example.org"))));
    // An earlier pass already wrote this address's row.
    m_db.execute(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                                "VALUES (0, ?, 'BouncedFailed', 1, 'gone@example.org')"),
                 {QDateTime::currentDateTime()});
    addImapAccount(user.name, user.password, servers().imap);
    openWindow();

    EXPECT_EQ(runCheck(),
              QStringLiteral("Comprobación terminada.\nMensajes leídos: 2\nSuscripciones añadidas: 0\n"
                             "Cancelaciones añadidas: 0\nCorreos devueltos añadidos: 1"));
    EXPECT_EQ(child<QLabel>("LabelRowsB")->text(), QStringLiteral("2"));
}

TEST_F(BounceCheckWindow, SilentServerShowsTheWaitAndStopEndsItWithoutBlamingTheAccount)
{
    // No greeting ever comes: without the stop the pass would wait the full minute of the mail timeout.
    const ScriptedServer hostile = hostileMailServer(
        {QStringLiteral("--protocol"), QStringLiteral("imap"), QStringLiteral("--mode"), QStringLiteral("silent")});
    // A non-positive port means the scripted server never started.
    ASSERT_GT(hostile.port(), 0);
    addImapAccount(QStringLiteral("buzon@example.org"), QStringLiteral("x"), hostile.port());
    openWindow();

    child<QPushButton>("cxButtonCheck")->click();
    // While it waits for the greeting, the status names the account, its user and its place among
    // the accounts, here 1 of 1.
    ASSERT_TRUE(QTest::qWaitFor(
        [this] { return status().contains(QStringLiteral("Boletín (buzon@example.org) (1 de 1)")); }, 30000))
        << status().toStdString();
    EXPECT_TRUE(child<QProgressBar>("checkProgress")->isVisible());
    // Action states are refreshed only when the updater runs, so it is forced here before checking
    // them.
    m_window->actionUpdater()->updateNow();
    EXPECT_FALSE(m_window->ActionCheck->isEnabled());
    auto* stop = child<QPushButton>("stopCheckButton");
    ASSERT_TRUE(stop->isVisible());
    QElapsedTimer clock;
    clock.start();
    stop->click();
    ASSERT_TRUE(waitForSummary()) << status().toStdString();

    // Stopping must end the pass well before the one-minute timeout.
    EXPECT_LT(clock.elapsed(), 30000);
    ASSERT_EQ(m_messages.size(), 1);
    EXPECT_TRUE(m_messages.first().startsWith(QStringLiteral("Comprobación cancelada.\n")))
        << m_messages.first().toStdString();
    // A stopped pass must not report the account as unreadable.
    EXPECT_FALSE(m_messages.first().contains(QStringLiteral("no se pudieron leer")))
        << m_messages.first().toStdString();
    // No note row is logged for a pass that was stopped.
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG WHERE LogType = ?"),
                          {TQvBounceCheck::noteLogType()})
                  .toInt(),
              0);
}
} // namespace
