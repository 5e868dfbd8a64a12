#pragma once

#include <QList>

// The result of an IMAP search: message UIDs (or sequence numbers when not by UID).
struct MessageSet
{
    QList<quint32> ids;
    bool byUid = true;
};
