#pragma once

#include <QColor>

class QPainter;
class QPointF;
class QRectF;

// Pieces the program's drawn icons share, on their 32 × 32 grid, so that a picture that stands
// for the same thing looks the same in every window.
namespace Glyphs
{
// The icons' colours.
namespace Palette
{
inline const QColor ink(0x44, 0x44, 0x44);
inline const QColor grey(0x55, 0x66, 0x77);
inline const QColor blue(0x2b, 0x57, 0x9a);
inline const QColor pale(0xdd, 0xe8, 0xf6);
inline const QColor green(0x2e, 0x8b, 0x2e);
inline const QColor red(0xc8, 0x28, 0x28);
inline const QColor orange(0xe0, 0x8a, 0x1e);
} // namespace Palette

// A sheet of paper with its top right corner folded.
void page(QPainter& p, const QRectF& r);
// A filled triangle with a darker edge: play buttons and arrows.
void triangle(QPainter& p, const QPointF& a, const QPointF& b, const QPointF& c, const QColor& colour);
// A filled triangle without an edge: the head of a drawn arrow.
void head(QPainter& p, const QPointF& a, const QPointF& b, const QPointF& c, const QColor& colour);
// A round arrow: an arc (angles in degrees, as QPainter::drawArc counts them) ending in a head.
void roundArrow(QPainter& p,
                const QRectF& arc,
                int startDegrees,
                int spanDegrees,
                const QPointF& a,
                const QPointF& b,
                const QPointF& c,
                const QColor& colour);
} // namespace Glyphs
