#include "campaigns/editor/DesignView.h"
#include "tests/editor/EditorFixture.h"

#include <QAction>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// The save stores the document the editor shows, whatever the page is doing: it waits for a page
// still loading, and when the page does not answer it stores nothing and says so.
class EditorSave : public EditorFixture
{
protected:
    void SetUp() override
    {
        EditorFixture::SetUp();
        ASSERT_EQ(::mkfifo(m_picture.toLocal8Bit().constData(), 0600), 0);
        addCampaignWith(1, QStringLiteral("Guardar"), {{QStringLiteral("Message"), QStringLiteral("<p>antes</p>")}});
    }
    void TearDown() override
    {
        DesignView::setPageTimeoutMs(30000);
        EditorFixture::TearDown();
    }
    static QString page(const QString& body)
    {
        return QStringLiteral("<html><head><meta charset=\"utf-8\"></head><body>") + body +
               QStringLiteral("</body></html>");
    }
    // A picture the page waits for: a pipe with nothing written into it, until it is let go.
    QString stalledPicture() const
    {
        return QStringLiteral("<img src=\"%1\">").arg(QUrl::fromLocalFile(m_picture).toString());
    }
    void releasePicture() const
    {
        const int fd = ::open(m_picture.toLocal8Bit().constData(), O_WRONLY | O_NONBLOCK);
        if (fd >= 0) {
            ::close(fd);
        }
    }

    QTemporaryDir m_folder;
    const QString m_picture = m_folder.filePath(QStringLiteral("logo.png"));
};

TEST_F(EditorSave, WaitsForAPageStillLoadingAndStoresNothingWhenItDoesNotAnswer)
{
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        // The body typed as source goes back to the design view while its picture still loads.
        e.dxBarLargeButtonHTML->trigger();
        e.cxMemoHTML()->setPlainText(page(QStringLiteral("<p>Hola [[Nombre]]:</p>") + stalledPicture()));
        e.BodyModified = true;
        DesignView::setPageTimeoutMs(1500);
        e.dxBarLargeButtonHTML->trigger();
        ASSERT_TRUE(e.CppWebBrowser1()->isLoading());

        // The page does not answer within the time: nothing stored, the user told, the mark kept.
        e.ActionGuardarExecute();
        ASSERT_FALSE(messages.isEmpty());
        EXPECT_TRUE(messages.last().text.startsWith(QStringLiteral("La campaña no se ha guardado.")))
            << messages.last().text.toStdString();
        EXPECT_EQ(messages.last().type, DialogType::Error);
        EXPECT_TRUE(e.BodyModified);
        e.ActionGuardarUpdate();
        EXPECT_TRUE(e.ActionGuardar->isEnabled());
        EXPECT_EQ(stored(1, QStringLiteral("Message")).toString(), QStringLiteral("<p>antes</p>"));

        // The page finishes while the save waits: the save stores the document it then holds.
        DesignView::setPageTimeoutMs(30000);
        QTimer::singleShot(200, &e, [this] { releasePicture(); });
        messages.clear();
        e.ActionGuardarExecute();
        EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString();
        EXPECT_FALSE(e.BodyModified);
    }));
    const QString message = stored(1, QStringLiteral("Message")).toString();
    EXPECT_TRUE(message.contains(QStringLiteral("Hola [[Nombre]]:"))) << message.toStdString();
    EXPECT_TRUE(message.contains(QStringLiteral("logo.png"))) << message.toStdString();
    EXPECT_EQ(stored(1, QStringLiteral("MessageTxt")).toString().trimmed(), QStringLiteral("Hola [[Nombre]]:"));
}

// A load asked for while another still waits (its wait lets other handlers run): the latest is
// the document, and the save stores it, never the text of the earlier load.
TEST_F(EditorSave, TheLatestLoadIsTheDocumentTheSaveStores)
{
    ASSERT_TRUE(editCampaign(1, [&](TFormArticulos& e) {
        QTimer::singleShot(0, &e, [&e] { e.LoadEditorHtml(page(QStringLiteral("<p>Escrito</p>"))); });
        e.LoadEditorHtml(page(QStringLiteral("<p>Primero</p>") + stalledPicture()));
        EXPECT_FALSE(e.CppWebBrowser1()->isLoading());
        EXPECT_EQ(e.GetBodyText().trimmed(), QStringLiteral("Escrito"));
        e.BodyModified = true;
        e.ActionGuardarExecute();
        EXPECT_FALSE(e.BodyModified);
    }));
    const QString message = stored(1, QStringLiteral("Message")).toString();
    EXPECT_TRUE(message.contains(QStringLiteral("Escrito"))) << message.toStdString();
    EXPECT_FALSE(message.contains(QStringLiteral("Primero"))) << message.toStdString();
}
