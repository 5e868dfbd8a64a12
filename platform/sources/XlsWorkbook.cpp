/*
 * Reads an Excel 97-2003 workbook through FreeXL. The constructor opens the file and records every
 * sheet's name in FreeXL's sheet order, so a name's position in m_sheets is the index readSheet
 * selects. readSheet turns each cell into a QVariant according to its FreeXL type, builds a full
 * rowCount × columnCount grid and leaves naming, dropping of empty rows and column typing to
 * tableFromGrid.
 */
#include "platform/sources/XlsWorkbook.h"

#include "platform/sources/SourceError.h"

#include <QDateTime>
#include <QFile>
#include <freexl.h>

XlsWorkbook::XlsWorkbook(const QString& path)
    : m_path(path)
{
    if (freexl_open(QFile::encodeName(path).constData(), &m_handle) != FREEXL_OK) {
        freexl_close(m_handle);
        m_handle = nullptr;
        throw SourceError(QStringLiteral("not a readable Excel workbook (.xls): %1").arg(path));
    }
    // If the count cannot be read it stays 0 and the workbook has no sheets; a sheet whose name
    // cannot be read still gets an empty entry so later positions keep matching FreeXL's indexes.
    unsigned int count = 0;
    freexl_get_info(m_handle, FREEXL_BIFF_SHEET_COUNT, &count);
    for (unsigned int i = 0; i < count; ++i) {
        const char* name = nullptr;
        if (freexl_get_worksheet_name(m_handle, static_cast<unsigned short>(i), &name) == FREEXL_OK && name) {
            m_sheets.append(QString::fromUtf8(name));
        } else {
            m_sheets.append(QString());
        }
    }
}

XlsWorkbook::~XlsWorkbook()
{
    if (m_handle) {
        freexl_close(m_handle);
    }
}

QStringList XlsWorkbook::sheetNames() const
{
    return m_sheets;
}

SourceTable XlsWorkbook::readSheet(const QString& name)
{
    // indexOf returns the first match, so with two sheets of the same name only the first can be
    // read.
    const qsizetype index = m_sheets.indexOf(name, 0);
    if (index < 0 || freexl_select_active_worksheet(m_handle, static_cast<unsigned short>(index)) != FREEXL_OK) {
        throw SourceError(QStringLiteral("no sheet \"%1\" in %2").arg(name, m_path));
    }
    unsigned int rowCount = 0;
    unsigned short columnCount = 0;
    if (freexl_worksheet_dimensions(m_handle, &rowCount, &columnCount) != FREEXL_OK) {
        throw SourceError(QStringLiteral("cannot read sheet \"%1\" of %2").arg(name, m_path));
    }
    QList<QVariantList> grid;
    grid.reserve(rowCount);
    for (unsigned int r = 0; r < rowCount; ++r) {
        QVariantList row;
        row.reserve(columnCount);
        for (unsigned short c = 0; c < columnCount; ++c) {
            FreeXL_CellValue cell;
            if (freexl_get_cell_value(m_handle, r, c, &cell) != FREEXL_OK) {
                throw SourceError(QStringLiteral("cannot read sheet \"%1\" of %2").arg(name, m_path));
            }
            switch (cell.type) {
            case FREEXL_CELL_INT:
                row.append(static_cast<qlonglong>(cell.value.int_value));
                break;
            case FREEXL_CELL_DOUBLE: {
                // As Excel shows it: 15 significant digits, whole numbers without a fraction.
                const double v = QString::number(cell.value.double_value, 'g', 15).toDouble();
                // Rounding to 15 significant digits first turns 0.30000000000000004 into 0.3; then
                // 3.0 becomes the integer 3, while 2.5, or anything of 1e15 or more, stays a
                // double.
                if (v == static_cast<double>(static_cast<qlonglong>(v)) && std::abs(v) < 1e15) {
                    row.append(static_cast<qlonglong>(v));
                } else {
                    row.append(v);
                }
                break;
            }
            case FREEXL_CELL_TEXT:
            case FREEXL_CELL_SST_TEXT:
                row.append(QString::fromUtf8(cell.value.text_value));
                break;
            case FREEXL_CELL_DATE:
                row.append(QDate::fromString(QString::fromLatin1(cell.value.text_value), QStringLiteral("yyyy-MM-dd")));
                break;
            case FREEXL_CELL_DATETIME: {
                const QDateTime dt = QDateTime::fromString(QString::fromLatin1(cell.value.text_value),
                                                           QStringLiteral("yyyy-MM-dd HH:mm:ss"));
                // A date-time at exactly midnight is stored as a plain date, so date-only cells
                // saved as date-times come out as QDate.
                row.append(dt.time() == QTime(0, 0) ? QVariant(dt.date())
                                                    : QVariant(QDateTime(dt.date(), dt.time(), Qt::UTC)));
                break;
            }
            case FREEXL_CELL_TIME:
                // Times are kept as the text FreeXL gives.
                row.append(QString::fromLatin1(cell.value.text_value));
                break;
            default:
                // Any other cell type, such as an empty cell, becomes a null QVariant.
                row.append(QVariant());
                break;
            }
        }
        grid.append(std::move(row));
    }
    return tableFromGrid(name, std::move(grid));
}
