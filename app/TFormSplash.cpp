#include "app/TFormSplash.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>

// The logo lives in a static library's resources; make sure they are registered.
// (Outside any namespace: the macro declares the registration function where it stands.)
static QPixmap loadLogo()
{
    Q_INIT_RESOURCE(corvane);
    return QPixmap(QStringLiteral(":/corvane/logo.png"));
}

TFormSplash::TFormSplash(QWidget* owner)
    : QWidget(owner, Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_logo(loadLogo())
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
