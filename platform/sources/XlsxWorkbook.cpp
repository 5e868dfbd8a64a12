/*
 * Reads an .xlsx package through minizip and QXmlStreamReader. The constructor reads, in this
 * order, the workbook part (sheet names, their parts and the 1904 flag), the shared strings and
 * the styles; readSheet depends on all three being loaded. Every part comes through readPart,
 * which caps its unpacked size at MaxPartSize and throws through damaged on any fault. readSheet
 * places each cell by its reference into a list of rows, decodes it by its type attribute and
 * style, and hands the grid to tableFromGrid.
 */
#include "platform/sources/XlsxWorkbook.h"

#include "platform/sources/SourceError.h"
#include "platform/sources/SqliteSelect.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QXmlStreamReader>
#include <cmath>
#include <cstring>
#include <minizip/unzip.h>

namespace
{
// Resolves a relationship target against the folder of the part that names it.
QString resolvePart(const QString& baseFolder, const QString& target)
{
    // A leading slash means the package root, so it is dropped; otherwise the target is relative
    // to the naming part's folder, e.g. "xl" and "worksheets/sheet1.xml" give
    // "xl/worksheets/sheet1.xml", and cleanPath folds any "..".
    if (target.startsWith(QLatin1Char('/'))) {
        return QDir::cleanPath(target.mid(1));
    }
    if (baseFolder.isEmpty()) {
        return QDir::cleanPath(target);
    }
    return QDir::cleanPath(baseFolder + QLatin1Char('/') + target);
}

// Column number (0-based) of a cell reference such as "AB12"; -1 when there is none.
int columnOf(QStringView ref)
{
    int column = 0;
    int letters = 0;
    for (QChar ch : ref) {
        const char16_t c = ch.toUpper().unicode();
        if (c < u'A' || c > u'Z') {
            break;
        }
        // Letters are read as a base-26 number with A = 1, case ignored: "AB12" gives 1, then 1 ×
        // 26 + 2 = 28, returned as 27; digits end the scan. A fourth letter gives -1, and three
        // letters can still exceed the sheet's last column, which readSheet checks.
        column = column * 26 + (c - u'A' + 1);
        if (++letters > 3) {
            return -1;
        }
    }
    return letters ? column - 1 : -1;
}

// Whether a number format shows a date (or a time): d, m, y, h or s outside quotes and brackets.
bool formatHas(const QString& code, const char* letters)
{
    bool inQuotes = false;
    bool inBracket = false;
    for (qsizetype i = 0; i < code.size(); ++i) {
        const QChar c = code.at(i);
        // A backslash escapes the next character, so "\d" is literal text and not a day.
        if (c == QLatin1Char('\\')) {
            ++i;
            continue;
        }
        if (c == QLatin1Char('"')) {
            inQuotes = !inQuotes;
        } else if (!inQuotes && c == QLatin1Char('[')) {
            inBracket = true;
        } else if (c == QLatin1Char(']')) {
            inBracket = false;
        } else if (!inQuotes && !inBracket && std::strchr(letters, c.toLower().toLatin1())) {
            return true;
        }
    }
    return false;
}

// Text of a <si> or <is> element: every <t> outside phonetic runs.
QString richText(QXmlStreamReader& xml)
{
    // Called with the reader on the <si> or <is> start element; it reads up to that element's end,
    // so the caller's loop continues after it. Text inside <rPh> is the phonetic guide and is not
    // part of the value.
    QString text;
    const QString outer = xml.name().toString();
    int phonetic = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("rPh")) {
                ++phonetic;
            } else if (xml.name() == QLatin1String("t") && phonetic == 0) {
                text += xml.readElementText(QXmlStreamReader::IncludeChildElements);
            }
        } else if (token == QXmlStreamReader::EndElement) {
            if (xml.name() == QLatin1String("rPh")) {
                --phonetic;
            } else if (xml.name() == outer) {
                break;
            }
        }
    }
    return text;
}

// Text that is not a number is returned as it is. Otherwise "42" gives the integer 42 and
// "0.30000000000000004" gives 0.3, the 15 digits Excel shows.
QVariant numberValue(const QString& text)
{
    bool ok = false;
    double v = text.toDouble(&ok);
    if (!ok) {
        return text;
    }
    v = QString::number(v, 'g', 15).toDouble(); // as Excel shows it
    if (std::abs(v) < 1e15 && v == std::trunc(v)) {
        return static_cast<qlonglong>(v);
    }
    return v;
}
} // namespace

