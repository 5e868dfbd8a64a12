#pragma once

#include "campaigns/CampaignProgress.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <optional>

// A MAILINGS_LOG row of a campaign.
struct LogRow
{
    QDateTime date;
    QString type;
    QString text;
    bool error = false;
};

// A change to the campaign's list of recipients to try again (MAILINGS_RETRY).
struct RetryChange
{
    enum class Kind
    {
        Put,   // insert or replace the row's entry
        Remove
    };
    Kind kind = Kind::Put;
    int rowNo = 0;
    QString address;
    int attempts = 0;
    QDateTime nextTry;
    QString lastError;
};

// What a sending thread has to write and has not written yet: the log rows, retry changes and
// campaign state of one recipient (or of the run's end), committed together. After a failed write
// (a full disk) they are kept, in memory, until a later Start can write them.
struct PendingWrites
{
    QList<LogRow> logRows;
    QList<RetryChange> retries;
    std::optional<CampaignProgress> state;
    // The state is a change of state (start, pause, end): the campaign row takes it all. Else it is
    // the run's progress, kept in MAILINGS_RUN beside the row.
    bool campaignRow = false;

    bool isEmpty() const
    {
        return logRows.isEmpty() && retries.isEmpty() && !state;
    }
};
