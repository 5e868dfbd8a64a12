#pragma once

#include <QString>

// Who opens a list. Each reader passes its own set of MySQL parameters (see MySqlSource).
enum class ListReader
{
    EditorShown,          // list editor, when it is shown
    EditorConnect,        // list editor, "Connectar..." button
    EditorServerBoxes,    // list editor, after a change in the server, port, user or password box
    EditorRecipientsPage, // list editor, recipients page, when its MySQL connection is closed
    ListsWindow,          // OpenListData of the mailing-lists window
    SendingThread         // the sending thread's constructor
};

// What a reader knows beside the list row itself.
struct SourceContext
{
    ListReader reader = ListReader::SendingThread;
    // The data folder: holds contacts.vcf and the program's own DB.sqlite.
    QString dataFolder;
    // SETTINGS.OutlookFields: the columns of an "MS Outlook" list, one per line.
    QString outlookFields;
    // The sender needs the address column; the editor, still choosing it, may switch the check off.
    bool requireEmailField = true;
    int connectTimeoutSeconds = 15;
};