XlsxWorkbook::XlsxWorkbook(const QString& path)
    : m_path(path)
{
    // The three reads that follow fill m_sheets, m_sheetParts, m_date1904, m_sharedStrings,
    // m_dateStyles and m_timeStyles; a throw from any of them leaves the object unconstructed.
    m_zip = unzOpen64(QFile::encodeName(path).constData());
    if (!m_zip) {
        throw SourceError(QStringLiteral("not a readable Excel workbook (.xlsx): %1").arg(path));
    }
    readWorkbook();
    readSharedStrings();
    readStyles();
}

XlsxWorkbook::~XlsxWorkbook()
{
    if (m_zip) {
        unzClose(m_zip);
    }
}

void XlsxWorkbook::damaged(const QString& what) const
{
    // Every call throws, so callers go on as if the check had passed, e.g. readSheet reads a
    // shared string right after its bounds check.
    throw SourceError(QStringLiteral("damaged Excel workbook %1: %2").arg(m_path, what));
}

QByteArray XlsxWorkbook::readPart(const QString& partPath, bool required) const
{
    // The 2 asks minizip to match the part name without regard to case. An optional part that is
    // missing comes back empty, which a QXmlStreamReader reads as a document without content.
    if (unzLocateFile(m_zip, partPath.toUtf8().constData(), 2) != UNZ_OK) {
        if (required) {
            damaged(QStringLiteral("part %1 is missing").arg(partPath));
        }
        return {};
    }
    unz_file_info64 info;
    if (unzGetCurrentFileInfo64(m_zip, &info, nullptr, 0, nullptr, 0, nullptr, 0) != UNZ_OK) {
        damaged(QStringLiteral("part %1 cannot be read").arg(partPath));
    }
    // The declared size is checked before reserve, so a huge claimed size cannot allocate memory.
    if (static_cast<qint64>(info.uncompressed_size) > MaxPartSize) {
        damaged(QStringLiteral("part %1 is too large").arg(partPath));
    }
    if (unzOpenCurrentFile(m_zip) != UNZ_OK) {
        damaged(QStringLiteral("part %1 cannot be unpacked").arg(partPath));
    }
    QByteArray data;
    data.reserve(static_cast<qsizetype>(info.uncompressed_size));
    char buffer[65536];
    int n;
    // The size in the directory may lie: count what really comes out.
    while ((n = unzReadCurrentFile(m_zip, buffer, sizeof buffer)) > 0) {
        if (data.size() + n > MaxPartSize) {
            unzCloseCurrentFile(m_zip);
            damaged(QStringLiteral("part %1 is too large").arg(partPath));
        }
        data.append(buffer, n);
    }
    // Closing is where minizip compares the CRC, so it is checked along with a read error (n < 0).
    const int closed = unzCloseCurrentFile(m_zip); // reports a CRC mismatch
    if (n < 0 || closed != UNZ_OK) {
        damaged(QStringLiteral("part %1 cannot be unpacked").arg(partPath));
    }
    return data;
}

void XlsxWorkbook::readWorkbook()
{
    // The package relationships name the workbook part.
    QString workbookPart = QStringLiteral("xl/workbook.xml");
    {
        // Optional: without the package relationships, or without an officeDocument relationship,
        // the workbook is taken to be xl/workbook.xml; if there are several, the last one wins.
        QXmlStreamReader xml(readPart(QStringLiteral("_rels/.rels"), false));
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Relationship") &&
                xml.attributes().value(QLatin1String("Type")).endsWith(QLatin1String("/officeDocument"))) {
                workbookPart = resolvePart(QString(), xml.attributes().value(QLatin1String("Target")).toString());
            }
        }
    }
    // For "xl/workbook.xml" the folder is "xl" and the relationships part is
    // "xl/_rels/workbook.xml.rels"; a workbook at the root gives an empty folder and
    // "_rels/workbook.xml.rels".
    const QString folder =
        workbookPart.contains(QLatin1Char('/')) ? workbookPart.section(QLatin1Char('/'), 0, -2) : QString();
    const QString relsPart = (folder.isEmpty() ? QString() : folder + QLatin1Char('/')) + QStringLiteral("_rels/") +
                             workbookPart.section(QLatin1Char('/'), -1) + QStringLiteral(".rels");
    QHash<QString, QString> targets;
    {
        QXmlStreamReader xml(readPart(relsPart, true));
        while (!xml.atEnd()) {
            if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("Relationship")) {
                // Relationship ids map to resolved part paths, which the sheet entries below look
                // up by their r:id.
                targets.insert(xml.attributes().value(QLatin1String("Id")).toString(),
                               resolvePart(folder, xml.attributes().value(QLatin1String("Target")).toString()));
            }
        }
        if (xml.hasError()) {
            damaged(xml.errorString());
        }
    }
    QXmlStreamReader xml(readPart(workbookPart, true));
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == QLatin1String("workbookPr")) {
            const auto v = xml.attributes().value(QLatin1String("date1904"));
            m_date1904 = v == QLatin1String("1") || v == QLatin1String("true");
        } else if (xml.name() == QLatin1String("sheet")) {
            QString id;
            for (const auto& a : xml.attributes()) {
                // Matched by local name only, so the namespace prefix the file uses does not
                // matter; a sheet without a known id gets an empty part, which readSheet reports
                // as damage.
                if (a.name() == QLatin1String("id")) { // r:id, whatever the prefix
                    id = a.value().toString();
                }
            }
            const QString name = xml.attributes().value(QLatin1String("name")).toString();
            // The names keep the workbook's order; a repeated name is listed twice, but both
            // entries point to the part of the later one.
            m_sheets.append(name);
            m_sheetParts.insert(name, targets.value(id));
        }
    }
    if (xml.hasError()) {
        damaged(xml.errorString());
    }
}

