#include "platform/ui/ActionUpdater.h"

#include <QAction>
#include <QCoreApplication>
#include <QEvent>
#include <algorithm>
#include <utility>

ActionUpdater::ActionUpdater(QObject* parent)
    : QObject(parent)
{
    m_timer.setSingleShot(true);
    connect(&m_timer, &QTimer::timeout, this, &ActionUpdater::updateNow);
    QCoreApplication::instance()->installEventFilter(this);
    requestUpdate();
}

ActionUpdater::~ActionUpdater()
{
    if (QCoreApplication::instance()) {
        QCoreApplication::instance()->removeEventFilter(this);
    }
}

void ActionUpdater::add(QAction* action, std::function<void()> handler)
{
    m_entries.push_back({action, true, std::move(handler)});
    requestUpdate();
}

void ActionUpdater::addIdleHandler(std::function<void()> handler)
{
    m_entries.push_back({nullptr, false, std::move(handler)});
    requestUpdate();
}

void ActionUpdater::remove(QAction* action)
{
    std::erase_if(m_entries, [action](const Entry& entry) { return entry.tied && entry.action == action; });
}

void ActionUpdater::setInterval(int milliseconds)
{
    m_interval = std::max(0, milliseconds);
}

void ActionUpdater::requestUpdate()
{
    if (m_timer.isActive() || m_running) {
        return;
    }
    int delay = 0;
    if (m_sinceLastPass.isValid()) {
        delay = std::max<qint64>(0, m_interval - m_sinceLastPass.elapsed());
    }
    // A zero timer fires once the pending events have been handled: the idle moment.
    m_timer.start(delay);
}

void ActionUpdater::updateNow()
{
    m_timer.stop();
    m_running = true;
    std::erase_if(m_entries, [](const Entry& entry) { return entry.tied && entry.action.isNull(); });
    // A handler may add or remove handlers; run over a copy.
    const std::vector<Entry> entries = m_entries;
    struct Reset
    {
        bool& flag;
        ~Reset()
        {
            flag = false;
        }
    } reset{m_running};
    ++m_passes;
    m_sinceLastPass.start();
    for (const Entry& entry : entries) {
        if (entry.tied && entry.action.isNull()) {
            continue;
        }
        entry.handler();
    }
}

bool ActionUpdater::eventFilter(QObject* watched, QEvent* event)
{
    // Only events that can change data or what the user sees call for a pass; paints, layout and
    // action-changed events are what a pass itself causes and would keep it running forever.
    switch (event->type()) {
    case QEvent::Timer:
        if (watched == &m_timer) {
            break;
        }
        [[fallthrough]];
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonRelease:
    case QEvent::MouseButtonDblClick:
    case QEvent::KeyPress:
    case QEvent::KeyRelease:
    case QEvent::Wheel:
    case QEvent::Shortcut:
    case QEvent::FocusIn:
    case QEvent::MetaCall:
    case QEvent::Show:
    case QEvent::Hide:
    case QEvent::Close:
    case QEvent::WindowActivate:
    case QEvent::WindowDeactivate:
        requestUpdate();
        break;
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
