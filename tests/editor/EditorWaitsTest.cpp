#include "campaigns/editor/EditorTask.h"
#include "campaigns/editor/EditorTaskBar.h"
#include "platform/mail/MailGlobal.h"
#include "tests/editor/EditorFixture.h"
#include "tests/editor/StalledServer.h"

#include <QAction>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>

// The editor's waits on a server run on a task of their own: the window answers, shows the work
// and can cancel it. Here the account's SMTP server takes the connection and never speaks.
class EditorWaits : public EditorFixture
{
protected:
    void SetUp() override
    {
        // Before any thread: the test message goes through the mail libraries.
        mailGlobalInit();
        MainWindowFixture::SetUp();
        exec(QStringLiteral("INSERT INTO ACCOUNTS (ID_ACCOUNTS, AccountName, Verified, SMTPServer, SMTPPort, SMTPAut, "
                            "SMTPUseSSL, Email, EmailName, ReplyToEmail) VALUES (1, 'Lenta', 1, '127.0.0.1', ?, 0, "
                            "'', 'tienda@example.org', 'Tienda', '')"),
             {m_smtp.port()});
        addList(1, QStringLiteral("Lista"));
        ASSERT_NE(open(), nullptr);
        useRealEditor();
    }

    StalledServer m_smtp;
};

TEST_F(EditorWaits, TestMessageWorksOnItsOwnShowsItAndCancelEndsIt)
{
    addCampaignWith(
        1,
        QStringLiteral("Prueba"),
        {{QStringLiteral("Subject"), QStringLiteral("Hola")}, {QStringLiteral("Message"), QStringLiteral("<p>x</p>")}});
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        e.cxBarEditItemEmail->setText(QStringLiteral("prueba@example.org"));
        e.ActionEnviarEmailPrueba->trigger();
        ASSERT_NE(e.runningTask(), nullptr) << "the test message was sent on the main thread";
        EXPECT_FALSE(e.ActionEnviarEmailPrueba->isEnabled()) << "a second test message could start";
        EXPECT_FALSE(e.cxBarEditItemEmail->isEnabled());
        // The window goes on: the bar tells what is done and offers Cancel.
        ASSERT_TRUE(waitFor([&] { return e.taskBar()->isVisible(); }, 30000));
        EXPECT_TRUE(e.taskBar()
                        ->findChild<QLabel*>(QStringLiteral("taskText"))
                        ->text()
                        .startsWith(QStringLiteral("Enviando el mensaje de prueba a prueba@example.org")));
        ASSERT_TRUE(waitFor([&] { return m_smtp.connections() > 0; }, 30000));
        EditorTask* task = e.runningTask();
        ASSERT_NE(task, nullptr);
        QSignalSpy ended(task, &EditorTask::ended);
        QTest::mouseClick(e.taskBar()->cancelButton(), Qt::LeftButton);
        ASSERT_EQ(ended.size(), 1);
        EXPECT_TRUE(ended.first().at(0).toBool());
        EXPECT_EQ(e.runningTask(), nullptr);
        EXPECT_FALSE(e.taskBar()->isVisible());
        EXPECT_TRUE(e.ActionEnviarEmailPrueba->isEnabled());
        EXPECT_TRUE(e.cxBarEditItemEmail->isEnabled());
        // The abandoned exchange ends on its own; nothing of it reaches the window.
        m_smtp.release();
    }));
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString();
}
