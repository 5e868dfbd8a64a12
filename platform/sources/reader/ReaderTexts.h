#pragma once

// Loads the translation table beside this program, in the language the program names in
// CORVANE_LANGUAGE, so that the reader's refusals reach the user in that language. Without the
// variable, or when the table cannot be read, the texts stay Spanish; nothing is printed.
void loadReaderTexts();
