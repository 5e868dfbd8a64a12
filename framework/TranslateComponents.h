#pragma once

class QObject;

// Passes the captions of a window and of everything it holds through Translate, once, when
// the window is built. The flag is passed down unchanged and changes nothing.
void TranslateComponents(QObject* control, bool flag);
