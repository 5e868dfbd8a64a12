#pragma once

#include "platform/sources/Workbook.h"

// An Excel 97-2003 (.xls, BIFF) workbook read through FreeXL.
class XlsWorkbook : public Workbook
{
public:
    explicit XlsWorkbook(const QString& path);
    ~XlsWorkbook() override;

    QStringList sheetNames() const override;
    SourceTable readSheet(const QString& name) override;

private:
    const void* m_handle = nullptr;
    QString m_path;
    QStringList m_sheets;
};
