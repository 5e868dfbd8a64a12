#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QPointer>
#include <QTimer>
#include <functional>
#include <vector>

class QAction;

// Runs the update handlers of actions when the application becomes idle, so that enabled states
// follow the data without every change having to say so. A pass is due after user input, timers,
// queued calls and window changes; it runs once the event queue is empty, at most once per
// interval. Main thread only.
class ActionUpdater : public QObject
{
    Q_OBJECT

public:
    explicit ActionUpdater(QObject* parent = nullptr);
    ~ActionUpdater() override;

    // The handler runs at every pass while the action lives; a destroyed action drops out.
    void add(QAction* action, std::function<void()> handler);
    // A handler not tied to an action (for example the idle reset of the busy cursor).
    void addIdleHandler(std::function<void()> handler);
    void remove(QAction* action);

    // Least time between two passes, in milliseconds (default 50).
    void setInterval(int milliseconds);
    int interval() const
    {
        return m_interval;
    }

    // Asks for a pass at the next idle moment.
    void requestUpdate();
    // Runs every handler now.
    void updateNow();
    int passCount() const
    {
        return m_passes;
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Entry
    {
        QPointer<QAction> action;
        bool tied = false;
        std::function<void()> handler;
    };

    std::vector<Entry> m_entries;
    QTimer m_timer;
    QElapsedTimer m_sinceLastPass;
    int m_interval = 50;
    int m_passes = 0;
    bool m_running = false;
};
