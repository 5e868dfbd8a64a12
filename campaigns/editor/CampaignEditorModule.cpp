// The campaign editor as the program loads it: a module of its own (corvane-editor.so), opened
// once the main window is up, because the editor is the only part that needs Qt WebEngine, whose
// libraries alone cost more to load than everything else the start does. Its other symbols come
// from the program, which exports them.
#include "campaigns/editor/TFormArticulos.h"

extern "C" Q_DECL_EXPORT TQvDBForm* corvaneCreateCampaignEditor(QWidget* owner, const QString& appDirectory)
{
    auto* editor = new TFormArticulos(owner);
    editor->setAppDirectory(appDirectory);
    return editor;
}

extern "C" Q_DECL_EXPORT void corvaneWarmUpCampaignEditor(TQvDBForm* editor)
{
    if (auto* articulos = qobject_cast<TFormArticulos*>(editor)) {
        articulos->warmUp();
    }
}
