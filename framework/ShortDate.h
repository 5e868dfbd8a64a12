#pragma once

#include <QDate>
#include <QLocale>
#include <optional>

// Reads a date typed in the locale's short date format, leniently: day, month and year in the
// format's order, separated by '/', '-', '.' or the format's own separator; a one- or
// two-digit year is put within 50 years back from now; without a year, the current year.
// Nothing else (partial dates such as 3/2015, times, words) reads as a date.
std::optional<QDate> tryStrToDate(const QString& text, const QLocale& locale = QLocale());
