#pragma once

#include <QIcon>

// Pictures of the campaign editor's ribbon buttons, of the same kind as the main window's: the
// desktop theme's icon when it has one, else a simple glyph drawn here on a 32 × 32 grid.
class EditorIcons
{
public:
    enum class Glyph
    {
        Save,
        Attach,
        HtmlSource,
        PlainText,
        HtmlFormat,
        Paste,
        Cut,
        Copy,
        SelectAll,
        Delete,
        Undo,
        Table,
        Image,
        Link,
        Line,
        Field,
        CheckSyntax,
        Run,
        Priority,
        ConfirmReading,
        Reset,
        First,
        Prior,
        Next,
        Last,
        SendTest,
        TableProperties,
        RowAbove,
        RowBelow,
        ColumnLeft,
        ColumnRight,
        DeleteRow,
        DeleteColumn,
        DeleteTable
    };

    static QIcon icon(Glyph glyph);
    static QIcon drawn(Glyph glyph);
};
