/*
 * Tests the campaign editor's design view using the real editor. Each test opens a campaign with
 * editCampaign, loads a small page into the web view with loadBody, and selects an element's
 * contents by CSS selector. It then drives commands, ribbon buttons, the HTML memo or keys, and
 * checks the resulting HTML, BodyModified and widget state. SetUp gives every test campaign 1 with
 * a one-paragraph Message. Tests that leave changes unsaved queue a No answer so the closing
 * question discards them; SourceViewAndBackKeepEdits saves instead and reads the stored Message
 * back.
 */
#include "campaigns/editor/DesignView.h"

#include "campaigns/editor/EditorUrlDialog.h"
#include "platform/ui/Ribbon.h"
#include "tests/editor/EditorFixture.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QImage>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>

// The design view of the editor: commands, the state timer, the source view and insertions.
// One editor (one web view) per test; the cases of a test share it.
class DesignViewTest : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        // Campaign 1 gets a non-empty Message, so editing it opens the editor on existing content.
        addCampaignWith(1, QStringLiteral("Diseño"), {{QStringLiteral("Message"), QStringLiteral("<p>x</p>")}});
    }
    static QString page(const QString& body)
    {
        // The page declares UTF-8 so that text such as "adiós" is read as written.
        return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + body +
               QStringLiteral("</body></html>");
    }
    static bool waitFor(const std::function<bool()>& condition)
    {
        return MainWindowFixture::waitFor(condition);
    }
};

TEST_F(DesignViewTest, EveryCommandChangesTheDocumentAndMarksIt)
{
    // Every command here has to alter the HTML around the selected "hola mundo".
    const char* commands[] = {"Bold",
                              "Underline",
                              "Italic",
                              "StrikeThrough",
                              "InsertUnorderedList",
                              "InsertOrderedList",
                              "JustifyCenter",
                              "JustifyRight",
                              "Indent",
                              "InsertHorizontalRule",
                              "Delete",
                              "Cut"};
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        for (const char* name : commands) {
            SCOPED_TRACE(name);
            // Each command starts from a freshly loaded page with BodyModified reset by loadBody,
            // so each check sees only that command's effect.
            loadBody(e, page(QStringLiteral("<p id=t>hola mundo</p>")));
            selectContents(e, QStringLiteral("#t"));
            const QString before = e.GetEditorHtml();
            e.command(QString::fromLatin1(name))->trigger();
            EXPECT_TRUE(e.BodyModified);
            EXPECT_NE(e.GetEditorHtml(), before);
        }
        // Undo takes the last command back.
        loadBody(e, page(QStringLiteral("<p id=t>hola</p>")));
        selectContents(e, QStringLiteral("#t"));
        e.command(QStringLiteral("Bold"))->trigger();
        // Bold on the selected contents wraps the text in b, and Undo must remove it again.
        EXPECT_TRUE(e.GetEditorHtml().contains(QLatin1String("<b>hola</b>")));
        e.command(QStringLiteral("Undo"))->trigger();
        EXPECT_FALSE(e.GetEditorHtml().contains(QLatin1String("<b>")));

        // Font size, name and the two colours of the galleries.
        loadBody(e, page(QStringLiteral("<p id=t>hola</p>")));
        selectContents(e, QStringLiteral("#t"));
        // Choosing 5 in the size box has to reach the document as a size="5" attribute.
        e.cmbFontSize->setCurrentIndex(e.cmbFontSize->findText(QStringLiteral("5")));
        EXPECT_TRUE(e.GetEditorHtml().contains(QLatin1String("size=\"5\"")));
        selectContents(e, QStringLiteral("#t"));
        // The colour value keeps red in its low byte: 0x0000FF has to come out as #ff0000 or as
        // rgb(255, 0, 0), and either form is accepted.
        e.FontColorChanged(0x0000FF); // red
        const QString html = e.GetEditorHtml();
        EXPECT_TRUE(html.contains(QLatin1String("#ff0000"), Qt::CaseInsensitive) ||
                    html.contains(QLatin1String("rgb(255, 0, 0)")))
            << html.toStdString();
        answers.assign({mrNo}); // closed without saving the changes
    }));
}

