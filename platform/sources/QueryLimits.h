#pragma once

#include <QtGlobal>
#include <functional>

// Bounds on one run of a list's SELECT. The text is the user's, so it may loop forever (a
// recursive WITH) or ask for any amount of memory (zeroblob, printf widths, a huge join).
struct QueryLimits
{
    // The whole SELECT, rows read included.
    int seconds = 120;
    // The limit a stopped SELECT names when `seconds` is only what was left of it after reading
    // the list's file; 0: `seconds` itself.
    int namedSeconds = 0;
    // The longest text or blob a value may be (SQLite's length limit).
    qint64 valueBytes = 64LL << 20;
    // The text of one row: no recipient needs more, and a wide row of long values is refused as
    // it is read, not once it is held.
    qint64 rowBytes = 64LL << 20;
    // The rows read, counted roughly as they are held in memory. The tables a list file's reader
    // writes may need half of it, so that the program holds no more than that of a list it refuses.
    qint64 resultBytes = 1LL << 30;
    // Asked now and then while the SELECT runs, from the calling thread; true stops it. A request
    // to interrupt the calling QThread stops it as well.
    std::function<bool()> cancelled;
};
