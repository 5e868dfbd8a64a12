#pragma once

#include <clocale>

// The application object gives the C library the user's locale, numbers included; libraries
// that write files through printf would then write "0,7" under a language with a decimal comma
// (libxlsxwriter's margins and column widths in the .xlsx XML, ODBC drivers turning numbers into
// text), which other programs refuse. The C library keeps C numbers; the program shows numbers
// the user's way through QLocale, which does not read this setting. Call in main, after the
// application object and before any thread exists (setlocale is not thread-safe).
inline void useCNumberFormat()
{
    std::setlocale(LC_NUMERIC, "C");
}
