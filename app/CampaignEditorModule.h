#pragma once

#include <QString>
#include <functional>

class QObject;

class QWidget;
class TQvDBForm;

// The campaign editor (TFormArticulos), loaded from its module corvane-editor.so beside the
// program: the editor alone needs Qt WebEngine, whose libraries are then loaded too, so the program
// starts without them. Main thread only (loadThen loads in its own thread).
class CampaignEditorModule
{
public:
    // Loads the module and its libraries in a thread, then calls ready on context's thread; a failed
    // load is left for create to report.
    static void loadThen(QObject* context, const std::function<void()>& ready);
    // A new editor owned by owner, its preview writing under appDirectory. Throws
    // std::runtime_error naming the module when it cannot be loaded.
    static TQvDBForm* create(QWidget* owner, const QString& appDirectory);
    // Starts the editor's web engine and loads an empty document.
    static void warmUp(TQvDBForm* editor);
};
