#pragma once

#include <QIcon>
#include <QList>
#include <QPixmap>
#include <functional>

// An icon drawn by code at each of sizes (square, in pixels), as QIcon::addPixmap would hold them,
// but drawn the first time the icon is painted or asked for a pixmap: the icons of tabs, menus and
// windows not yet shown cost nothing while the program starts. Main thread only, as QIcon.
QIcon drawnIcon(const QList<int>& sizes, std::function<QPixmap(int size)> draw);
