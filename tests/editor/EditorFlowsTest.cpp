/*
 * Tests the campaign editor through the main window's edit, copy, new and delete flows on a real
 * database file, checking both the stored MAILINGS row and the questions the editor asks. Each
 * test seeds campaigns with addCampaignWith or addCampaign, runs a flow whose step lambda works on
 * the open TFormArticulos, then reads results back with stored, gridValue or the helpers below. No
 * dialog is shown: the answers list supplies the replies to the editor's questions in turn, and
 * messages records each question or error. Tests clear messages between flows because it keeps
 * growing across them.
 */
#include "campaigns/editor/AttachmentModel.h"
#include "campaigns/editor/DesignView.h"
#include "campaigns/editor/EditorText.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/RibbonGroup.h"
#include "tests/editor/EditorFixture.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QFile>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

// Loading and saving a campaign through the main window's flows, on a real database file.
class EditorFlows : public EditorFixture
{
protected:
    // Counts the log entries of one campaign; the Reset test uses it to see which entries a save
    // removed.
    int logRows(int id)
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS_LOG WHERE ID_MAILINGS = ?"), {id}).toInt();
    }
    // Adds one log entry for the campaign. The date, type and text are fixed because the tests
    // only ever count the entries.
    void addLog(int id)
    {
        exec(QStringLiteral("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, LogText) "
                            "VALUES (?, '2026-01-01 10:00:00', 'MailSend', 'x')"),
             {id});
    }
    // Counts every campaign except the row with id 0, so a new, copied or deleted campaign changes
    // the result by exactly one.
    int campaignRows()
    {
        return scalar(QStringLiteral("SELECT COUNT(*) FROM MAILINGS WHERE ID_MAILINGS <> 0")).toInt();
    }
    // Matches on the exact text only, ignoring type and buttons, so an error with the same text
    // would also count.
    bool confirmationAsked(const QString& text) const
    {
        for (const auto& m : messages) {
            if (m.text == text) {
                return true;
            }
        }
        return false;
    }
};

