#include "framework/ApplicationKeys.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTextEdit>
#include <QWheelEvent>

ApplicationKeys::ApplicationKeys(QObject* parent)
    : QObject(parent)
{
}

namespace
{
QPointer<ApplicationKeys>& instanceSlot()
{
    static QPointer<ApplicationKeys> instance;
    return instance;
}
} // namespace

ApplicationKeys* ApplicationKeys::install()
{
    QPointer<ApplicationKeys>& instance = instanceSlot();
    if (!instance) {
        instance = new ApplicationKeys(QCoreApplication::instance());
        QCoreApplication::instance()->installEventFilter(instance);
    }
    return instance;
}

void ApplicationKeys::remove()
{
    delete instanceSlot().data();
}

void ApplicationKeys::setHelpHandler(std::function<void()> handler)
{
    m_help = std::move(handler);
}

bool ApplicationKeys::keepsEnter(const QWidget* control)
{
    if (qobject_cast<const QPushButton*>(control)) {
        return true;
    }
    // Qt's own dialogs (files, colours, fonts, typed values) give Enter its usual job: accept.
    const QWidget* window = control->window();
    if (qobject_cast<const QFileDialog*>(window) || qobject_cast<const QColorDialog*>(window) ||
        qobject_cast<const QFontDialog*>(window) || qobject_cast<const QInputDialog*>(window)) {
        return true;
    }
    // Text editors take the focus themselves; their viewport may hold it too.
    for (const QWidget* w = control; w; w = w->parentWidget()) {
        if (qobject_cast<const QPlainTextEdit*>(w) || qobject_cast<const QTextEdit*>(w)) {
            return true;
        }
        // A grid, its viewport or a cell editor open in it; also the list of an open combo box.
        if (qobject_cast<const QAbstractItemView*>(w)) {
            return true;
        }
        // Checked by name: the browser's widgets live in a library the framework does not link.
        if (w->inherits("QWebEngineView")) {
            return true;
        }
        if (w->isWindow()) {
            break;
        }
    }
    return false;
}

bool ApplicationKeys::handleKey(QWidget* receiver, QKeyEvent* event)
{
    QWidget* focus = QApplication::focusWidget();
    // A key travels up the parent chain when a widget ignores it: act on its first stop only.
    if (!focus || receiver != focus) {
        return false;
    }
    const bool press = event->type() == QEvent::KeyPress;
    if (event->key() == Qt::Key_F1 && m_help) {
        if (press) {
            m_help();
        } else {
            event->accept(); // no shortcut may take F1 first
        }
        return true;
    }
    if ((event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) || keepsEnter(focus)) {
        return false;
    }
    if (!press) {
        event->accept(); // Enter is a Tab here: no Enter shortcut may take it first
        return true;
    }
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Tab, event->modifiers() & ~Qt::KeypadModifier);
    QCoreApplication::sendEvent(focus, &tab);
    return true;
}

// Sees every object of the process, also those of libraries that keep their type information
// hidden (the web engine's items), which the sanitizer's type check cannot tell from bad objects.
#if defined(__GNUC__)
__attribute__((no_sanitize("vptr")))
#endif
bool ApplicationKeys::eventFilter(QObject* watched, QEvent* event)
{
    // Events reach a window's native side before its widgets: only widgets are looked at.
    if (!watched->isWidgetType()) {
        return QObject::eventFilter(watched, event);
    }
    switch (event->type()) {
    case QEvent::KeyPress:
    case QEvent::ShortcutOverride:
        if (handleKey(static_cast<QWidget*>(watched), static_cast<QKeyEvent*>(event))) {
            return true;
        }
        break;
    case QEvent::Wheel: {
        const auto* wheel = static_cast<QWheelEvent*>(event);
        QWidget* focus = QApplication::focusWidget();
        const int delta = wheel->angleDelta().y();
        if (!focus || delta == 0) {
            break; // horizontal scrolling and wheels without a focused control stay as they are
        }
        const Qt::Key key = delta > 0 ? Qt::Key_Up : Qt::Key_Down;
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier);
        QCoreApplication::sendEvent(focus, &press);
        QCoreApplication::sendEvent(focus, &release);
        return true;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}
