#include "platform/ui/BusyCursor.h"

#include <QApplication>
#include <QCursor>

void BusyCursor::setBusy(bool busy)
{
    if (busy) {
        if (QApplication::overrideCursor()) {
            QApplication::changeOverrideCursor(QCursor(Qt::WaitCursor));
        } else {
            QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        }
        return;
    }
    // The override cursors form a stack; the normal cursor is back only when it is empty.
    while (QApplication::overrideCursor()) {
        QApplication::restoreOverrideCursor();
    }
}

bool BusyCursor::isBusy()
{
    const QCursor* cursor = QApplication::overrideCursor();
    return cursor && cursor->shape() == Qt::WaitCursor;
}
