#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <exception>
#include <functional>
#include <memory>

class QWidget;

// One piece of the editor's work that waits on a server, a list or a program (opening a list
// for the preview, running its PHP, sending the test message), run on a thread of its own so
// that the window keeps answering.
//
// The work gets a cancel flag to look at and returns what is to happen next on the main thread;
// that step runs only when the task was not cancelled first. An exception of the work, or of the
// step, is shown in the window's error box, as an event handler's would be. A cancelled task ends at once for the
// window; its thread finishes on its own, so the work must own everything it uses (values, copies), never the window's
// objects. Created and driven from the main thread.
class EditorTask : public QObject
{
    Q_OBJECT

public:
    using Then = std::function<void()>;
    using Work = std::function<Then(const std::atomic_bool& cancelled)>;

    // Starts the work now. text says what it does ("Enviando el mensaje de prueba..."). The task
    // belongs to window and deletes itself once ended.
    static EditorTask* start(QWidget* window, const QString& text, Work work);

    const QString& text() const
    {
        return m_text;
    }
    bool isRunning() const
    {
        return !m_ended;
    }
    // Drops the work's result; the work sees its flag set.
    void cancel();

signals:
    // The task ended, just before its step runs, or because it was cancelled.
    void ended(bool cancelled);

private:
    struct Shared
    {
        std::atomic_bool cancelled{false};
        Then then;
        std::exception_ptr error;
    };

    EditorTask(QWidget* window, const QString& text);
    void finish();

    QWidget* m_window;
    QString m_text;
    std::shared_ptr<Shared> m_shared = std::make_shared<Shared>();
    bool m_ended = false;
};
