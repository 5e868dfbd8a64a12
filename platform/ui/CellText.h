#pragma once

#include <QString>
#include <QVariant>

// The text of a grid cell: dates as the user reads them (DateText), yes/no values in the
// user's language, anything else as its text.
QString cellText(const QVariant& value);