// Each page is stored, opened, saved without any change and read back. It must come back exactly
// as stored, except where the case gives an expected text.
TEST_F(EditorFlows, HtmlPagesRoundTrip)
{
    // The exact tag the load writes in place of a meta that declares UTF-8 in upper case; the
    // second case expects it in that spot.
    const QString utf8Meta = QStringLiteral("<META content=\"text/html; charset=utf-8\" http-equiv=Content-Type>");
    QString big = QStringLiteral("<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"></head><body>\n");
    // Grows the page until it holds at least 1 << 20 = 1048576 characters. The lines carry CRLF
    // endings, accents and an entity, so both size and line endings are checked to survive the
    // round trip.
    while (big.size() < (1 << 20)) {
        big += QStringLiteral("<P class=linea>Línea de prueba con acentos: áéíóú ñ   y más &amp; más</P>\r\n");
    }
    big += QStringLiteral("</body></html>");
    // A null expected means the stored text itself must come back. A null text skips the
    // MessageTxt check, which the 1 MB page does not make.
    const struct
    {
        const char* name;
        QString stored;
        QString expected;
        QString text;
    } pages[] = {
        {"unchanged to the byte",
         QStringLiteral("<!DOCTYPE html>\r\n<HTML><head><meta charset=\"utf-8\"></head>\n<body><P class=x>Hola</P>"
                        "\n  </body></HTML>\n"),
         QString(),
         QStringLiteral("Hola")},
        {"upper-case UTF-8 replaced",
         QStringLiteral("<html><head><meta http-equiv=\"Content-Type\" content=\"text/html; charset=UTF-8\"></head>"
                        "<body>x</body></html>"),
         QStringLiteral("<html><head>") + utf8Meta + QStringLiteral("</head><body>x</body></html>"),
         QStringLiteral("x")},
        {"non-ASCII",
         QStringLiteral("<html><head><meta charset=utf-8></head><body>Campaña ñandú € 日本 🙂</body></html>"),
         QString(),
         QStringLiteral("Campaña ñandú € 日本 🙂")},
        {"1 MB", big, QString(), QString()},
    };
    // Because of the pre-increment, ids start at 11, giving one fresh campaign per page.
    int id = 10;
    for (const auto& page : pages) {
        SCOPED_TRACE(page.name);
        addCampaignWith(++id, QStringLiteral("Página"), {{QStringLiteral("Message"), page.stored}});
        ASSERT_TRUE(editCampaign(id, [](TFormArticulos& e) { e.ActionGuardarExecute(); }));
        const QString expected = page.expected.isNull() ? page.stored : page.expected;
        EXPECT_EQ(stored(id, QStringLiteral("Message")).toString(), expected);
        if (!page.text.isNull()) {
            EXPECT_EQ(stored(id, QStringLiteral("MessageTxt")).toString(), page.text);
        }
        // CampaignSize is the character count divided by 1024 and rounded down, but at least 1. A
        // page of under 1024 characters gives 0, which is raised to 1.
        EXPECT_EQ(stored(id, QStringLiteral("CampaignSize")).toInt(), std::max<qsizetype>(1, expected.size() / 1024));
    }
    // None of the four saves asked a question or showed an error.
    EXPECT_TRUE(messages.isEmpty());
}

TEST_F(EditorFlows, SaveWritesTheCampaign)
{
    // A real file of 3000 bytes, so the editor can read a size for the attachment.
    QTemporaryDir dir;
    const QString attachment = dir.filePath(QStringLiteral("oferta.pdf"));
    {
        QFile f(attachment);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(3000, 'x'));
    }
    // The hook answers the attach dialog instead of showing it and checks its title. It is cleared
    // after the flow so later tests do not answer through it.
    FileDialog::setTestHook([&](const FileDialog::Request& request) {
        EXPECT_EQ(request.title, QStringLiteral("Adjuntar archivo"));
        return FileDialog::Result{attachment, 1};
    });
    // ModifiedDate lies in the past, so the save's stamp of today can be seen.
    addCampaignWith(1,
                    QStringLiteral("Boletín"),
                    {{QStringLiteral("Message"), QStringLiteral("<p>abc</p>")},
                     {QStringLiteral("SendVia"), QStringLiteral("CC")},
                     {QStringLiteral("ModifiedDate"), QStringLiteral("2020-01-01 00:00:00")}});
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        EXPECT_EQ(e.DBEditNombre()->text(), QStringLiteral("Boletín"));
        EXPECT_EQ(e.cxDBLUFrom()->currentText(), QStringLiteral("Cuenta"));
        EXPECT_EQ(e.cxDBLUTo()->currentText(), QStringLiteral("Lista"));
        EXPECT_EQ(e.cxBarEditItemSendVia->currentText(), QStringLiteral("CC"));
        // Right after opening, nothing is pending: the save action is not both enabled and facing
        // a modified body.
        EXPECT_FALSE(e.ActionGuardar->isEnabled() && e.BodyModified);
        e.DBEditAsunto()->setFocus();
        QTest::keyClicks(e.DBEditAsunto(), QStringLiteral("Ofertas"));
        // Only the combo's edit text changes; the save still stores it as BCC.
        e.cxBarEditItemSendVia->setEditText(QStringLiteral("BCC"));
        // Adding an attachment counts as a body change, so BodyModified turns on.
        e.ActionInsertAtt->trigger();
        EXPECT_TRUE(e.BodyModified);
        EXPECT_EQ(e.dxMemDataATT()->rows().at(0).fileSize, 3); // 3000 bytes: started kilobytes count whole
        // Both flags start unset in this campaign and are stored as 1 after one trigger each.
        e.ActionPrioridad->trigger();
        e.ActionConfirmarLectura->trigger();
        // The save clears BodyModified and leaves the form in edit mode rather than returning it
        // to view mode.
        e.ActionGuardarExecute();
        EXPECT_FALSE(e.BodyModified);
        EXPECT_EQ(e.FormMode, FormModeEdit);
    }));
    FileDialog::setTestHook(nullptr);
    EXPECT_EQ(stored(1, QStringLiteral("Subject")).toString(), QStringLiteral("Ofertas"));
    EXPECT_EQ(stored(1, QStringLiteral("SendVia")).toString(), QStringLiteral("BCC"));
    // The body is unchanged. MessageTxt holds its text without tags, and the size is 1 because the
    // body is under 1024 characters.
    EXPECT_EQ(stored(1, QStringLiteral("Message")).toString(), QStringLiteral("<p>abc</p>"));
    EXPECT_EQ(stored(1, QStringLiteral("MessageTxt")).toString(), QStringLiteral("abc"));
    EXPECT_EQ(stored(1, QStringLiteral("CampaignSize")).toInt(), 1);
    // A single attachment is stored as its full path, with no separator.
    EXPECT_EQ(stored(1, QStringLiteral("Attachment")).toString(), attachment);
    EXPECT_EQ(stored(1, QStringLiteral("Priority")).toInt(), 1);
    EXPECT_EQ(stored(1, QStringLiteral("ConfirmReading")).toInt(), 1);
    EXPECT_EQ(stored(1, QStringLiteral("ModifiedDate")).toDateTime().date(), QDate::currentDate());
    // The grid shows the saved subject without a manual refresh.
    EXPECT_EQ(gridValue(1, QStringLiteral("Subject")).toString(), QStringLiteral("Ofertas"));
    // Saved, then closed: nothing left to ask.
    EXPECT_TRUE(messages.isEmpty());
}

