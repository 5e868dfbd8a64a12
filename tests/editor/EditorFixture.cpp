#include "tests/editor/EditorFixture.h"

#include "campaigns/editor/DesignView.h"

#include <QApplication>
#include <QTimer>

// Under AddressSanitizer: the web engine's own code frees some objects through a base of another
// size, which is the engine's (Chromium's) habit and not this program's; the check stays on for
// everything else. Options given in ASAN_OPTIONS come on top of these.
extern "C" const char* __asan_default_options()
{
    return "new_delete_type_mismatch=0";
}

namespace
{
// Before the application object exists: the web view wants shared rendering contexts, and its
// renderer runs here without its sandbox (tests may run as root) and without a GPU.
const bool webEngineReady = [] {
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu --disable-gpu-compositing --disable-dev-shm-usage");
    }
    return true;
}();
} // namespace

void EditorFixture::SetUp()
{
    MainWindowFixture::SetUp();
    addAccount(1, QStringLiteral("Cuenta"));
    addList(1, QStringLiteral("Lista"));
    ASSERT_NE(open(), nullptr);
    useRealEditor();
    ASSERT_NE(qobject_cast<TFormArticulos*>(m_window->EditForm.data()), nullptr);
}

void EditorFixture::useRealEditor()
{
    m_window->setEditFormFactory([this](QWidget* owner) {
        auto* editor = new TFormArticulos(owner);
        editor->setAppDirectory(m_window->AppDirectory());
        return editor;
    });
}

void EditorFixture::TearDown()
{
    MainWindowFixture::TearDown();
}

TFormArticulos& EditorFixture::editor() const
{
    return *qobject_cast<TFormArticulos*>(m_window->EditForm.data());
}

bool EditorFixture::inEditor(const std::function<void()>& flow, const std::function<void(TFormArticulos&)>& step)
{
    bool ran = false;
    auto* poll = new QTimer(m_window.get());
    poll->setInterval(10);
    QObject::connect(poll, &QTimer::timeout, poll, [this, poll, step, &ran] {
        TFormArticulos& e = editor();
        if (!e.isSettled() || QApplication::activeModalWidget() != &e) {
            return;
        }
        poll->stop();
        poll->deleteLater();
        ran = true;
        step(e);
        if (e.isVisible()) {
            e.close();
        }
        if (e.isVisible()) {
            // A close the editor refused (a question answered with Cancel) would leave the flow
            // waiting for ever: say so, and leave without saving.
            ADD_FAILURE() << "the editor did not close; last message: "
                          << (messages.isEmpty() ? std::string() : messages.last().text.toStdString());
            answers.assign({mrNo});
            e.close();
        }
    });
    poll->start();
    flow();
    if (!ran) {
        poll->deleteLater();
    }
    QApplication::processEvents();
    return ran;
}

bool EditorFixture::editCampaign(int id, const std::function<void(TFormArticulos&)>& step)
{
    focusCampaign(id);
    return inEditor([this] { m_window->DataSetEdit1Execute(); }, step);
}

bool EditorFixture::deleteCampaign(int id, const std::function<void(TFormArticulos&)>& step)
{
    focusCampaign(id);
    return inEditor([this] { m_window->DataSetDelete1Execute(); }, step);
}

bool EditorFixture::copyCampaign(int id, const std::function<void(TFormArticulos&)>& step)
{
    focusCampaign(id);
    return inEditor([this] { m_window->DataSetCopyExecute(); }, step);
}

bool EditorFixture::newCampaign(const std::function<void(TFormArticulos&)>& step)
{
    return inEditor([this] { m_window->DataSetInsert1Execute(); }, step);
}

void EditorFixture::addCampaignWith(int id, const QString& name, const QVariantMap& values)
{
    addCampaign(id, name);
    for (auto it = values.begin(); it != values.end(); ++it) {
        exec(QStringLiteral("UPDATE MAILINGS SET %1 = ? WHERE ID_MAILINGS = ?").arg(it.key()), {it.value(), id});
    }
    m_window->ActionRefrescarExecute();
}

QVariant EditorFixture::stored(int id, const QString& field)
{
    return scalar(QStringLiteral("SELECT %1 FROM MAILINGS WHERE ID_MAILINGS = ?").arg(field), {id});
}

void EditorFixture::loadBody(TFormArticulos& e, const QString& html)
{
    e.LoadEditorHtml(html);
    e.BodyModified = false;
}

void EditorFixture::selectContents(TFormArticulos& e, const QString& selector)
{
    e.CppWebBrowser1()->runScript(QStringLiteral("(function(){var n=document.querySelector('%1');"
                                                 "var r=document.createRange();r.selectNodeContents(n);"
                                                 "var s=document.getSelection();s.removeAllRanges();s.addRange(r);"
                                                 "return true;})()")
                                      .arg(selector));
}
