#pragma once

#include <QIcon>

// The small pictures of dialog buttons, by index, as a button's Tag asks for them (the
// caption walk gives a button with a "Tag" property the picture of that index): 0 accept,
// 1 cancel or close, 2 search, 3 export. The desktop theme's icon when it has one, else a glyph
// drawn here. An index outside the list has no picture.
class ButtonGlyphs
{
public:
    static constexpr int count = 4;
    static QIcon icon(int index);
    static QIcon drawn(int index);
};