// Body and attachment changes count as field changes do: closing asks, No leaves the stored
// campaign as it was, Yes saves it whole.
TEST_F(EditorFlows, ClosingAfterBodyOrAttachmentChangesAsksToSave)
{
    // Two missing paths joined by ';', one of them containing a space. A missing file still gets a
    // row, shown as 0 KB.
    const QString two = QStringLiteral("/no/such/folder/a.pdf;/no/such/folder/b b.doc");
    addCampaignWith(1,
                    QStringLiteral("Adjuntos"),
                    {{QStringLiteral("Attachment"), two}, {QStringLiteral("Message"), QStringLiteral("<p>x</p>")}});
    const QString question = QStringLiteral("¿Desea guardar los cambios?");
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        ASSERT_EQ(e.dxMemDataATT()->rowCount(), 2);
        // The row shows only the file name, with its size in whole kilobytes.
        EXPECT_EQ(e.dxMemDataATT()->data(e.dxMemDataATT()->index(1), Qt::DisplayRole).toString(),
                  QStringLiteral("b b.doc (0 KB)"));
        // Once the update handler has run with attachments listed, the attachment panel is
        // visible.
        e.ActionInsertAttUpdate();
        EXPECT_TRUE(e.PanelATT()->isVisible());
        // Each delete removes one row, so two deletes empty the list.
        e.dxBarDBNavDelete1->trigger();
        e.dxBarDBNavDelete1->trigger();
        EXPECT_EQ(e.dxMemDataATT()->rowCount(), 0);
        EXPECT_TRUE(e.BodyModified);
        // The step's own close gets Cancel and stays open. The fixture then closes the still open
        // editor, and that second question gets No, which gives the two messages checked below.
        answers.assign({mrCancel, mrNo});
        e.close();
        EXPECT_TRUE(e.isVisible()) << "Cancel keeps the editor open";
    }));
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages.at(0).text, question);
    EXPECT_EQ(messages.at(0).buttons, ButtonYes | ButtonNo | ButtonCancel);
    // No left the stored attachment list as it was.
    EXPECT_EQ(stored(1, QStringLiteral("Attachment")).toString(), two);

    // A body typed in the source view, then Yes: all of it is stored.
    messages.clear();
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        // The first trigger shows the source view and the second goes back to the design view with
        // the typed source. The fixture's close then asks, and Yes saves.
        e.dxBarLargeButtonHTML->trigger();
        e.cxMemoHTML()->setFocus();
        QTest::keyClick(e.cxMemoHTML(), Qt::Key_End);
        QTest::keyClicks(e.cxMemoHTML(), QStringLiteral("<p>nuevo</p>"));
        e.dxBarLargeButtonHTML->trigger();
        answers.assign({mrYes});
    }));
    ASSERT_EQ(messages.size(), 1);
    EXPECT_EQ(messages.at(0).text, question);
    // Checked with contains rather than equality, because the design view can reformat the rest of
    // the document.
    EXPECT_TRUE(stored(1, QStringLiteral("Message")).toString().contains(QStringLiteral("<p>nuevo</p>")));
    EXPECT_EQ(stored(1, QStringLiteral("Attachment")).toString(), two);

    // Nothing changed: nothing asked.
    messages.clear();
    // An empty step: the fixture's close finds nothing changed and asks nothing.
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos&) {}));
    EXPECT_TRUE(messages.isEmpty());
}

