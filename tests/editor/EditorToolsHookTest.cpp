/*
 * A test fixture that drives the campaign editor's tools the way a user reaches them through
 * TFormArticulos. SetUp records account 1, which sends with no authentication to the plain test
 * SMTP server, and registers two mailing lists, each backed by its own SQLite file. It then opens
 * the main window and switches to the real editor. Each test adds a campaign and drives the open
 * editor inside editCampaign's callback. After the editor closes, the test checks which dialogs
 * appeared. A random tag goes into every address and subject, so only this run's recorded mail is
 * matched.
 */
#include "campaigns/editor/CampaignPreview.h"
#include "campaigns/editor/DesignView.h"
#include "campaigns/editor/TFormHTMLTable.h"
#include "platform/db/Connection.h"
#include "platform/mail/MailGlobal.h"
#include "platform/ui/ColorGallery.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/RibbonButton.h"
#include "tests/common/MailServers.h"
#include "tests/editor/EditorFixture.h"

#include <QAbstractButton>
#include <QAction>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QSpinBox>
#include <QTextCursor>
#include <QUuid>

// The editor's tools as the user reaches them through TFormArticulos: colour galleries, table
// tools, merge fields, preview and test message, over a real list file and the test SMTP server.
class EditorToolsHook : public EditorFixture
{
protected:
    void SetUp() override
    {
        // Before any thread: the test message goes through the mail libraries.
        mailGlobalInit();
        MainWindowFixture::SetUp();
        // The first 12 of the 32 hex digits of a fresh UUID, so repeated runs against the same
        // SMTP recorder never share addresses or subjects.
        m_tag = QUuid::createUuid().toString(QUuid::Id128).left(12);
        const mailservers::Servers& servers = mailservers::servers();
        // The account's SMTPPort is the recorder's plain port. Its sender is
        // remitente.<tag>@example.org, so the sent message can be traced back to this run.
        exec(QStringLiteral("INSERT INTO ACCOUNTS (ID_ACCOUNTS, AccountName, Verified, SMTPServer, SMTPPort, SMTPAut, "
                            "SMTPUseSSL, Email, EmailName, ReplyToEmail) VALUES (1, 'Cuenta', 1, '127.0.0.1', ?, 0, "
                            "'', ?, 'Tienda', '')"),
             {servers.smtpPlain, address(QStringLiteral("remitente"))});
        // List 1 has two rows in insertion order, Ana then Luis. Its first column, Email, becomes
        // the list's EmailField, so the preview's first recipient is ana.<tag>@example.org.
        addSqliteList(1,
                      QStringLiteral("Clientes"),
                      {QStringLiteral("Email"), QStringLiteral("Nombre"), QStringLiteral("Ciudad")},
                      {{address(QStringLiteral("ana")), QStringLiteral("Ana"), QStringLiteral("Vigo")},
                       {address(QStringLiteral("luis")), QStringLiteral("Luis"), QStringLiteral("Soria")}});
        // List 2 has no rows and different columns. It exists so that switching lists visibly
        // rebuilds the merge-field menu.
        addSqliteList(2, QStringLiteral("Socios"), {QStringLiteral("Correo"), QStringLiteral("Codigo")}, {});
        // useRealEditor needs the main window that open() returns, so the test stops here if none
        // was opened.
        ASSERT_NE(open(), nullptr);
        useRealEditor();
    }
    void TearDown() override
    {
        // The table-dialog hook in the table test captures that test's local counter by reference,
        // so it is cleared before the next test could reach it.
        TFormHTMLTable::setTestHook({});
        EditorFixture::TearDown();
    }

