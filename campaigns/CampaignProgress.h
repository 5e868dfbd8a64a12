#pragma once

#include <QVariant>

// A campaign's run state as its sending thread last wrote it: what the campaign grid's row takes
// on an "UpdateCampaign" report.
struct CampaignProgress
{
    int id = 0; // ID_MAILINGS
    bool start = false;
    bool pause = false;
    bool finished = false;
    QVariant scheduleStart; // null when none
    int recNo = 0;
    int completed = 0;
    int failed = 0;

    bool operator==(const CampaignProgress&) const = default;
};
