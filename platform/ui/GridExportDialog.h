#pragma once

#include <QString>

class QTableView;
class QWidget;

// The export filter of the grids, in the user's language: Excel, HTML, text, XML, in the order
// the filter index counts them.
QString gridExportFilter();

// "Exportar lista....": asks for a file with the program's export filter (Excel, HTML, text, XML)
// and writes the grid in the chosen format, the file's extension set to the format's. False when
// the dialog was cancelled. Throws ExportError when the file cannot be written. Main thread only.
bool exportGridWithDialog(QWidget* parent, const QTableView* view, const QString& title);
