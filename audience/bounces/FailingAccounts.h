#pragma once

#include <QString>

// The accounts whose mailbox could not be read at the last pass that tried them, for the rest
// of the run: a failing account gets one note, not one on every pass, until it is read again.
// Any thread.
class FailingAccounts
{
public:
    // Marks the account failing; true when it was not failing yet (its note is to be written).
    static bool startFailing(const QString& account);
    // The account was read: a later failure is news again.
    static void readAgain(const QString& account);
};