void XlsxWorkbook::readSharedStrings()
{
    // Cells refer to shared strings by position, so every <si> is appended in order, including
    // empty ones.
    QXmlStreamReader xml(readPart(QStringLiteral("xl/sharedStrings.xml"), false));
    while (!xml.atEnd()) {
        if (xml.readNext() == QXmlStreamReader::StartElement && xml.name() == QLatin1String("si")) {
            m_sharedStrings.append(richText(xml));
        }
    }
    // A missing part (a workbook without shared strings) is read as empty input, which ends in
    // PrematureEndOfDocumentError; that case alone is not damage.
    if (xml.hasError() && xml.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
        damaged(xml.errorString());
    }
}

void XlsxWorkbook::readStyles()
{
    // Built-in number formats that show dates (14-17, 22, and the East Asian ones) or times (18-21, 45-47).
    QSet<int> dateFormats{14, 15, 16, 17, 22, 27, 28, 29, 30, 31, 34, 35, 36, 50, 51, 52, 53, 54, 57, 58};
    QSet<int> timeFormats{18, 19, 20, 21, 32, 33, 45, 46, 47, 55, 56};
    QXmlStreamReader xml(readPart(QStringLiteral("xl/styles.xml"), false));
    bool inCellXfs = false;
    int xfIndex = 0;
    while (!xml.atEnd()) {
        const auto token = xml.readNext();
        if (token == QXmlStreamReader::StartElement) {
            if (xml.name() == QLatin1String("numFmt")) {
                const int id = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                const QString code = xml.attributes().value(QLatin1String("formatCode")).toString();
                // Date letters are tested first, so "yyyy-mm-dd h:mm" makes a date and "h:mm:ss" a
                // time; a code with neither, such as "0.00", removes the id from both sets even if
                // it was a built-in date id. The sets are consulted as each xf is met, so a numFmt
                // after cellXfs would not change styles already recorded.
                if (formatHas(code, "dy")) {
                    dateFormats.insert(id);
                } else if (formatHas(code, "hs")) {
                    timeFormats.insert(id);
                } else {
                    dateFormats.remove(id);
                    timeFormats.remove(id);
                }
            } else if (xml.name() == QLatin1String("cellXfs")) {
                // Only the xf entries inside cellXfs are counted, as a cell's s attribute is an
                // index into that list; those in cellStyleXfs are skipped.
                inCellXfs = true;
            } else if (inCellXfs && xml.name() == QLatin1String("xf")) {
                const int format = xml.attributes().value(QLatin1String("numFmtId")).toInt();
                if (dateFormats.contains(format)) {
                    m_dateStyles.insert(xfIndex);
                } else if (timeFormats.contains(format)) {
                    m_timeStyles.insert(xfIndex);
                }
                ++xfIndex;
            }
        } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("cellXfs")) {
            inCellXfs = false;
        }
    }
}

QStringList XlsxWorkbook::sheetNames() const
{
    return m_sheets;
}

