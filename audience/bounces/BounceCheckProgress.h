#pragma once

#include <QMetaType>
#include <QString>
#include <QStringList>

// How far a bounce-checking pass has come: every report holds the totals so far.
struct BounceCheckProgress
{
    int mailboxes = 0;     // mailboxes the pass reads
    int mailboxesDone = 0; // read, or given up
    QString account;       // the one being read: "Name (user)"
    int messagesRead = 0;
    // Suppression rows the pass added, by kind.
    int subscriptions = 0;
    int cancellations = 0;
    int bounces = 0;
    QStringList failedAccounts; // "Name (user)" of each mailbox that could not be read
    bool ended = false;
    bool cancelled = false; // ended early on request
};

Q_DECLARE_METATYPE(BounceCheckProgress)
