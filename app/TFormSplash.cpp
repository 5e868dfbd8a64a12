#include "app/TFormSplash.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QScreen>

// The logo lives in a static library's resources; make sure they are registered.
// (Outside any namespace: the macro declares the registration function where it stands.)
// Read as the PNG it is: guessing the format would load every image plugin (and the SVG and
// JPEG libraries) while the program starts.
static QImage loadLogo()
{
    Q_INIT_RESOURCE(corvane);
    QImageReader reader(QStringLiteral(":/corvane/logo.png"), "png");
    reader.setAutoDetectImageFormat(false);
    return reader.read();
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
    p.drawImage(0, 0, m_logo);
}
