#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>

// Small .xls files built record by record, for the kinds of workbook that no tool here writes:
// Excel 3, 4 and 5 files, stored formula results, odd stream names, a password record.
namespace xls
{
QByteArray u16(int value);
QByteArray u32(quint32 value);
QByteArray f64(double value);
QByteArray record(int id, const QByteArray& body);

// Text in Excel 97 form: length (1 or 2 bytes), option byte, UTF-16 characters.
QByteArray unicodeString(const QString& text, int lengthBytes);
// Text in Excel 5 and earlier form: length (1 or 2 bytes), then Windows-1252 bytes.
QByteArray byteString(const QString& text, int lengthBytes);

// What a formula cell stores as its last result.
struct FormulaResult
{
    enum Kind
    {
        Number,
        Text,
        Boolean,
        Error,
        EmptyText
    } kind = Number;
    double number = 0;
    QString text;
    int code = 0; // the boolean, or the error code
};

// A cell: a plain value (number or text) or a formula with its stored result.
struct Cell
{
    int row;
    int column;
    enum Kind
    {
        Number,
        Date, // a number shown with a date format
        Text,
        Formula
    } kind;
    double number = 0;
    QString text;
    FormulaResult result;
    int xf = 0; // 1 shows a formula's number as a date (a Date cell always is)
};

// One sheet's worth of cells in the records of a BIFF version (3, 4, 5 or 8).
struct Book
{
    int version = 8;
    bool date1904 = false;
    bool password = false; // writes the record that says the rest is encrypted
    QString sheetName = QStringLiteral("Hoja1");
    QList<Cell> cells;
    QByteArray dimensions; // the body of a DIMENSIONS record at the start of the sheet, when not empty
};

// The workbook stream (Excel 5 and later) or the whole file (Excel 3 and 4).
QByteArray biffStream(const Book& book);

// A compound document holding the given streams, written by libgsf.
void writeCompoundFile(const QString& path, const QList<QPair<QString, QByteArray>>& streams);

// The book as a file: a compound document with the stream named streamName for Excel 5 and
// later, the bare records for Excel 3 and 4.
void writeBook(const QString& path, const Book& book, const QString& streamName = QString());
} // namespace xls
