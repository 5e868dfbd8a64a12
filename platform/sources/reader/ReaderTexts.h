#pragma once

#include <QString>

// Loads the translation table beside this program and chooses the language the program names,
// so that the reader's refusals reach the user in that language. With no language, or when the
// table cannot be read, the texts stay Spanish; nothing is printed.
void loadReaderTexts(const QString& language);
