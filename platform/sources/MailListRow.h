#pragma once

#include <QString>

class RecordSet;

// The columns of one MAILLISTS row that say where a list's recipients live and how to read them.
struct MailListRow
{
    QString ListName;
    QString DBType;
    QString DBConnectionString;
    QString SQLText;
    QString EmailField;
    QString TableName;
    QString ServerName;
    int ServerPort = 0;
    QString UserName;
    // A SecretStore reference (or, in rows written before the store existed, the password itself).
    QString Pass;
    QString DBName;

    // The current row of a record set over MAILLISTS; columns it lacks stay empty.
    static MailListRow fromRecord(const RecordSet& rows);
};
