#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

// The translation table (table Idioma of idioma.sqlite), held in memory for the whole run.
// Main thread only, like every window that shows its texts.
class TextTable
{
public:
    static TextTable& instance();

    // Reads the whole table; throws DbError when the file cannot be opened or read.
    void load(const QString& idiomaPath);
    // Program folder + "idioma.sqlite".
    static QString defaultPath();
    bool isLoaded() const
    {
        return m_loaded;
    }

    // The language column Translate reads; empty means "Español".
    const QString& cultureName() const
    {
        return m_culture;
    }
    void setCultureName(const QString& name)
    {
        m_culture = name;
    }

    // Exact, case-sensitive match on Native. Not found: the text itself. Found: the value of the
    // current language's column (empty when the cell is empty). A table without that column
    // throws DbError ("field not found") for texts that have a row.
    QString translate(const QString& text) const;
    bool hasRow(const QString& native) const
    {
        return m_rowOfNative.contains(native);
    }
    const QStringList& columns() const
    {
        return m_columns;
    }

private:
    bool m_loaded = false;
    QString m_culture;
    QStringList m_columns;
    QHash<QString, int> m_columnIndex;
    QHash<QString, int> m_rowOfNative;
    QList<QStringList> m_rows;
};

// The program-wide lookup every window uses for its Spanish texts.
QString Translate(const QString& text);
