#pragma once

#include <QString>

class QWidget;
class TQvDBForm;

// The campaign editor (TFormArticulos), loaded from its module corvane-editor.so beside the
// program the first time it is needed: the editor alone needs Qt WebEngine, whose libraries are
// then loaded too, so the program starts without them. Main thread only.
class CampaignEditorModule
{
public:
    // A new editor owned by owner, its preview writing under appDirectory. Throws
    // std::runtime_error naming the module when it cannot be loaded.
    static TQvDBForm* create(QWidget* owner, const QString& appDirectory);
    // Starts the editor's web engine and loads an empty document.
    static void warmUp(TQvDBForm* editor);
    static QString path();
};
