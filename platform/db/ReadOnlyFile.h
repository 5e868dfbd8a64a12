#pragma once

#include "platform/db/RecordSet.h"

#include <QString>
#include <QVariantList>

// Reads rows from an SQLite file that ships with the program (translations, upgrade rows):
// opened read-only, journal untouched, closed again at once. Throws DbError naming the file.
RecordSet readSqliteFile(const QString& path, const QString& sql, const QVariantList& params = {});
