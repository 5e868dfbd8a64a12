/*
 * Builds the ribbon icons of the campaign editor. icon() first hands the three glyphs the list
 * windows share to ListIcons. For the others it asks the desktop theme for the glyph's name, with
 * a drawn picture as the fallback; glyphs with no theme name get the drawn picture only. drawn()
 * paints each glyph once per icon size by scaling a single 32 × 32 drawing from draw(), which is
 * built from small helpers for tables, plus and cross marks, arrows, envelopes and centred text.
 */
#include "campaigns/editor/EditorIcons.h"

#include "framework/Glyphs.h"
#include "framework/ListIcons.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <optional>

namespace
{
using Glyph = EditorIcons::Glyph;

using namespace Glyphs::Palette;

// Maps a glyph to the desktop theme's icon name; glyphs the theme is not asked for get the empty
// string, and icon() then only draws them.
const char* themeName(Glyph glyph)
{
    switch (glyph) {
    case Glyph::Save:
        return "document-save";
    case Glyph::Attach:
        return "mail-attachment";
    case Glyph::HtmlSource:
        return "text-html";
    case Glyph::Paste:
        return "edit-paste";
    case Glyph::Cut:
        return "edit-cut";
    case Glyph::SelectAll:
        return "edit-select-all";
    case Glyph::Undo:
        return "edit-undo";
    case Glyph::Table:
        return "insert-table";
    case Glyph::Image:
        return "insert-image";
    case Glyph::Link:
        return "insert-link";
    case Glyph::CheckSyntax:
        return "tools-check-spelling";
    case Glyph::Run:
        return "system-run";
    case Glyph::Priority:
        return "emblem-important";
    case Glyph::First:
        return "go-first";
    case Glyph::Prior:
        return "go-previous";
    case Glyph::Next:
        return "go-next";
    case Glyph::Last:
        return "go-last";
    case Glyph::SendTest:
        return "mail-send";
    case Glyph::TableProperties:
        return "document-properties";
    case Glyph::RowAbove:
        return "edit-table-insert-row-above";
    case Glyph::RowBelow:
        return "edit-table-insert-row-below";
    case Glyph::ColumnLeft:
        return "edit-table-insert-column-left";
    case Glyph::ColumnRight:
        return "edit-table-insert-column-right";
    case Glyph::DeleteRow:
        return "edit-table-delete-row";
    case Glyph::DeleteColumn:
        return "edit-table-delete-column";
    default:
        return "";
    }
}

// Size is in grid units and scales with the painter like the shapes: a size of 16 becomes 8 pixels
// in the 16-pixel icon.
void text(QPainter& p, const QRectF& r, const QString& t, const QColor& colour, int size, bool bold = true)
{
    QFont font(QStringLiteral("Sans"));
    font.setPixelSize(size);
    font.setBold(bold);
    p.setFont(font);
    p.setPen(colour);
    p.drawText(r, Qt::AlignCenter, t);
}

// A 3 × 3 table; the row or column given (0-based, -1 none) is drawn in the colour.
void table(QPainter& p, const QRectF& r, int row = -1, int column = -1, const QColor& mark = pale)
{
    // Cell size: the RowAbove table of 20 × 18 units gives cells of about 6.67 × 6, so its marked
    // row 0 spans y 10 to 16.
    const qreal w = r.width() / 3;
    const qreal h = r.height() / 3;
    p.setPen(QPen(grey, 1.5));
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // A cell takes the mark when it lies in the marked row or in the marked column; with
            // both at -1 no cell matches and the whole table is white.
            p.setBrush(i == row || j == column ? mark : QColor(Qt::white));
            p.drawRect(QRectF(r.left() + j * w, r.top() + i * h, w, h));
        }
    }
}

