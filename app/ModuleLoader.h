#pragma once

#include <QFunctionPointer>
#include <QLibrary>
#include <QString>
#include <functional>

class QObject;

// One module beside the program (corvane-mailing.so, corvane-editor.so), loaded once, in a thread
// of its own, and never unloaded: what it creates lives until the program ends. Main thread only
// (loadThen's work runs in its own thread).
class ModuleLoader
{
public:
    // errorText takes the module's path (%1) and the reason (%2); Spanish, translated when shown.
    ModuleLoader(const QString& fileName, const QString& errorText);

    // Loads the module and its libraries in a thread (their loading and relocation take a good part
    // of a second), runs afterLoad there when the load succeeded, then calls ready on context's
    // thread. A failed load is left for entry to report. A program that is closed meanwhile waits
    // for the thread before it ends: exit would tear down what the loading is using.
    void loadThen(QObject* context, const std::function<void()>& afterLoad, const std::function<void()>& ready);
    // The module's function called name, loading the module first if need be. Throws
    // std::runtime_error naming the module when it cannot be loaded or lacks the function.
    QFunctionPointer entry(const char* name);
    QString path() const;

private:
    QLibrary m_library;
    QString m_errorText;

    void load();
    [[noreturn]] void fail(const QString& reason) const;
};
