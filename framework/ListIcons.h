#pragma once

#include <QIcon>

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
};
