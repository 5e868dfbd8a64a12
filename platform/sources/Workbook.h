#pragma once

#include "platform/sources/SourceTable.h"

#include <QStringList>
#include <memory>

// An Excel workbook read as a set of tables, one per sheet, named as the workbook names them.
// The first row holds the column names (HDR=YES); a blank heading becomes F1, F2... by position.
class Workbook
{
public:
    virtual ~Workbook() = default;
    virtual QStringList sheetNames() const = 0;
    // Throws SourceError when the sheet is missing or damaged.
    virtual SourceTable readSheet(const QString& name) = 0;

    // .xlsx (and .xlsm) by content, .xls otherwise. Throws SourceError for a missing file or another kind.
    static std::unique_ptr<Workbook> open(const QString& path);
};

// Cells of a sheet, row by row (null for an empty cell), into a table: first row = names,
// empty rows dropped, each column typed by what it holds.
SourceTable tableFromGrid(const QString& name, QList<QVariantList> grid);

// Excel's day numbers: 1900 system (with its phantom 29 February 1900) or 1904 system.
QVariant excelSerialDate(double serial, bool date1904);
