#pragma once

#include <QByteArray>

// Appends bytes quoted-printable encoded as GMime's encoder writes them (the same soft breaks,
// the same blanks kept or encoded, the same bytes encoded), with CRLF line ends as a message is
// sent. Written here in one pass over runs of plain characters: GMime's encoder takes a branch per
// byte and its LF ends had to be turned into CRLF in a second pass, together about half the time
// a message took to put together.
void appendQuotedPrintable(QByteArray& out, const char* data, qsizetype size);
