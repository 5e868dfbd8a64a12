#pragma once

#include <QList>
#include <QString>

class QAbstractItemModel;
class QTableView;

// Writes the rows of a grid to a file: the columns' captions and each cell's display text, in
// UTF-8. The file appears complete or not at all (written under a temporary name, then renamed).
// Failures throw ExportError. Main thread only (it reads the model).
class GridExporter
{
public:
    enum class Format
    {
        Excel, // a real .xlsx workbook
        Html,
        Text, // .txt: comma-separated fields, each in double quotes, quotes doubled, CR LF lines
        Xml
    };

    static QString extension(Format format);
    // The file name with its extension replaced by the format's.
    static QString fileNameFor(const QString& fileName, Format format);

    // The view's visible columns in their on-screen order, all rows. Returns the file written.
    static QString exportView(const QTableView* view, Format format, const QString& fileName);
    // The given model columns, all rows. Returns the file written.
    static QString
    exportModel(const QAbstractItemModel* model, const QList<int>& columns, Format format, const QString& fileName);
};
