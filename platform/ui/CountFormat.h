#pragma once

#include <QString>

class QSpinBox;

// Shows a spin box's number inside a display pattern such as "0 minutos", whose digits stand for
// the number; while the value is 1 (or -1) the singular pattern ("1 minuto") is used instead.
// Calling it again replaces the patterns.
void setCountFormat(QSpinBox* spin, const QString& plural, const QString& singular);
