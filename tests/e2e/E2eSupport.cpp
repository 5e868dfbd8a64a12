/*
 * Writes a one-sheet .xlsx workbook with libxlsxwriter: row 0 holds the headers "Email" and
 * "Nombre", and each recipient follows on its own row. It returns false when the workbook cannot
 * be created or fails to save on close.
 */
#include "tests/e2e/E2eSupport.h"

#include <xlsxwriter.h>

namespace e2e
{
bool writeWorkbook(const QString& path, const QString& sheet, const QList<Recipient>& rows)
{
    lxw_workbook* book = workbook_new(path.toLocal8Bit().constData());
    if (!book) {
        return false;
    }
    lxw_worksheet* ws = workbook_add_worksheet(book, sheet.toUtf8().constData());
    worksheet_write_string(ws, 0, 0, "Email", nullptr);
    worksheet_write_string(ws, 0, 1, "Nombre", nullptr);
    for (int i = 0; i < rows.size(); ++i) {
        // The row index is i + 1 because row 0 holds the headers, so recipient 0 lands on row 1.
        worksheet_write_string(ws, lxw_row_t(i + 1), 0, rows[i].email.toUtf8().constData(), nullptr);
        worksheet_write_string(ws, lxw_row_t(i + 1), 1, rows[i].nombre.toUtf8().constData(), nullptr);
    }
    return workbook_close(book) == LXW_NO_ERROR;
}
} // namespace e2e
