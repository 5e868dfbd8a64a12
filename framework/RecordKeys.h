#pragma once

#include <QString>

class Connection;

// Keys that are not plain integers: the next free value of a key column and the small text
// operations behind it. Main thread only (the connection's thread).

// The next value of the key column: among the values matching the LIKE pattern (all values when
// the pattern is empty), the largest of the longest ones, counted up with IncrementCode. Taking
// the longest first makes A100 win over A99. Empty when no value matches. The pattern is bound,
// never pasted into the statement. Database errors (unknown table or column) throw DbError.
QString NextTextKey(const QString& table, const QString& keyField, const QString& pattern, Connection& connection);

// The code with its digits counted up by one: CLI0041 -> CLI0042, X-09 -> X-10, A1B9 -> A2B0,
// 007 -> 008, 99 -> 100. When the digits are all 9 in a code that has other characters too, the
// extra digit goes in front of the first digit (A99 -> A100, A9B9 -> A10B0). Empty for an empty
// code and for a code without digits. A digit run too long for a 32-bit integer throws
// std::invalid_argument.
QString IncrementCode(const QString& code);

// The digits' value plus one, padded on the left with "0" to the width (never cut):
// 0041/4 -> 0042, 099/3 -> 100. Empty for empty digits. Text that is not a 32-bit integer
// throws std::invalid_argument.
QString IncrementPadded(const QString& digits, int width);

// Splits a key into everything up to and including its last non-digit, and the trailing
// digits: FAC2015-0042 -> FAC2015- and 0042. Both receivers are overwritten.
void SplitPrefixDigits(const QString& key, QString& prefix, QString& digits);

// Writes the statement to debug.txt in the current folder, only while a debugger is attached.
void DebugDumpSQL(const QString& sql);

// Whether a debugger (any tracer) is attached to this process.
bool debuggerAttached();