// Plain text keeps the HTML it came from until the text is edited; then going back, or saving
// the plain text, asks first, as the markup would be lost.
TEST_F(EditorFlows, PlainTextKeepsTheHtmlUntilEditedAndAsksBeforeDroppingIt)
{
    // The image path does not exist. It only has to survive a round trip through plain text that
    // was left unedited.
    const QString html = QStringLiteral("<p>Hola <b>mundo</b><img src=\"/no/such/logo.png\"></p>");
    addCampaignWith(1, QStringLiteral("Texto"), {{QStringLiteral("Message"), html}});
    const QString dropOnSave = QStringLiteral("El mensaje se guardará como texto sin formato: se perderán sus "
                                              "imágenes y su formato HTML. ¿Desea continuar?");
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        EXPECT_FALSE(e.cxMemoHTML()->isVisible());
        // Plain text shows the text without tags in the memo, disables the design browser and the
        // formatting commands, and keeps the HTML because nothing has been edited yet.
        e.ActionTextoPlano->trigger();
        EXPECT_TRUE(e.cxMemoHTML()->isVisible());
        EXPECT_FALSE(e.CppWebBrowser1()->isEnabled());
        EXPECT_EQ(e.cxMemoHTML()->toPlainText(), QStringLiteral("Hola mundo"));
        EXPECT_FALSE(e.command(QStringLiteral("Bold"))->isEnabled());
        EXPECT_TRUE(e.keepsHtml());
        // Back unedited: the markup and the image are all there, nothing asked.
        e.ActionTextoHTML->trigger();
        EXPECT_TRUE(e.CppWebBrowser1()->isEnabled());
        EXPECT_TRUE(e.GetEditorHtml().contains(QStringLiteral("<b>mundo</b>")));
        EXPECT_TRUE(e.GetEditorHtml().contains(QStringLiteral("logo.png")));
        EXPECT_TRUE(messages.isEmpty());

        // Edited, then back: asked; No stays in plain text with the edit.
        e.ActionTextoPlano->trigger();
        e.cxMemoHTML()->setFocus();
        QTest::keyClick(e.cxMemoHTML(), Qt::Key_End);
        QTest::keyClicks(e.cxMemoHTML(), QStringLiteral("!"));
        // One question, answered No: the editor stays in plain text with the edit in place.
        answers.assign({mrNo});
        e.ActionTextoHTML->trigger();
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.at(0).type, DialogType::Confirmation);
        EXPECT_TRUE(e.ActionTextoPlano->isChecked());
        EXPECT_TRUE(e.isPlainText());
        EXPECT_EQ(e.cxMemoHTML()->toPlainText(), QStringLiteral("Hola mundo!"));

        // Saving the plain text asks too; No stores nothing.
        answers.assign({mrNo});
        // With No, nothing is written, so the stored Message is still the original HTML.
        e.ActionGuardarExecute();
        EXPECT_EQ(messages.last().text, dropOnSave);
        EXPECT_EQ(stored(1, QStringLiteral("Message")).toString(), html);
        answers.assign({mrYes});
        // With Yes, the plain text is saved and the kept HTML is dropped.
        e.ActionGuardarExecute();
        EXPECT_FALSE(e.keepsHtml());
    }));
    // A plain-text save stores the text as Message, leaves MessageTxt empty and sets IsPlainText.
    EXPECT_EQ(stored(1, QStringLiteral("Message")).toString(), QStringLiteral("Hola mundo!"));
    EXPECT_EQ(stored(1, QStringLiteral("MessageTxt")).toString(), QString());
    EXPECT_EQ(stored(1, QStringLiteral("IsPlainText")).toInt(), 1);

    // A campaign stored as plain text has no HTML to lose: its text becomes the document.
    messages.clear();
    // IsPlainText makes the campaign reopen in plain text. Without an End key the cursor sits at
    // the start, so typing Y gives "YHola mundo!". Going to HTML asks nothing, because the stored
    // text has no markup to lose.
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        EXPECT_TRUE(e.cxMemoHTML()->isVisible());
        EXPECT_TRUE(e.ActionTextoPlano->isChecked());
        e.cxMemoHTML()->setFocus();
        QTest::keyClicks(e.cxMemoHTML(), QStringLiteral("Y"));
        EXPECT_TRUE(e.BodyModified);
        e.ActionTextoHTML->trigger();
        EXPECT_TRUE(e.CppWebBrowser1()->isEnabled());
        EXPECT_TRUE(e.command(QStringLiteral("Bold"))->isEnabled());
        EXPECT_EQ(e.GetBodyText(), e.cxMemoHTML()->toPlainText());
        e.ActionGuardarExecute();
    }));
    EXPECT_TRUE(messages.isEmpty());
    // Saved from the design view, the campaign is HTML again and MessageTxt carries its text.
    EXPECT_EQ(stored(1, QStringLiteral("IsPlainText")).toInt(), 0);
    EXPECT_EQ(stored(1, QStringLiteral("MessageTxt")).toString(), QStringLiteral("YHola mundo!"));
}

