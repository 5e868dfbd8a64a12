#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>
#include <shared_mutex>

// The translation table (table Idioma of idioma.sqlite), held in memory for the whole run.
// Loaded and switched in the main thread; read from any thread (sending and bounce threads,
// list openings) while the language may change.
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
    QString cultureName() const;
    void setCultureName(const QString& name);

    // Exact, case-sensitive match on Native. Not found: the text itself. Found: the value of the
    // current language's column (empty when the cell is empty). A table without that column
    // throws DbError ("field not found") for texts that have a row.
    QString translate(const QString& text) const;
    bool hasRow(const QString& native) const;
    QStringList columns() const;

private:
    void install(const QStringList& columns, const QList<QStringList>& rows);

    mutable std::shared_mutex m_lock;
    bool m_loaded = false;
    QString m_culture;
    QStringList m_columns;
    QHash<QString, int> m_columnIndex;
    QHash<QString, int> m_rowOfNative;
    QList<QStringList> m_rows;
};

// The program-wide lookup every window uses for its Spanish texts.
QString Translate(const QString& text);
