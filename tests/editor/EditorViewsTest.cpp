#include "campaigns/editor/DesignView.h"
#include "campaigns/editor/HtmlSourceMemo.h"
#include "platform/ui/Ribbon.h"
#include "platform/ui/RibbonButton.h"
#include "platform/ui/RibbonGroup.h"
#include "platform/ui/RibbonTab.h"
#include "tests/editor/EditorFixture.h"

#include <QAction>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTest>
#include <QTextBlock>

// How the editor's views, keys and ribbon meet the user: Esc in the document, the way back from
// the source view, the buttons' pictures and captions, the source memo's gutter and footer.
class EditorViews : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        addCampaignWith(1, QStringLiteral("Vistas"), {{QStringLiteral("Message"), QStringLiteral("<p>hola</p>")}});
    }
    static bool sourceRibbon(TFormArticulos& e)
    {
        return e.dxBarManager1Bar6->isHidden() && e.dxBarManager1Bar2->isHidden() &&
               !e.dxRibbonMain()->isTabVisible(e.dxRibbonMainTab1) && !e.dxBarManager1BarCompilar->isHidden();
    }
    static bool designRibbon(TFormArticulos& e)
    {
        return !e.dxBarManager1Bar5->isHidden() && !e.dxBarManager1Bar6->isHidden() &&
               !e.dxBarManager1Bar2->isHidden() && !e.dxBarManager1Bar11->isHidden() &&
               e.dxRibbonMain()->isTabVisible(e.dxRibbonMainTab1) && e.dxBarManager1BarCompilar->isHidden();
    }
};

TEST_F(EditorViews, EscapeInTheDocumentClosesTheEditorAsEverywhere)
{
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        e.FocusDocument();
        QWidget* document = e.CppWebBrowser1()->focusProxy();
        ASSERT_NE(document, nullptr);
        QTest::keyClick(document, Qt::Key_Escape);
        EXPECT_FALSE(e.isVisible());
    }));
    EXPECT_TRUE(messages.isEmpty());

    // With a change, Esc asks first, as any close does.
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        e.FocusDocument();
        QWidget* document = e.CppWebBrowser1()->focusProxy();
        QTest::keyClick(document, Qt::Key_X);
        ASSERT_TRUE(e.BodyModified);
        answers.assign({mrCancel});
        QTest::keyClick(document, Qt::Key_Escape);
        EXPECT_TRUE(e.isVisible());
        answers.assign({mrNo});
        QTest::keyClick(document, Qt::Key_Escape);
        EXPECT_FALSE(e.isVisible());
    }));
    EXPECT_EQ(messages.size(), 2);
    EXPECT_EQ(stored(1, QStringLiteral("Message")).toString(), QStringLiteral("<p>hola</p>"));
}

// "Código HTML" then "Formato HTML": back in the design view, with its whole ribbon.
TEST_F(EditorViews, FormatoHtmlFromTheSourceViewBringsBackTheDesignRibbon)
{
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        ASSERT_TRUE(designRibbon(e));
        e.dxBarLargeButtonHTML->trigger();
        ASSERT_TRUE(sourceRibbon(e));
        e.cxMemoHTML()->setPlainText(QStringLiteral("<p>cambiado</p>"));
        e.ActionTextoHTML->trigger();
        EXPECT_FALSE(e.dxBarLargeButtonHTML->isChecked());
        EXPECT_TRUE(designRibbon(e));
        EXPECT_TRUE(e.cxMemoHTML()->isHidden());
        EXPECT_TRUE(e.CppWebBrowser1()->isEnabled());
        EXPECT_EQ(e.GetBodyText().trimmed(), QStringLiteral("cambiado"));
        EXPECT_TRUE(e.ActionTextoHTML->isChecked());
        // Pressed again in the design view it changes nothing.
        e.ActionTextoHTML->trigger();
        EXPECT_EQ(e.GetBodyText().trimmed(), QStringLiteral("cambiado"));
        answers.assign({mrNo});
    }));
}

// Every ribbon button has a picture, and none of the first tab is squeezed below its caption.
TEST_F(EditorViews, RibbonButtonsHavePicturesAndWholeCaptions)
{
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        const QList<RibbonButton*> buttons = e.dxRibbonMain()->findChildren<RibbonButton*>();
        ASSERT_GT(buttons.size(), 30);
        for (RibbonButton* button : buttons) {
            EXPECT_FALSE(button->icon().isNull()) << button->objectName().toStdString();
        }
        for (RibbonButton* button : e.dxRibbon1TabMensaje->findChildren<RibbonButton*>()) {
            if (button->isVisible()) {
                EXPECT_GE(button->width(), button->sizeHint().width())
                    << button->objectName().toStdString() << " \"" << button->text().toStdString() << "\"";
            }
        }
    }));
}

TEST_F(EditorViews, SourceMemoShowsLineNumbersAndWhereTheCaretIs)
{
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        e.dxBarLargeButtonHTML->trigger();
        auto* memo = qobject_cast<HtmlSourceMemo*>(e.cxMemoHTML());
        ASSERT_NE(memo, nullptr);
        memo->setPlainText(QStringLiteral("<html>\n<body>\n<p>hola</p>\n</body>\n</html>"));
        EXPECT_TRUE(memo->gutter()->isVisible());
        EXPECT_GE(memo->gutter()->width(), memo->fontMetrics().horizontalAdvance(QStringLiteral("999")));
        EXPECT_EQ(memo->viewport()->geometry().left(), memo->contentsRect().left() + memo->gutterWidth());
        EXPECT_TRUE(memo->footer()->isVisible());
        EXPECT_EQ(memo->footer()->text(), QStringLiteral("Línea 1 de 5, columna 1"));
        QTextCursor cursor(memo->document()->findBlockByNumber(2));
        cursor.movePosition(QTextCursor::Right, QTextCursor::MoveAnchor, 4);
        memo->setTextCursor(cursor);
        EXPECT_EQ(memo->footer()->text(), QStringLiteral("Línea 3 de 5, columna 5"));
        // The footer lies under the text, not over it.
        EXPECT_LE(memo->viewport()->geometry().bottom(), memo->footer()->geometry().top());
        answers.assign({mrNo});
    }));
}

// The editor closed while its change back to "Mensaje" was still on its way: the next showing
// opens on the editing panel all the same.
TEST_F(EditorViews, EveryShowingOpensOnTheEditingPanel)
{
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        e.dxRibbonMain()->setCurrentTab(e.dxRibbonMainTabVistaPrevia);
        ASSERT_TRUE(waitFor([&] { return e.PanelPreview()->isVisible(); }, 30000));
        e.dxRibbonMain()->setCurrentTab(e.dxRibbon1TabMensaje);
        e.close();
    }));
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        EXPECT_TRUE(e.PanelEdit()->isVisible());
        EXPECT_FALSE(e.PanelPreview()->isVisible());
        e.dxBarLargeButtonHTML->trigger();
        EXPECT_TRUE(e.cxMemoHTML()->isVisible());
    }));
}
