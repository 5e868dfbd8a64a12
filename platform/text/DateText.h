#pragma once

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>
#include <QVariant>

// Dates and times as the user reads them, the same in every grid and export: the locale's short
// date with the year in full, and its short time with seconds. Any thread.
QString dateText(const QDate& date, const QLocale& locale = QLocale());
QString dateTimeText(const QDateTime& dateTime, const QLocale& locale = QLocale());
// A stored value: a date, a date and time, or the text SQLite keeps for one ("2026-12-12 23:10:08",
// "2026-12-12"). A time of midnight shows as the date alone. Anything else comes back as its text.
QString storedDateText(const QVariant& value, const QLocale& locale = QLocale());