void plus(QPainter& p, const QPointF& c)
{
    p.setPen(QPen(green, 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c - QPointF(5, 0), c + QPointF(5, 0));
    p.drawLine(c - QPointF(0, 5), c + QPointF(0, 5));
}

void cross(QPainter& p, const QPointF& c, qreal half = 5)
{
    p.setPen(QPen(red, 3.5, Qt::SolidLine, Qt::RoundCap));
    // The two diagonals run from c − half to c + half each way, so the default cross is 10 units
    // across and DeleteTable's, with half 6, is 12.
    p.drawLine(c - QPointF(half, half), c + QPointF(half, half));
    p.drawLine(c + QPointF(-half, half), c + QPointF(half, -half));
}

// A triangle pointing left or right, with a bar at its tip for first and last.
void arrow(QPainter& p, bool right, bool bar)
{
    // The tip sits at x 23 when pointing right or x 9 when pointing left, with the base 14 units
    // behind it.
    if (right) {
        Glyphs::triangle(p, {9, 6}, {23, 16}, {9, 26}, blue);
    } else {
        Glyphs::triangle(p, {23, 6}, {9, 16}, {23, 26}, blue);
    }
    if (bar) {
        // The bar is drawn with whatever pen and brush Glyphs::triangle left on the painter. It
        // lies just past the tip: x 24 to 27 for last and x 5 to 8 for first.
        p.drawRect(right ? QRectF(24, 6, 3, 20) : QRectF(5, 6, 3, 20));
    }
}

void envelope(QPainter& p, const QRectF& r)
{
    p.setPen(QPen(grey, 1.5));
    p.setBrush(Qt::white);
    p.drawRect(r);
    // The two lines from the top corners meet 2 units below the centre, drawing the flap.
    p.drawLine(r.topLeft(), QPointF(r.center().x(), r.center().y() + 2));
    p.drawLine(r.topRight(), QPointF(r.center().x(), r.center().y() + 2));
}

// The pictures the list windows have already.
std::optional<ListIcons::Glyph> listGlyph(Glyph glyph)
{
    // Copy, Delete and Reset reuse ListIcons' Copy, Remove and Refresh pictures; every other glyph
    // gets no value and is drawn by this file.
    switch (glyph) {
    case Glyph::Copy:
        return ListIcons::Glyph::Copy;
    case Glyph::Delete:
        return ListIcons::Glyph::Remove;
    case Glyph::Reset:
        return ListIcons::Glyph::Refresh;
    default:
        return std::nullopt;
    }
}

// Paints one glyph on the 32 × 32 grid; the caller has already scaled the painter to the real
// pixmap size.
void draw(QPainter& p, Glyph glyph)
{
    switch (glyph) {
    // These are listed only so that each Glyph has a case: drawn() and icon() pass them to
    // ListIcons before draw is ever reached.
    case Glyph::Copy:
    case Glyph::Delete:
    case Glyph::Reset:
        break; // listGlyph
    case Glyph::Save:
        p.setPen(QPen(blue.darker(130), 1.5));
        p.setBrush(blue);
        p.drawRoundedRect(QRectF(4, 4, 24, 24), 2, 2);
        p.setBrush(Qt::white);
        p.drawRect(QRectF(9, 4, 14, 9));
        p.setBrush(pale);
        p.drawRect(QRectF(8, 18, 16, 10));
        break;
    case Glyph::Attach: {
        // The clip is one open path: down the right leg to y 22, round the bottom bend centred at
        // (16, 22), up the left leg to y 7, over the top bend centred at (18, 7), and down the
        // outer leg to y 24.
        QPainterPath clip;
        clip.moveTo(20, 10);
        clip.lineTo(20, 22);
        clip.arcTo(QRectF(12, 18, 8, 8), 0, -180);
        clip.lineTo(12, 7);
        clip.arcTo(QRectF(12, 3, 12, 8), 180, -180);
        clip.lineTo(24, 24);
        p.setPen(QPen(grey, 2.5, Qt::SolidLine, Qt::RoundCap));
        // With no brush, the open path is stroked only, never filled.
        p.setBrush(Qt::NoBrush);
        p.drawPath(clip);
        break;
    }
    case Glyph::HtmlSource:
        Glyphs::page(p, QRectF(4, 3, 24, 26));
        text(p, QRectF(4, 8, 24, 16), QStringLiteral("</>"), blue, 10);
        break;
    case Glyph::PlainText:
        Glyphs::page(p, QRectF(6, 3, 20, 26));
        p.setPen(QPen(ink, 1.5));
        // This draws four text lines, at y 10, 14, 18 and 22; the next step, 26, passes the limit
        // of 24.
        for (int y = 10; y <= 24; y += 4) {
            p.drawLine(QPointF(10, y), QPointF(22, y));
        }
        break;
    case Glyph::HtmlFormat:
        Glyphs::page(p, QRectF(6, 3, 20, 26));
        text(p, QRectF(6, 6, 20, 20), QStringLiteral("A"), orange, 16);
        break;
    case Glyph::Paste:
        p.setPen(QPen(grey, 1.5));
        p.setBrush(QColor(0xc8, 0x9a, 0x5a));
        p.drawRoundedRect(QRectF(5, 5, 18, 23), 2, 2);
        p.setBrush(grey);
        p.drawRect(QRectF(10, 3, 8, 5));
        Glyphs::page(p, QRectF(14, 12, 14, 17));
        break;
    case Glyph::Cut:
        p.setPen(QPen(ink, 2.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(10, 4), QPointF(20, 21));
        p.drawLine(QPointF(22, 4), QPointF(12, 21));
        p.setBrush(Qt::NoBrush);
        p.setPen(QPen(red, 2.5));
        p.drawEllipse(QPointF(10, 24), 4, 4);
        p.drawEllipse(QPointF(22, 24), 4, 4);
        break;
    case Glyph::SelectAll:
        p.setPen(QPen(blue, 2, Qt::DashLine));
        p.setBrush(pale);
        p.drawRect(QRectF(4, 6, 24, 20));
        break;
    case Glyph::Undo:
        Glyphs::roundArrow(p, QRectF(8, 8, 18, 18), 90, -200, {4, 12}, {14, 4}, {14, 18}, blue);
        break;
    case Glyph::Table:
        // Row 0 is marked in a light blue as a header row; no column is marked.
        table(p, QRectF(4, 6, 24, 20), 0, -1, blue.lighter(160));
        break;
    case Glyph::Image: {
        p.setPen(QPen(grey, 1.5));
        p.setBrush(pale);
        p.drawRect(QRectF(4, 6, 24, 20));
        QPainterPath hills;
        // The hills close along the bottom at y 25 and are drawn without a pen, so only the green
        // fill shows; the sun after them is filled the same way.
        hills.moveTo(5, 25);
        hills.lineTo(13, 14);
        hills.lineTo(19, 21);
        hills.lineTo(22, 17);
        hills.lineTo(27, 25);
        hills.closeSubpath();
        p.setPen(Qt::NoPen);
        p.setBrush(green);
        p.drawPath(hills);
        p.setBrush(orange);
        p.drawEllipse(QPointF(22, 11), 2.5, 2.5);
        break;
    }
    case Glyph::Link:
        p.setPen(QPen(blue, 3));
        p.setBrush(Qt::NoBrush);
        // The two rounded links overlap from x 14 to 18, so they read as joined.
        p.drawRoundedRect(QRectF(3, 11, 15, 10), 5, 5);
        p.drawRoundedRect(QRectF(14, 11, 15, 10), 5, 5);
        break;
    case Glyph::Line:
        p.setPen(QPen(ink, 1.5));
        p.drawLine(QPointF(6, 8), QPointF(26, 8));
        p.drawLine(QPointF(6, 24), QPointF(26, 24));
        p.setPen(QPen(blue, 3));
        p.drawLine(QPointF(3, 16), QPointF(29, 16));
        break;
    case Glyph::Field:
        text(p, QRectF(0, 4, 32, 24), QStringLiteral("[[ ]]"), blue, 11);
        break;
    case Glyph::CheckSyntax:
        Glyphs::page(p, QRectF(4, 3, 20, 26));
        p.setPen(QPen(green, 3.5, Qt::SolidLine, Qt::RoundCap));
        // A green tick over the lower right of the page: down to (19, 26), then up to (29, 12).
        p.drawLine(QPointF(14, 20), QPointF(19, 26));
        p.drawLine(QPointF(19, 26), QPointF(29, 12));
        break;
    case Glyph::Run:
        Glyphs::page(p, QRectF(4, 3, 20, 26));
        Glyphs::triangle(p, {16, 12}, {29, 20}, {16, 28}, green);
        break;
    case Glyph::Priority:
        p.setPen(QPen(red.darker(130), 1.5));
        p.setBrush(red);
        p.drawEllipse(QPointF(16, 16), 12, 12);
        // The white mark is centred in the 24-unit square that holds the circle of radius 12.
        text(p, QRectF(4, 4, 24, 24), QStringLiteral("!"), Qt::white, 18);
        break;
    case Glyph::ConfirmReading:
        envelope(p, QRectF(3, 8, 22, 16));
        p.setPen(QPen(green, 3.5, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(QPointF(17, 22), QPointF(21, 27));
        p.drawLine(QPointF(21, 27), QPointF(29, 16));
        break;
    case Glyph::First:
        // First and last add the bar at the tip; prior and next are bare triangles.
        arrow(p, false, true);
        break;
    case Glyph::Prior:
        arrow(p, false, false);
        break;
    case Glyph::Next:
        arrow(p, true, false);
        break;
    case Glyph::Last:
        arrow(p, true, true);
        break;
    case Glyph::SendTest:
        envelope(p, QRectF(3, 10, 20, 15));
        p.setPen(QPen(green, 3, Qt::SolidLine, Qt::RoundCap));
        // The shaft along the envelope's top edge, x 12 to 24, runs under the arrow head that
        // Glyphs::head draws with its tip at (30, 10).
        p.drawLine(QPointF(12, 10), QPointF(24, 10));
        Glyphs::head(p, {20, 4}, {30, 10}, {20, 16}, green);
        break;
    case Glyph::TableProperties:
        table(p, QRectF(3, 4, 20, 18));
        p.setPen(QPen(orange, 4, Qt::SolidLine, Qt::FlatCap));
        p.drawLine(QPointF(29, 14), QPointF(18, 27));
        break;
    case Glyph::RowAbove:
        // For the row glyphs, the table sits low with the plus above for RowAbove, or high with
        // the plus below for RowBelow; ColumnLeft shifts the table right to leave room for its
        // plus on the left.
        table(p, QRectF(3, 10, 20, 18), 0);
        plus(p, QPointF(24, 7));
        break;
    case Glyph::RowBelow:
        table(p, QRectF(3, 4, 20, 18), 2);
        plus(p, QPointF(24, 25));
        break;
    case Glyph::ColumnLeft:
        table(p, QRectF(9, 4, 20, 18), -1, 0);
        plus(p, QPointF(7, 25));
        break;
    case Glyph::ColumnRight:
        table(p, QRectF(3, 4, 20, 18), -1, 2);
        plus(p, QPointF(25, 25));
        break;
    case Glyph::DeleteRow:
        // The delete glyphs mark their row or column in light red instead of the pale default and
        // add a red cross at the lower right.
        table(p, QRectF(3, 4, 20, 18), 1, -1, red.lighter(170));
        cross(p, QPointF(24, 25));
        break;
    case Glyph::DeleteColumn:
        table(p, QRectF(3, 4, 20, 18), -1, 1, red.lighter(170));
        cross(p, QPointF(24, 25));
        break;
    case Glyph::DeleteTable:
        table(p, QRectF(3, 4, 20, 18), -1, -1);
        // A larger cross, 12 units across, on a table with no marked cells.
        cross(p, QPointF(23, 24), 6);
        break;
    }
}
} // namespace

QIcon EditorIcons::drawn(Glyph glyph)
{
    // Glyphs shared with the list windows come whole from ListIcons and are never drawn here.
    if (const std::optional<ListIcons::Glyph> list = listGlyph(glyph)) {
        return ListIcons::drawn(*list);
    }
    QIcon icon;
    // One pixmap for each of four sizes; the icon chooses among them by the size asked for.
    for (int size : {16, 24, 32, 48}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        // Scales the 32-unit drawing to the pixmap: 0.5 at 16 pixels, 1.5 at 48.
        p.scale(size / 32.0, size / 32.0);
        draw(p, glyph);
        // Ends painting so the pixmap is complete before the icon takes it.
        p.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

QIcon EditorIcons::icon(Glyph glyph)
{
    if (const std::optional<ListIcons::Glyph> list = listGlyph(glyph)) {
        return ListIcons::icon(*list);
    }
    const char* name = themeName(glyph);
    // A glyph with a theme name takes the theme's picture, with the drawn one as the fallback when
    // the theme lacks it; a glyph with no name is only drawn.
    return *name ? QIcon::fromTheme(QString::fromLatin1(name), drawn(glyph)) : drawn(glyph);
}