TEST_F(DesignViewTest, StateTimerMirrorsTheSelection)
{
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        loadBody(e,
                 page(QStringLiteral("<p><b id=b>negrita</b> <span id=n>normal</span></p>"
                                     "<table><tr><td id=c>celda</td></tr></table>")));
        QAction* bold = e.command(QStringLiteral("Bold"));
        selectContents(e, QStringLiteral("#b"));
        // The state timer updates the ribbon some time after the selection changes, so each check
        // waits instead of reading the state at once.
        EXPECT_TRUE(waitFor([&] { return bold->isChecked(); }));
        // Outside a table the table tab stays hidden.
        EXPECT_FALSE(e.dxRibbonMain()->isTabVisible(e.dxRibbonTabTabla));
        selectContents(e, QStringLiteral("#c"));
        EXPECT_TRUE(waitFor([&] { return e.dxRibbonMain()->isTabVisible(e.dxRibbonTabTabla); }));
        // Once the tab for the cell shows, bold already reflects the plain cell.
        EXPECT_FALSE(bold->isChecked());
        selectContents(e, QStringLiteral("#n"));
        EXPECT_TRUE(waitFor([&] { return !e.dxRibbonMain()->isTabVisible(e.dxRibbonTabTabla); }));
        // A tick is one round trip with every value in it.
        const DesignView::State state = e.CppWebBrowser1()->queryStateNow();
        EXPECT_TRUE(state.valid);
        // One state for each entry in DesignView::Commands.
        EXPECT_EQ(state.commandStates.size(), DesignView::Commands.size());
        EXPECT_FALSE(state.fontSize.isEmpty());
        EXPECT_FALSE(e.BodyModified); // reading changes nothing
    }));
}

TEST_F(DesignViewTest, SourceViewAndBackKeepEdits)
{
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        loadBody(e, page(QStringLiteral("<p id=t>hola</p>")));
        selectContents(e, QStringLiteral("#t"));
        e.command(QStringLiteral("Bold"))->trigger();
        // The HTML button switches to the source memo and disables the web view; pressing it again
        // returns with the memo's text.
        e.dxBarLargeButtonHTML->trigger(); // down
        ASSERT_TRUE(e.cxMemoHTML()->isVisible());
        EXPECT_FALSE(e.CppWebBrowser1()->isEnabled());
        EXPECT_TRUE(e.cxMemoHTML()->toPlainText().contains(QLatin1String("<b>hola</b>")));
        // Reset so that only the key press below can set it; End changes no text, which shows that
        // any key marks the body.
        e.BodyModified = false;
        e.cxMemoHTML()->setFocus();
        QTest::keyClick(e.cxMemoHTML(), Qt::Key_End);
        EXPECT_TRUE(e.BodyModified); // any key in the memo
        e.cxMemoHTML()->setPlainText(
            e.cxMemoHTML()->toPlainText().replace(QStringLiteral("hola"), QStringLiteral("adiós")));
        e.dxBarLargeButtonHTML->trigger(); // up
        EXPECT_FALSE(e.cxMemoHTML()->isVisible());
        EXPECT_TRUE(e.CppWebBrowser1()->isEnabled());
        // GetBodyText has no markup, so the edited word alone is left.
        EXPECT_EQ(e.GetBodyText(), QStringLiteral("adiós"));
        EXPECT_TRUE(e.GetEditorHtml().contains(QStringLiteral("<b>adiós</b>"))) << e.GetEditorHtml().toStdString();
        // Saved here; after the editor closes, the stored Message must hold the bold edit made in
        // the memo.
        e.ActionGuardarExecute();
    }));
    EXPECT_TRUE(stored(1, QStringLiteral("Message")).toString().contains(QStringLiteral("<b>adiós</b>")));
}

