#pragma once

// The application's busy (hourglass) cursor. Calls do not nest: the last call wins, so one
// setBusy(false) restores the normal cursor after any number of setBusy(true). Main thread only.
class BusyCursor
{
public:
    static void setBusy(bool busy);
    static bool isBusy();
};