    QString address(const QString& local) const
    {
        return local + QLatin1Char('.') + m_tag + QStringLiteral("@example.org");
    }
    // A list over a SQLite file of its own (table Clientes); its FieldList names the columns.
    void addSqliteList(int id, const QString& name, const QStringList& columns, const QList<QStringList>& rows)
    {
        // The list file sits in the fixture's data folder, and the connection string points the
        // list at it.
        const QString file = m_data->file(QStringLiteral("lista%1.sqlite").arg(id));
        const QString source = QStringLiteral("Provider=SQLite;Data Source=%1").arg(file);
        {
            // Opening a QFile for writing creates an empty file (or truncates an old one) before
            // SQLite opens it. The temporary QFile closes at the end of the statement.
            QFile(file).open(QIODevice::WriteOnly);
            // The inner block destroys this Connection before the list is recorded in MAILLISTS.
            Connection list;
            list.open(source);
            QStringList defs;
            for (const QString& c : columns) {
                // Each column name is quoted, so it becomes, for example, "Email" TEXT.
                defs << QLatin1Char('"') + c + QStringLiteral("\" TEXT");
            }
            list.execute(QStringLiteral("CREATE TABLE Clientes (%1)").arg(defs.join(u',')));
            for (const QStringList& row : rows) {
                // One placeholder per column: three columns give VALUES (?,?,?), and the row's
                // strings are bound in that order.
                list.execute(QStringLiteral("INSERT INTO Clientes VALUES (%1)")
                                 .arg(QStringList(columns.size(), QStringLiteral("?")).join(u',')),
                             QVariantList(row.begin(), row.end()));
            }
        }
        // The SQL orders by rowid, so the preview steps through the rows in insertion order.
        // FieldList is the columns joined by CRLF, which is what the merge-field menu lists.
        // columns.value(0) gives an empty EmailField when there are no columns.
        exec(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, DBConnectionString, SQLText, "
                            "EmailField, FieldList) VALUES (?, ?, '...', ?, 'SELECT * FROM [Clientes] ORDER BY rowid', "
                            "?, ?)"),
             {id, name, source, columns.value(0), columns.join(QStringLiteral("\r\n"))});
    }
    // Wraps a body fragment in a complete page that declares UTF-8, ready for loadBody.
    static QString page(const QString& body)
    {
        return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + body +
               QStringLiteral("</body></html>");
    }
    static QVariant eval(TFormArticulos& e, const QString& script)
    {
        // The script's last value comes back as a QVariant. Tests use it to read the live DOM
        // rather than the saved HTML.
        return e.CppWebBrowser1()->runScript(script);
    }
    static QAbstractButton* swatch(ColorGallery* gallery, const char* group, const QColor& color)
    {
        // Looks up the named group inside the picker's drop-down. A missing group gives an empty
        // loop, so the result is nullptr, and callers assert against that.
        QWidget* widget = gallery->dropDown()->findChild<QWidget*>(QLatin1String(group));
        for (QAbstractButton* button : widget ? widget->findChildren<QAbstractButton*>() : QList<QAbstractButton*>{}) {
            if (ColorGallery::swatchColor(button) == color) {
                return button;
            }
        }
        return nullptr;
    }
    // What the dialogs showed, but the question of closing with unsaved changes.
    QStringList shownMessages() const
    {
        QStringList texts;
        for (const MessageDialog::Request& m : messages) {
            // Closing an editor with changes always asks this question, and the tests answer it
            // through answers. Filtering it out leaves only the messages the tools themselves
            // showed.
            if (m.text != QStringLiteral("¿Desea guardar los cambios?")) {
                texts << m.text;
            }
        }
        return texts;
    }

    QString m_tag;
};

// Checks that clicking a swatch colours the selected text, that the picker follows the colour at
// the caret without marking the body modified, and that plain text disables both pickers.
TEST_F(EditorToolsHook, ColourGalleriesColourTheSelectionAndFollowTheCaret)
{
    addCampaignWith(1, QStringLiteral("Colores"), {});
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        // The font picker starts grey, the background one black, and no command ran for it.
        EXPECT_EQ(e.rgiFontColor()->color(), QColor(0x80, 0x80, 0x80));
        EXPECT_EQ(e.rgiParaColor()->color(), QColor(Qt::black));

        loadBody(e, page(QStringLiteral("<p id=t>hola</p>")));
        selectContents(e, QStringLiteral("#t"));
        QAbstractButton* red = swatch(e.rgiFontColor(), "standardColorsGroup", QColor(0xFF, 0, 0));
        ASSERT_NE(red, nullptr);
        red->click();
        EXPECT_TRUE(e.BodyModified);
        // Reads the colour of the paragraph's first child element, or of the paragraph itself if
        // it has none, so the check passes whether the command wraps the text in an element or
        // styles the paragraph.
        EXPECT_EQ(eval(e,
                       QStringLiteral("getComputedStyle(document.getElementById('t').firstElementChild || "
                                      "document.getElementById('t')).color"))
                      .toString(),
                  QStringLiteral("rgb(255, 0, 0)"))
            << e.GetEditorHtml().toStdString();

        selectContents(e, QStringLiteral("#t"));
        QAbstractButton* yellow = swatch(e.rgiParaColor(), "standardColorsGroup", QColor(0xFF, 0xFF, 0));
        ASSERT_NE(yellow, nullptr);
        yellow->click();
        EXPECT_TRUE(e.GetEditorHtml().contains(QLatin1String("background-color: rgb(255, 255, 0)")))
            << e.GetEditorHtml().toStdString();

        // The caret in blue text turns the font picker blue, without a command: the mark stays off.
        loadBody(e, page(QStringLiteral("<p><font id=b color=\"#0000ff\">azul</font></p>")));
        selectContents(e, QStringLiteral("#b"));
        // Polled rather than read at once, because the picker only follows the selection after the
        // page reports it.
        EXPECT_TRUE(waitFor([&] { return e.rgiFontColor()->color() == QColor(0, 0, 0xFF); }));
        // Following the caret must not count as an edit, unlike the swatch click earlier in this
        // test.
        EXPECT_FALSE(e.BodyModified);

        // Plain text has no colours to choose (closing then leaves it unsaved).
        answers = {mrNo};
        e.ActionTextoPlano->trigger();
        EXPECT_FALSE(e.rgiFontColor()->isEnabled());
        EXPECT_FALSE(e.rgiParaColor()->isEnabled());
    }));
    EXPECT_TRUE(shownMessages().isEmpty()) << shownMessages().join(u'\n').toStdString();
}

