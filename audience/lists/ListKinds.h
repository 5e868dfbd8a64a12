#pragma once

#include <QString>

// The kinds of the list editor's kind box, as MAILLISTS.DBType stores them.
namespace listkinds
{
inline const QString MySql = QStringLiteral("MySQL");
inline const QString Outlook = QStringLiteral("MS Outlook");
inline const QString Access = QStringLiteral("MS Access");
inline const QString Excel = QStringLiteral("MS Excel");
inline const QString SqlServer = QStringLiteral("MS SQL Server");
} // namespace listkinds
