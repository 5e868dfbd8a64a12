/*
 * Runs a piece of work on its own thread and brings its outcome back to the main thread. The step
 * or exception is left in the Shared block, and the thread's finished signal later reaches
 * finish(). cancel() and finish() both set m_ended, so whichever comes first is the only one that
 * emits ended.
 */
#include "campaigns/editor/EditorTask.h"

#include "framework/RunShowingErrors.h"

#include <QThread>
#include <QWidget>

EditorTask::EditorTask(QWidget* window, const QString& text)
    : QObject(window)
    , m_window(window)
    , m_text(text)
{
}

EditorTask* EditorTask::start(QWidget* window, const QString& text, Work work)
{
    auto* task = new EditorTask(window, text);
    std::shared_ptr<Shared> shared = task->m_shared;
    // Only the shared block and the work are captured, never the task, so the thread does not
    // touch a task that a cancel has deleted.
    QThread* thread = QThread::create([shared, work = std::move(work)] {
        try {
            shared->then = work(shared->cancelled);
        } catch (...) {
            shared->error = std::current_exception();
        }
    });
    // The thread object outlives a cancelled task: it goes when its work is over.
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, task, &EditorTask::finish);
    thread->start();
    return task;
}

void EditorTask::cancel()
{
    if (m_ended) {
        return;
    }
    m_shared->cancelled = true;
    m_ended = true;
    emit ended(true);
    // Deleting the task also drops its connection to finish, and m_ended stops a finish that
    // arrives before the deletion.
    deleteLater();
}

void EditorTask::finish()
{
    if (m_ended) {
        return;
    }
    m_ended = true;
    deleteLater();
    // The window stops showing the work before the step shows its outcome.
    emit ended(false);
    // An exception stored by the work is rethrown here, so it and any error from the step are
    // reported through RunShowingErrors for the window.
    RunShowingErrors(m_window, [this] {
        if (m_shared->error) {
            std::rethrow_exception(m_shared->error);
        }
        if (m_shared->then) {
            m_shared->then();
        }
    });
}
