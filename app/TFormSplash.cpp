#include "app/TFormSplash.h"

#include <QGuiApplication>
#include <QImageReader>
#include <QPainter>
#include <QResource>
#include <QScreen>
#include <cstdint>
#include <cstring>

// The resources live in a static library; make sure they are registered. (Outside any namespace:
// the macro declares the registration function where it stands.)
static void registerLogoResources()
{
    Q_INIT_RESOURCE(splash);
    Q_INIT_RESOURCE(corvane);
}

// The logo as the build wrote it (corvane-makesplash): its width and height, then its rows of
// premultiplied pixels, stored uncompressed. The image uses those bytes where they lie, so nothing
// is decoded or copied: a decoded copy would be written page by page while the program starts.
static QImage rawLogo()
{
    const QResource resource(QStringLiteral(":/corvane/splash.argb"));
    std::uint32_t size[2] = {0, 0};
    if (!resource.isValid() || resource.compressionAlgorithm() != QResource::NoCompression ||
        resource.size() < qint64(sizeof size)) {
        return {};
    }
    std::memcpy(size, resource.data(), sizeof size);
    const uchar* pixels = resource.data() + sizeof size;
    const qint64 rowBytes = qint64(size[0]) * 4;
    if (size[0] == 0 || size[0] > 16384 || resource.size() != qint64(sizeof size) + rowBytes * size[1] ||
        reinterpret_cast<quintptr>(pixels) % alignof(std::uint32_t) != 0) {
        return {};
    }
    return QImage(pixels, int(size[0]), int(size[1]), rowBytes, QImage::Format_ARGB32_Premultiplied);
}

// Otherwise the PNG, read as the PNG it is: guessing the format would load every image plugin
// (and the SVG and JPEG libraries) while the program starts.
static QImage loadLogo()
{
    registerLogoResources();
    QImage logo = rawLogo();
    if (logo.isNull()) {
        QImageReader reader(QStringLiteral(":/corvane/logo.png"), "png");
        reader.setAutoDetectImageFormat(false);
        logo = reader.read();
    }
    return logo;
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
    // In strips: a picture this large is otherwise copied by a pool of threads the raster engine
    // starts for it, which costs more than the copy while the program starts.
    constexpr int stripRows = 16;
    for (int y = 0; y < m_logo.height(); y += stripRows) {
        p.drawImage(QPoint(0, y), m_logo, QRect(0, y, m_logo.width(), stripRows));
    }
}
