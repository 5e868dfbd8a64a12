#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// An ADO / OLE DB / ODBC style "key=value;key=value" string. Keys are case-insensitive and keep
// their original order; values may be quoted with " or ' (a doubled quote stands for one) or
// wrapped in ODBC braces {...} (a doubled } stands for one). Empty parts are skipped.
class ConnectionString
{
public:
    static ConnectionString parse(const QString& text);

    QString value(const QString& key) const;
    bool contains(const QString& key) const;
    // Replaces the value of an existing key in place, or appends the key.
    void setValue(const QString& key, const QString& value);
    QStringList keys() const;
    bool isEmpty() const
    {
        return m_entries.isEmpty();
    }
    // The parts joined again as "key=value;", each value quoted the way it was read (or as needed).
    QString toString() const;

private:
    enum class Quote
    {
        None,
        Double,
        Single,
        Brace
    };
    struct Entry
    {
        QString key;
        QString value;
        Quote quote = Quote::None;
    };
    QList<Entry> m_entries;

    int indexOf(const QString& key) const;
    static QString quoted(const Entry& entry);
};
