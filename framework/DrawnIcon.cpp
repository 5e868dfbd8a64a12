#include "framework/DrawnIcon.h"

#include <QGuiApplication>
#include <QIconEngine>
#include <QPaintDevice>
#include <QPainter>
#include <memory>

namespace
{
// The drawn pixmaps, shared by the copies Qt makes of the engine.
struct Drawing
{
    QList<int> sizes;
    std::function<QPixmap(int)> draw;
    QIcon icon; // null until first needed

    const QIcon& drawn()
    {
        if (icon.isNull()) {
            for (int size : std::as_const(sizes)) {
                icon.addPixmap(draw(size));
            }
        }
        return icon;
    }
};

// Hands every request to the icon of the drawn pixmaps, made on the first one; painting goes
// through that icon's pixmap at the painter's pixel ratio, as an icon of added pixmaps paints.
class DrawnIconEngine final : public QIconEngine
{
public:
    explicit DrawnIconEngine(std::shared_ptr<Drawing> drawing)
        : m_drawing(std::move(drawing))
    {
    }

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        const QPaintDevice* device = painter->device();
        const qreal ratio = device ? device->devicePixelRatio() : qApp->devicePixelRatio();
        painter->drawPixmap(rect, m_drawing->drawn().pixmap(rect.size(), ratio, mode, state));
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_drawing->drawn().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state, qreal scale) override
    {
        // size is in device pixels here, QIcon::pixmap takes it in logical ones.
        return m_drawing->drawn().pixmap(size / scale, scale, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return m_drawing->drawn().actualSize(size, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return m_drawing->drawn().availableSizes(mode, state);
    }
    bool isNull() override
    {
        return m_drawing->sizes.isEmpty();
    }
    QString key() const override
    {
        return QStringLiteral("DrawnIconEngine");
    }
    QIconEngine* clone() const override
    {
        return new DrawnIconEngine(m_drawing);
    }

private:
    std::shared_ptr<Drawing> m_drawing;
};
} // namespace

QIcon drawnIcon(const QList<int>& sizes, std::function<QPixmap(int size)> draw)
{
    return QIcon(new DrawnIconEngine(std::make_shared<Drawing>(Drawing{sizes, std::move(draw), {}})));
}
