#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <optional>

class QWidget;

// Runs a step that waits on a list's source (a server, a file, the list file reader) in a thread
// of its own, so that the window goes on drawing: the busy cursor shows at once, and after a
// moment a dialog (object name "listWorkDialog") says what is being done and offers to cancel.
// Input to the program's other windows waits meanwhile. An error of the step is thrown again here.
// Cancel asks the step to stop (its `cancelled` answers true; its thread is asked to interrupt,
// which stops the list file reader and a SELECT on a file) and throws AbortError at once: a step
// that cannot stop (a server that does not answer) ends in its thread later, and what it returns
// is dropped. A step therefore takes its arguments by value and never touches a widget.
// Main thread only.
class ListWork
{
public:
    using Cancelled = std::function<bool()>;

    template <typename T> static T run(QWidget* parent, const QString& doing, std::function<T(const Cancelled&)> step)
    {
        auto result = std::make_shared<std::optional<T>>();
        runErased(parent, doing, [result, step](const Cancelled& cancelled) { *result = step(cancelled); });
        return std::move(**result);
    }

    static void run(QWidget* parent, const QString& doing, std::function<void(const Cancelled&)> step)
    {
        runErased(parent, doing, std::move(step));
    }

    // Waits (a bounded time) for steps left running by a cancel; the program calls it on quitting.
    static void waitForAbandoned(int milliseconds);
    // Whether a step is being waited for (the window takes no input meanwhile).
    static bool isWaiting();

private:
    static void runErased(QWidget* parent, const QString& doing, std::function<void(const Cancelled&)> step);
};
