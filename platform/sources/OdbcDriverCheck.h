#pragma once

#include <QString>
#include <QStringList>
#include <shared_mutex>

// A stored ODBC string (a restored backup can bring any) may name a driver only by a name
// registered with unixODBC (odbcinst.ini), never by a library path, which the driver manager would
// load into the program; nor may it name a file DSN (which names its own driver), ask to save one,
// or ask the SQLite driver to load an extension library. Throws SourceError saying which.
void requireRegisteredOdbcDriver(const QString& odbcString);

// Held while an ODBC connection is made. unixODBC reads its configuration then, and a driver list
// read meanwhile makes it miss drivers (and take a driver's name for a library to load).
std::shared_lock<std::shared_mutex> odbcConnecting();
