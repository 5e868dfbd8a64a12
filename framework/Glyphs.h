#pragma once

class QColor;
class QPainter;
class QPointF;
class QRectF;

// Pieces the program's drawn icons share, on their 32 × 32 grid, so that a picture that stands
// for the same thing looks the same in every window.
namespace Glyphs
{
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
