#pragma once

#include <QString>
#include <QStringList>

// tour DIR SLOWACCOUNT: opens the program's windows one after the other as the user manual shows
// them and saves a picture of each into DIR (main-window.png, accounts.png, ...); SLOWACCOUNT is an
// account whose servers never answer, for the picture of the account test waiting. Windows are
// found by object name, so the tour works in every language. Answers "pictures=N".
QString manualTour(const QStringList& args);
