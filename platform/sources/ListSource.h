#pragma once

#include "platform/db/RecordSet.h"
#include "platform/sources/MailListRow.h"
#include "platform/sources/SourceContext.h"

#include <QStringList>

// Opens the recipients of a mailing list, read afresh from its source every time.
// May be called from any thread: every connection it makes is opened, used and closed inside the call.
class ListSource
{
public:
    enum class Road
    {
        Access,      // .mdb / .accdb through libmdb in the list file reader; the SELECT runs on the tables read
        Excel,       // .xls and .xlsx in the list file reader; sheets are tables
        OwnDatabase, // a blank list: its CUSTOM_ table in the program's DB.sqlite
        SqlServer,   // SQLOLEDB strings, through ODBC and FreeTDS
        Odbc,        // any ODBC connection string or DSN
        MySql,       // QMYSQL on the MariaDB client library
        Contacts     // "MS Outlook": contacts.vcf in the data folder
    };

    // The road the list's DBType and connection string choose. Throws SourceError when there is none.
    static Road roadOf(const MailListRow& list);

    // Every row of the list, positioned on the first: field names are the source's column names in
    // source order. Throws SourceError (naming the list) when the source cannot be read, the SELECT
    // fails, or EmailField names no column. For contacts, a missing file leaves a message in *notice
    // and gives an empty set with its columns.
    static RecordSet open(const MailListRow& list, const SourceContext& context, QString* notice = nullptr);

    // The tables the list's source offers, for the list editor's table box: Access user tables,
    // sheets as "Sheet1$", the tables of a SQLite file, ODBC and MySQL tables (of the database the
    // reader's parameter lines name); none for contacts. Throws SourceError like open().
    static QStringList tableNames(const MailListRow& list, const SourceContext& context);
    // The file a file road (Access, Excel, own database) reads: a relative name is in the data folder.
    static QString filePath(const MailListRow& list, const SourceContext& context);
    // The ODBC string the SQL Server and ODBC roads connect with, passwords resolved.
    static QString odbcString(const MailListRow& list);
};
