#pragma once

#include <QIcon>

class QPainter;
class QRectF;

// Large icons of the list windows' actions: the desktop theme's icon when it has one, else a
// simple glyph drawn here.
class ListIcons
{
public:
    enum class Glyph
    {
        Create,
        Modify,
        Remove,
        Search,
        Refresh,
        Copy,
        Count,
        Fit
    };

    static QIcon icon(Glyph glyph);
    static QIcon drawn(Glyph glyph);
    // The sheet of paper the page glyphs start from, on the 32 × 32 grid, for other icon sets.
    static void paintPage(QPainter& p, const QRectF& r);
};
