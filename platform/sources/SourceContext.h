#pragma once

#include "platform/sources/QueryLimits.h"

#include <QString>

// Which of a MySQL list's connection lines a reader sends (see MySqlSource::parameterLines).
struct MySqlLines
{
    // The Database line: without it a SELECT must name its tables with their database.
    bool database = true;
};

// What a reader knows beside the list row itself.
struct SourceContext
{
    MySqlLines mysqlLines;
    // The data folder: holds contacts.vcf and the program's own DB.sqlite.
    QString dataFolder;
    // SETTINGS.OutlookFields: the columns of an "MS Outlook" list, one per line.
    QString outlookFields;
    // The sender needs the address column; the editor, still choosing it, may switch the check off.
    bool requireEmailField = true;
    int connectTimeoutSeconds = 15;
    // Deadline, memory bounds and cancel of a SELECT run here (file lists, blank lists).
    QueryLimits queryLimits;
};