// A body with PHP markers opens in the source view, shows the compile bar, and hides the other bar
// and the first ribbon tab.
TEST_F(EditorFlows, PhpCampaignOpensInTheSourceView)
{
    const QString php = QStringLiteral("<html><body>\r\n<?php echo 'Hola'; ?>\r\n</body></html>");
    addCampaignWith(1, QStringLiteral("PHP"), {{QStringLiteral("Message"), php}});
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        EXPECT_TRUE(e.dxBarLargeButtonHTML->isChecked());
        EXPECT_TRUE(e.cxMemoHTML()->isVisible());
        // The memo holds the page with LF line endings in place of CRLF.
        EXPECT_EQ(e.cxMemoHTML()->toPlainText(), QString(php).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        EXPECT_TRUE(e.dxBarManager1BarCompilar->isVisible());
        EXPECT_FALSE(e.dxBarManager1Bar6->isVisible());
        EXPECT_FALSE(e.dxRibbonMain()->isTabVisible(e.dxRibbonMainTab1));
        // The design document is emptied before the save.
        e.CppWebBrowser1()->execCommand(QStringLiteral("SelectAll"), false, QString());
        e.CppWebBrowser1()->execCommand(QStringLiteral("Delete"), false, QString());
        e.ActionGuardarExecute();
    }));
    // The memo's text, whatever happened to the design document.
    EXPECT_EQ(stored(1, QStringLiteral("Message")).toString(),
              QString(php).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
}

TEST_F(EditorFlows, DeleteAsksAndOnlyYesDeletes)
{
    // A campaign with default values. The refresh puts it in the grid, where the delete flow finds
    // it.
    addCampaign(1, QStringLiteral("Borrar"));
    m_window->ActionRefrescarExecute();
    // No and Cancel both keep the row. Each pass resets the answers and the messages so that it is
    // checked alone.
    for (const int answer : {int(mrNo), int(mrCancel)}) {
        answers = {answer};
        messages.clear();
        deleteCampaign(1, [](TFormArticulos&) {});
        EXPECT_TRUE(confirmationAsked(QStringLiteral("¿Desea eliminar esta campaña?")));
        EXPECT_EQ(campaignRows(), 1) << "answer " << answer;
    }
    // Only Yes deletes: the row and its grid line are gone, and the editor is back in view mode.
    answers = {mrYes};
    deleteCampaign(1, [](TFormArticulos&) {});
    EXPECT_EQ(campaignRows(), 0);
    EXPECT_EQ(gridRowOf(1), -1);
    EXPECT_EQ(editor().FormMode, FormModeView);
}