SourceTable XlsxWorkbook::readSheet(const QString& name)
{
    if (!m_sheets.contains(name)) {
        throw SourceError(QStringLiteral("no sheet \"%1\" in %2").arg(name, m_path));
    }
    const QString part = m_sheetParts.value(name);
    if (part.isEmpty()) {
        damaged(QStringLiteral("sheet \"%1\" has no part").arg(name));
    }
    QXmlStreamReader xml(readPart(part, true));
    QList<QVariantList> grid;
    int nextRow = 0;
    int nextColumn = 0;
    QVariantList* row = nullptr;
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement) {
            continue;
        }
        if (xml.name() == QLatin1String("row")) {
            // A missing r reads as 0 and so becomes -1, which, like a number that repeats or goes
            // back, is moved up to the next row. The number serves only the range check and the
            // order: each <row> adds exactly one entry to the grid, whatever its number.
            int r = xml.attributes().value(QLatin1String("r")).toInt() - 1;
            if (r < nextRow) {
                r = nextRow;
            }
            // 1048575 is the last 0-based row an Excel sheet can have.
            if (r > 1048575) {
                damaged(QStringLiteral("row number out of range in sheet \"%1\"").arg(name));
            }
            // Rows left out of the file are empty: they are dropped later anyway.
            grid.append(QVariantList());
            // The pointer is taken right after the append and replaced at the next <row>, so a
            // later append that moves the list's storage never leaves it in use.
            row = &grid.last();
            nextRow = r + 1;
            nextColumn = 0;
        } else if (xml.name() == QLatin1String("c") && row) {
            const auto attributes = xml.attributes();
            // A cell without a usable reference goes into the column after the previous cell of
            // the row, or column 0 for the row's first cell.
            int column = columnOf(attributes.value(QLatin1String("r")));
            if (column < 0) {
                column = nextColumn;
            }
            // 16383 is the last 0-based column an Excel sheet can have.
            if (column > 16383) {
                damaged(QStringLiteral("column out of range in sheet \"%1\"").arg(name));
            }
            nextColumn = column + 1;
            const QString type = attributes.value(QLatin1String("t")).toString();
            // A missing s reads as 0, the first cellXfs entry.
            const int style = attributes.value(QLatin1String("s")).toInt();
            QString raw;
            QVariant value;
            bool haveInline = false;
            // Reads the cell's children up to its </c>, so the outer loop resumes after the cell;
            // formulas are skipped and only their cached <v> result is used.
            while (!xml.atEnd()) {
                const auto token = xml.readNext();
                if (token == QXmlStreamReader::StartElement) {
                    if (xml.name() == QLatin1String("v")) {
                        raw = xml.readElementText();
                    } else if (xml.name() == QLatin1String("is")) {
                        value = richText(xml);
                        haveInline = true;
                    } else {
                        xml.skipCurrentElement(); // formulas and extensions
                    }
                } else if (token == QXmlStreamReader::EndElement && xml.name() == QLatin1String("c")) {
                    break;
                }
            }
            // The type attribute decides the value: s is an index into the shared strings, b a
            // boolean, str, e and inlineStr raw text, d ISO 8601 text; no type, or any other, is a
            // number. A cell with neither <v> nor <is> stays null.
            if (!haveInline) {
                if (type == QLatin1String("s")) {
                    bool ok = false;
                    const int index = raw.toInt(&ok);
                    if (!ok || index < 0 || index >= m_sharedStrings.size()) {
                        damaged(QStringLiteral("a cell of sheet \"%1\" names a missing shared string").arg(name));
                    }
                    value = m_sharedStrings.at(index);
                } else if (type == QLatin1String("b")) {
                    value = raw.trimmed() == QLatin1String("1") || raw.trimmed() == QLatin1String("true");
                } else if (type == QLatin1String("str") || type == QLatin1String("e") ||
                           type == QLatin1String("inlineStr")) {
                    value = raw;
                } else if (type == QLatin1String("d")) {
                    // Only the first 19 characters, date and time to the second, are passed on,
                    // which drops fractions of a second and a time zone.
                    value = dateFromSqliteText(raw.trimmed().left(19)); // ISO 8601 text
                } else if (!raw.isEmpty()) {
                    const QVariant number = numberValue(raw);
                    // A date style turns the serial number into a date with the workbook's day
                    // system; text in a numeric cell is kept as text whatever its style.
                    if (number.typeId() != QMetaType::QString && m_dateStyles.contains(style)) {
                        value = excelSerialDate(number.toDouble(), m_date1904);
                    } else if (number.typeId() != QMetaType::QString && m_timeStyles.contains(style)) {
                        // Only the fraction of the day counts: 0.75 gives 64800 seconds,
                        // "18:00:00", and 1.5 gives "12:00:00"; a fraction that rounds to 86400
                        // seconds wraps to "00:00:00".
                        const double fraction = number.toDouble() - std::floor(number.toDouble());
                        value = QTime::fromMSecsSinceStartOfDay(
                                    static_cast<int>(std::llround(fraction * 86400.0) % 86400 * 1000))
                                    .toString(QStringLiteral("HH:mm:ss"));
                    } else {
                        value = number;
                    }
                }
            }
            // Columns skipped in the file are filled with null values; a cell whose column is
            // already filled overwrites it.
            if (row->size() <= column) {
                row->resize(column + 1);
            }
            (*row)[column] = value;
        }
    }
    if (xml.hasError()) {
        // A reader error after the loop means the sheet's XML is malformed or cut short.
        damaged(QStringLiteral("sheet \"%1\": %2").arg(name, xml.errorString()));
    }
    return tableFromGrid(name, std::move(grid));
}
