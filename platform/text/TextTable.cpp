#include "platform/text/TextTable.h"

#include "platform/db/DbError.h"
#include "platform/db/ReadOnlyFile.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <mutex>

TextTable& TextTable::instance()
{
    static TextTable table;
    return table;
}

QString TextTable::defaultPath()
{
    return QDir(QCoreApplication::applicationDirPath()).filePath(QStringLiteral("idioma.sqlite"));
}

void TextTable::load(const QString& idiomaPath)
{
    if (!QFileInfo::exists(idiomaPath)) {
        throw DbError(QStringLiteral("No se encuentra el archivo de idiomas %1").arg(QDir::toNativeSeparators(idiomaPath)));
    }
    RecordSet table = readSqliteFile(idiomaPath, QStringLiteral("SELECT * FROM Idioma"));
    const int nativeColumn = table.fieldIndex(QStringLiteral("Native"));
    if (nativeColumn < 0) {
        throw DbError(QStringLiteral("%1: field not found: Native").arg(QDir::toNativeSeparators(idiomaPath)));
    }
    QStringList columns;
    QHash<QString, int> columnIndex;
    for (const FieldDef& f : table.fields()) {
        columnIndex.insert(f.name, static_cast<int>(columns.size()));
        columns << f.name;
    }
    QList<QStringList> rows;
    rows.reserve(table.recordCount());
    for (int r = 1; r <= table.recordCount(); ++r) {
        QStringList row;
        row.reserve(columns.size());
        for (const QVariant& v : table.row(r)) {
            row << v.toString();
        }
        rows << row;
    }
    // The first row of a Native text wins, as a search from the top finds it.
    QHash<QString, int> rowOfNative;
    for (int r = static_cast<int>(rows.size()) - 1; r >= 0; --r) {
        rowOfNative.insert(rows.at(r).at(nativeColumn), r);
    }
    std::unique_lock lock(m_lock);
    m_columns = columns;
    m_columnIndex = columnIndex;
    m_rows = rows;
    m_rowOfNative = rowOfNative;
    m_loaded = true;
}

QString TextTable::cultureName() const
{
    std::shared_lock lock(m_lock);
    return m_culture;
}

void TextTable::setCultureName(const QString& name)
{
    std::unique_lock lock(m_lock);
    m_culture = name;
}

bool TextTable::hasRow(const QString& native) const
{
    std::shared_lock lock(m_lock);
    return m_rowOfNative.contains(native);
}

QStringList TextTable::columns() const
{
    std::shared_lock lock(m_lock);
    return m_columns;
}

QString TextTable::translate(const QString& text) const
{
    std::shared_lock lock(m_lock);
    const auto row = m_rowOfNative.constFind(text);
    if (row == m_rowOfNative.constEnd()) {
        return text;
    }
    const QString column = m_culture.isEmpty() ? QStringLiteral("Español") : m_culture;
    const auto col = m_columnIndex.constFind(column);
    if (col == m_columnIndex.constEnd()) {
        throw DbError(QStringLiteral("field not found: %1").arg(column));
    }
    return m_rows.at(*row).at(*col);
}

QString Translate(const QString& text)
{
    return TextTable::instance().translate(text);
}
