#pragma once

#include <QStringList>

class QWidget;

// The texts of a window that its widgets cannot show whole at their present size: labels,
// buttons and check boxes, tab captions, and the column headings and cells of tables. Only visible widgets
// count. Each entry names the widget and the text, ready for a test's failure message.
QStringList clippedTexts(const QWidget* window);