TEST_F(EditorFlows, CopyStartsAFreshCampaign)
{
    // The counters, state flags and schedule are all set, so the copy's reset of each one can be
    // seen.
    addCampaignWith(1,
                    QStringLiteral("Boletín"),
                    {{QStringLiteral("RecNo"), 5},
                     {QStringLiteral("Completed"), 3},
                     {QStringLiteral("Failed"), 1},
                     {QStringLiteral("Start"), 1},
                     {QStringLiteral("Finished"), 1},
                     {QStringLiteral("Pause"), 1},
                     {QStringLiteral("ScheduleStart"), QStringLiteral("2030-05-01 08:30:00")},
                     {QStringLiteral("Message"), QStringLiteral("<p>copia de mí</p>")}});
    ASSERT_TRUE(copyCampaign(1, [&](TFormArticulos& e) {
        // The copy's name gains " copia", its sent counter reads 0, and the date box sits at its
        // minimum, which is how the editor shows no schedule.
        EXPECT_EQ(e.DBEditNombre()->text(), QStringLiteral("Boletín copia"));
        EXPECT_EQ(e.cxBarEditItemEnviados->text(), QStringLiteral("0"));
        EXPECT_EQ(e.cxBarEditItemDate->dateTime(), e.cxBarEditItemDate->minimumDateTime());
        e.ActionGuardarExecute();
        e.ActionGuardarExecute(); // the second save updates the same row
    }));
    // The original plus one copy, which takes id 2.
    EXPECT_EQ(campaignRows(), 2);
    EXPECT_EQ(stored(2, QStringLiteral("CampaignName")).toString(), QStringLiteral("Boletín copia"));
    EXPECT_EQ(stored(2, QStringLiteral("Message")).toString(), QStringLiteral("<p>copia de mí</p>"));
    for (const char* field : {"RecNo", "Completed", "Failed", "Start", "Finished", "Pause"}) {
        EXPECT_EQ(stored(2, QString::fromLatin1(field)).toInt(), 0) << field;
    }
    EXPECT_TRUE(stored(2, QStringLiteral("ScheduleStart")).isNull());
    // The original row keeps its name: the copy is a separate row.
    EXPECT_EQ(stored(1, QStringLiteral("CampaignName")).toString(), QStringLiteral("Boletín"));
    EXPECT_EQ(m_window->gridModel()->rowCount(), 2);
}

TEST_F(EditorFlows, NewCampaignSavedTwiceIsOneRow)
{
    // The first save inserts the campaign. The subject typed afterwards is a change, so the
    // fixture's close asks, and Yes saves it into the same row.
    ASSERT_TRUE(newCampaign([&](TFormArticulos& e) {
        EXPECT_EQ(e.DBEditNombre()->text(), QString());
        e.DBEditNombre()->setFocus();
        QTest::keyClicks(e.DBEditNombre(), QStringLiteral("Nueva"));
        e.ActionGuardarExecute();
        e.DBEditAsunto()->setFocus();
        QTest::keyClicks(e.DBEditAsunto(), QStringLiteral("Asunto"));
        // Closing with a change asks; Yes stores it through the list window.
        answers = {mrYes};
    }));
    EXPECT_EQ(campaignRows(), 1);
    EXPECT_EQ(m_window->gridModel()->rowCount(), 1);
    // The new id is not known in advance, so it is read as the largest id in the table.
    const int id = scalar(QStringLiteral("SELECT MAX(ID_MAILINGS) FROM MAILINGS")).toInt();
    EXPECT_EQ(stored(id, QStringLiteral("CampaignName")).toString(), QStringLiteral("Nueva"));
    EXPECT_EQ(stored(id, QStringLiteral("Subject")).toString(), QStringLiteral("Asunto"));
    // A new campaign's body is empty and, not edited, stays so.
    EXPECT_EQ(stored(id, QStringLiteral("Message")).toString(), QString());
    EXPECT_TRUE(confirmationAsked(QStringLiteral("¿Desea guardar los cambios?")));
}