TEST_F(EditorToolsHook, TableButtonInsertsThroughTheDialogAndTheToolsActOnIt)
{
    addCampaignWith(1, QStringLiteral("Tablas"), {});
    int dialogs = 0;
    // The hook stands in for the modal dialog. It sets 2 rows and 3 columns and returns Accepted,
    // and the counter proves the button really went through the dialog.
    TFormHTMLTable::setTestHook([&](TFormHTMLTable& dialog) {
        ++dialogs;
        dialog.findChild<QSpinBox*>(QStringLiteral("cxSpinEditRows"))->setValue(2);
        dialog.findChild<QSpinBox*>(QStringLiteral("cxSpinEditCols"))->setValue(3);
        return int(QDialog::Accepted);
    });
    // Counts every row in the page's tables; the next script counts the cells of the first row.
    // After insertion they read 2 and 3.
    const QString rows = QStringLiteral("document.querySelectorAll('table tr').length");
    const QString cells = QStringLiteral("document.querySelectorAll('table tr:first-child td').length");
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        loadBody(e, page(QStringLiteral("<p id=t>antes</p>")));
        selectContents(e, QStringLiteral("#t"));
        ASSERT_TRUE(e.dxBarLargeButtonInsertTable->isEnabled());
        e.dxBarLargeButtonInsertTable->trigger();
        EXPECT_EQ(dialogs, 1);
        ASSERT_TRUE(waitFor([&] { return eval(e, rows).toInt() == 2; })) << e.GetEditorHtml().toStdString();
        EXPECT_EQ(eval(e, cells).toInt(), 3);
        // The table tools come forward at once.
        EXPECT_TRUE(e.dxRibbonMain()->isTabVisible(e.dxRibbonTabTabla));
        EXPECT_EQ(e.dxRibbonMain()->currentTab(), e.dxRibbonTabTabla);

        // Each table tool acts on the cell at the selection, so a cell is selected again before
        // every button. Insert below makes 3 rows, deleting a column makes 2 cells, and deleting
        // the table makes 0 rows.
        selectContents(e, QStringLiteral("table td"));
        e.dxBarLargeButton7->trigger(); // "Insertar debajo"
        EXPECT_TRUE(waitFor([&] { return eval(e, rows).toInt() == 3; }));
        selectContents(e, QStringLiteral("table td"));
        e.dxBarLargeButton17->trigger(); // "Eliminar columna actual"
        EXPECT_TRUE(waitFor([&] { return eval(e, cells).toInt() == 2; }));
        selectContents(e, QStringLiteral("table td"));
        e.dxBarLargeButton18->trigger(); // "Eliminar tabla"
        EXPECT_TRUE(waitFor([&] { return eval(e, rows).toInt() == 0; }));
        // Leaving the table hides its tools.
        EXPECT_TRUE(waitFor([&] { return !e.dxRibbonMain()->isTabVisible(e.dxRibbonTabTabla); }));

        // Plain text has no tables (closing then leaves it unsaved).
        answers = {mrNo};
        e.ActionTextoPlano->trigger();
        EXPECT_FALSE(e.dxBarLargeButtonInsertTable->isEnabled());
    }));
    EXPECT_TRUE(shownMessages().isEmpty()) << shownMessages().join(u'\n').toStdString();
}

