#pragma once

#include <QString>
#include <QStringList>

// stall WAIT NAME: runs one of the program's waits on a server or a list through its windows while
// a probe records the longest stall of the main thread's event loop, and answers
// "maxStallMs=N waitMs=M". WAIT: account (the account test of account NAME), testmessage and
// preview (in the editor of campaign NAME), listopen (the list editor of list NAME), check
// ("Comprobar" in the suppression window), start (Start's set-up for campaign NAME).
QString stallStep(const QStringList& args);