TEST_F(DesignViewTest, InsertionsAndKeys)
{
    QTemporaryDir dir;
    const QString picture = dir.filePath(QStringLiteral("logo.png"));
    QImage(4, 4, QImage::Format_RGB32).save(picture);
    // The hook stands in for the URL dialog: image requests get the local picture's file URL,
    // every other kind gets the fixed link.
    EditorUrlDialog::setTestHook([&](EditorUrlDialog::Kind kind) {
        return kind == EditorUrlDialog::Kind::Image ? QUrl::fromLocalFile(picture).toString()
                                                    : QStringLiteral("http://example.invalid/");
    });
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        loadBody(e, page(QStringLiteral("<p id=t>hola</p>")));
        selectContents(e, QStringLiteral("#t"));
        e.dxBarLargeButtonCreateLink->trigger();
        // The selected text becomes the link's text.
        EXPECT_TRUE(e.GetEditorHtml().contains(QLatin1String("<a href=\"http://example.invalid/\">hola</a>")));
        e.dxBarLargeButtonInsertLine->trigger();
        EXPECT_TRUE(e.GetEditorHtml().contains(QLatin1String("<hr>")));
        e.dxBarLargeButtonInsertImage->trigger();
        EXPECT_TRUE(
            e.GetEditorHtml().contains(QStringLiteral("src=\"%1\"").arg(QUrl::fromLocalFile(picture).toString())));

        // A fragment at the caret; nothing while an object is selected.
        loadBody(e, page(QStringLiteral("<p id=t>hola</p><p><img id=i src=\"x.png\"></p>")));
        selectContents(e, QStringLiteral("#t"));
        EXPECT_TRUE(e.PasteHtml(QStringLiteral("[[Nombre]]")));
        EXPECT_TRUE(e.GetBodyText().contains(QLatin1String("[[Nombre]]")));
        // Selects the image node itself, so the selection is an object and not text.
        e.CppWebBrowser1()->runScript(QStringLiteral(
            "(function(){var i=document.getElementById('i');var r=document.createRange();r.selectNode(i);"
            "var s=document.getSelection();s.removeAllRanges();s.addRange(r);})()"));
        const QString before = e.GetEditorHtml();
        // With an object selected, PasteHtml reports failure and leaves the HTML unchanged.
        EXPECT_FALSE(e.PasteHtml(QStringLiteral("[[Otro]]")));
        EXPECT_EQ(e.GetEditorHtml(), before);

        // Keys typed into the document mark it; Tab does not.
        loadBody(e, page(QStringLiteral("<p id=t>hola</p>")));
        e.FocusDocument();
        // Keys go to the web view's focus proxy, the widget that really receives input.
        QWidget* target = e.CppWebBrowser1()->focusProxy();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, Qt::Key_Tab);
        EXPECT_FALSE(e.BodyModified);
        QTest::keyClick(target, Qt::Key_A);
        EXPECT_TRUE(e.BodyModified);
        answers.assign({mrNo}); // closed without saving the changes
    }));
    EditorUrlDialog::setTestHook(nullptr);
}

TEST_F(DesignViewTest, EmptyDocumentIsInDesignMode)
{
    // Campaign 2 is added with no values, so its Message is empty.
    addCampaignWith(2, QStringLiteral("Vacía"), {});
    ASSERT_TRUE(editCampaign(2, [&](TFormArticulos& e) {
        EXPECT_TRUE(e.EditorActivated);
        // designMode "on" makes even an empty document editable.
        EXPECT_EQ(e.CppWebBrowser1()->runScript(QStringLiteral("document.designMode")).toString(),
                  QStringLiteral("on"));
        EXPECT_EQ(e.GetEditorHtml(), QString());
    }));
}