TEST_F(EditorToolsHook, MergeFieldMenuFollowsTheListAndInsertsWhereTheUserWrites)
{
    addCampaignWith(1, QStringLiteral("Campos"), {});
    // Lists the menu's action texts in order, which must match the current list's FieldList.
    const auto captions = [](QMenu* menu) {
        QStringList texts;
        for (QAction* a : menu->actions()) {
            texts << a->text();
        }
        return texts;
    };
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        QMenu* menu = e.dxBarSubItemFields();
        const QList<RibbonButton*> buttons = e.findChildren<RibbonButton*>(QStringLiteral("ActionInsertFieldButton"));
        // Both field buttons must open the same menu, so one rebuild serves both.
        ASSERT_EQ(buttons.size(), 2);
        for (RibbonButton* button : buttons) {
            EXPECT_EQ(button->menu(), menu);
        }
        EXPECT_EQ(captions(menu),
                  (QStringList{QStringLiteral("Email"), QStringLiteral("Nombre"), QStringLiteral("Ciudad")}));
        // Choosing Socios replaces the captions with its columns. Going back to Clientes restores
        // them, and index 1 is Nombre again for the insertions below.
        e.cxDBLUTo()->setCurrentIndex(e.cxDBLUTo()->findText(QStringLiteral("Socios")));
        EXPECT_EQ(captions(menu), (QStringList{QStringLiteral("Correo"), QStringLiteral("Codigo")}));
        e.cxDBLUTo()->setCurrentIndex(e.cxDBLUTo()->findText(QStringLiteral("Clientes")));
        ASSERT_EQ(captions(menu).value(1), QStringLiteral("Nombre"));

        // Design view: at the caret in the page.
        loadBody(e, page(QStringLiteral("<p id=t>Hola</p>")));
        // Collapses a range to the end of the paragraph, so the field lands right after "Hola".
        e.CppWebBrowser1()->runScript(QStringLiteral(
            "(function(){var r=document.createRange();r.selectNodeContents(document.getElementById('t'));"
            "r.collapse(false);var s=document.getSelection();s.removeAllRanges();s.addRange(r);})()"));
        menu->actions().at(1)->trigger();
        EXPECT_TRUE(e.BodyModified);
        EXPECT_TRUE(waitFor([&] { return e.GetBodyText().contains(QLatin1String("Hola[[Nombre]]")); }))
            << e.GetBodyText().toStdString();
        // An image selected as a whole stays.
        loadBody(e, page(QStringLiteral("<p>Hola<img id=i src=\"x.png\"></p>")));
        // Selects the image node itself, not its contents. Inserting a field must then leave the
        // image and the text as they were, which gives 1 image and the text "Hola".
        e.CppWebBrowser1()->runScript(
            QStringLiteral("(function(){var r=document.createRange();r.selectNode(document.getElementById('i'));"
                           "var s=document.getSelection();s.removeAllRanges();s.addRange(r);})()"));
        menu->actions().at(1)->trigger();
        EXPECT_EQ(eval(e, QStringLiteral("document.images.length + '|' + document.body.innerText")).toString(),
                  QStringLiteral("1|Hola"));

        // Plain text: in the memo, replacing its selection (closing then leaves it unsaved).
        answers = {mrNo};
        e.ActionTextoPlano->trigger();
        e.cxMemoHTML()->setPlainText(QStringLiteral("Querido X:"));
        QTextCursor cursor = e.cxMemoHTML()->textCursor();
        // "Querido " has 8 characters, so positions 8 to 9 select "X". Replacing it with field 0
        // gives "Querido [[Email]]:".
        cursor.setPosition(8);
        cursor.setPosition(9, QTextCursor::KeepAnchor);
        e.cxMemoHTML()->setTextCursor(cursor);
        // Clearing the mark first means the check at the end proves that the insertion itself set
        // it.
        e.BodyModified = false;
        menu->actions().at(0)->trigger();
        EXPECT_EQ(e.cxMemoHTML()->toPlainText(), QStringLiteral("Querido [[Email]]:"));
        EXPECT_TRUE(e.BodyModified);
    }));
    EXPECT_TRUE(shownMessages().isEmpty()) << shownMessages().join(u'\n').toStdString();
}