TEST_F(EditorFlows, ResetTakesEffectOnlyWithTheSave)
{
    // A finished campaign with counters and a schedule. It has two log entries, and campaign 2 has
    // one more, which no reset of campaign 1 may touch.
    addCampaignWith(1,
                    QStringLiteral("Enviada"),
                    {{QStringLiteral("RecNo"), 5},
                     {QStringLiteral("Completed"), 5},
                     {QStringLiteral("Finished"), 1},
                     {QStringLiteral("ScheduleStart"), QStringLiteral("2030-05-01 08:30:00")}});
    addLog(1);
    addLog(1);
    addLog(2);
    // Answers the close question after the reset. No means nothing is saved.
    answers = {mrNo};
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        EXPECT_EQ(e.cxBarEditItemEnviados->text(), QStringLiteral("5"));
        e.ActionReset->trigger();
        // The reset shows 0 at once, but nothing is written until a save: the log and RecNo are
        // unchanged after No.
        EXPECT_EQ(e.cxBarEditItemEnviados->text(), QStringLiteral("0"));
    }));
    EXPECT_EQ(logRows(1), 2);
    EXPECT_EQ(stored(1, QStringLiteral("RecNo")).toInt(), 5);

    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        // An unsaved reset from the earlier session is not carried into this one.
        EXPECT_EQ(e.PendingSql, QString());
        e.ActionReset->trigger();
        // The save with a pending reset removes campaign 1's log entries.
        e.ActionGuardarExecute();
        EXPECT_EQ(logRows(1), 0);
        addLog(1);
        e.ActionGuardarExecute();
    }));
    // The entry added after the first save is also gone once the flow ends.
    EXPECT_EQ(logRows(1), 0);
    // Campaign 2's log entry is untouched.
    EXPECT_EQ(logRows(2), 1);
    EXPECT_EQ(stored(1, QStringLiteral("RecNo")).toInt(), 0);
    EXPECT_EQ(stored(1, QStringLiteral("Finished")).toInt(), 0);
    EXPECT_TRUE(stored(1, QStringLiteral("ScheduleStart")).isNull());
}

TEST_F(EditorFlows, ScheduleAndSendViaFollowEachCampaign)
{
    // One campaign with a schedule and CC, one with neither, so carry-over between them can be
    // seen.
    addCampaignWith(1,
                    QStringLiteral("Programada"),
                    {{QStringLiteral("ScheduleStart"), QStringLiteral("2030-05-01 08:30:00")},
                     {QStringLiteral("SendVia"), QStringLiteral("CC")}});
    addCampaign(2, QStringLiteral("Sin programar"));
    m_window->ActionRefrescarExecute();
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        EXPECT_EQ(e.cxBarEditItemDate->dateTime(), QDateTime(QDate(2030, 5, 1), QTime(8, 30)));
        // An emptied box is no date: the error shows and the schedule stays.
        e.cxBarEditItemDate->setDateTime(e.cxBarEditItemDate->minimumDateTime());
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_EQ(messages.last().type, DialogType::Error);
        // A real date is accepted and stored by the save.
        e.cxBarEditItemDate->setDateTime(QDateTime(QDate(2031, 1, 2), QTime(9, 0)));
        e.ActionGuardarExecute();
    }));
    EXPECT_EQ(stored(1, QStringLiteral("ScheduleStart")).toDateTime(), QDateTime(QDate(2031, 1, 2), QTime(9, 0)));
    // The second campaign shows no date and an empty send method, so nothing from the first one
    // stays in the boxes.
    ASSERT_TRUE(editCampaign(2, [&](TFormArticulos& e) {
        EXPECT_EQ(e.cxBarEditItemDate->dateTime(), e.cxBarEditItemDate->minimumDateTime());
        EXPECT_EQ(e.cxBarEditItemSendVia->currentText(), QString());
    }));
}
