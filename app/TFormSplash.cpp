#include "app/TFormSplash.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

TFormSplash::TFormSplash(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_logo(QStringLiteral(":/corvane/logo.png"))
{
    setObjectName(QStringLiteral("FormSplash"));
    setWindowTitle(QStringLiteral("FormSplash"));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_NoSystemBackground);
    // The window takes the logo's size; its pixels and alpha are all that is drawn.
    setFixedSize(m_logo.size());
    if (const QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->geometry().center() - rect().center());
    }
}

void TFormSplash::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawPixmap(0, 0, m_logo);
}