TEST_F(EditorToolsHook, PreviewStepsThroughTheListAndTheTestMessageTakesItsRecipient)
{
    // The subject carries the tag and a merge field, so the sent message can be found and its
    // merged recipient read.
    addCampaignWith(1,
                    QStringLiteral("Vista"),
                    {{QStringLiteral("Subject"), QStringLiteral("Hola [[Nombre]] ") + m_tag},
                     {QStringLiteral("Message"), page(QStringLiteral("<p id=x>Para [[Nombre]] de [[Ciudad]]</p>"))},
                     {QStringLiteral("IsPlainText"), false}});
    const QString typed = address(QStringLiteral("prueba"));
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        CampaignPreview* preview = e.Preview();
        e.dxRibbonMain()->setCurrentTab(e.dxRibbonMainTabVistaPrevia);
        ASSERT_TRUE(waitFor([&] { return e.PanelPreview()->isVisible(); }));
        EXPECT_FALSE(e.PanelEdit()->isVisible());
        // The list is read on a task of its own; its first recipient follows.
        ASSERT_TRUE(waitFor([&] { return !e.cxLabelPara()->text().isEmpty(); }, 30000));
        EXPECT_EQ(e.cxLabelAsunto()->text(), QStringLiteral("Hola Ana ") + m_tag);
        EXPECT_EQ(e.cxLabelPara()->text(), address(QStringLiteral("ana")));
        EXPECT_EQ(e.cxLabelDe()->text(), QStringLiteral("Cuenta"));
        EXPECT_EQ(preview->dxBarStaticList->text(), QStringLiteral("Clientes"));
        // The count label shows the two rows of list 1. Prior is disabled on the first record.
        EXPECT_EQ(preview->dxBarStaticCount->text(), QStringLiteral(" de 2"));
        EXPECT_EQ(preview->cxBarEditRecNo->value(), 1);
        EXPECT_EQ(e.cxBarEditItemEmail->text(), address(QStringLiteral("ana")));
        EXPECT_FALSE(e.DataSetPrior1->isEnabled());
        QFile shown(QDir(m_data->path()).filePath(QStringLiteral("temp/preview.htm")));
        ASSERT_TRUE(shown.open(QIODevice::ReadOnly));
        EXPECT_TRUE(QString::fromUtf8(shown.readAll()).contains(QStringLiteral("Para Ana de Vigo")));

        // Moves to Luis, the last row, so Next turns off and First turns on.
        e.DataSetNext1->trigger();
        EXPECT_EQ(preview->cxBarEditRecNo->value(), 2);
        EXPECT_EQ(e.cxLabelAsunto()->text(), QStringLiteral("Hola Luis ") + m_tag);
        EXPECT_EQ(e.cxBarEditItemEmail->text(), address(QStringLiteral("luis")));
        EXPECT_FALSE(e.DataSetNext1->isEnabled());
        EXPECT_TRUE(e.DataSetFirst1->isEnabled());

        // The typed address gets the campaign merged with the recipient on show.
        e.cxBarEditItemEmail->setText(typed);
        e.ActionEnviarEmailPrueba->trigger();
        // A running task right after the trigger shows the sending did not block the main thread.
        ASSERT_NE(e.runningTask(), nullptr) << "the test message was sent on the main thread";
        ASSERT_TRUE(waitFor([&] { return !e.runningTask(); }, 60000));

        e.dxRibbonMain()->setCurrentTab(e.dxRibbon1TabMensaje);
        EXPECT_TRUE(waitFor([&] { return e.PanelEdit()->isVisible(); }));
        EXPECT_FALSE(e.PanelPreview()->isVisible());
    }));
    // The success message must be the only dialog, apart from the filtered save question.
    EXPECT_EQ(shownMessages(), QStringList{QStringLiteral("Mensaje enviado correctamente.")});
    const QList<mailservers::RecordedMessage> sent = mailservers::recordedFor(typed);
    ASSERT_EQ(sent.size(), 1);
    EXPECT_EQ(sent.first().rcptTos, QStringList{typed});
    const QString raw = QString::fromUtf8(sent.first().raw);
    // The subject is merged with Luis, the record on show when the message was sent, even though
    // it went to the typed address.
    EXPECT_TRUE(raw.contains(QStringLiteral("Subject: Hola Luis ") + m_tag)) << raw.toStdString();
    // Luis's own address received nothing, because the shown record only supplied the merge
    // values.
    EXPECT_TRUE(mailservers::recordedFor(address(QStringLiteral("luis")), 1, 0).isEmpty());
}
