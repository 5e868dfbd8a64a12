#pragma once

#include <QList>
#include <QString>

// An ini file held in memory. It has no file name of its own: reading never ties it to a
// file, and nothing is written back unless saveUtf8 is called.
// Section and key names compare without regard to case, as Windows ini files do.
class IniFile
{
public:
    // Reads lines from a file; the encoding comes from a byte-order mark (UTF-8, UTF-16),
    // else UTF-8, else Latin-1. Returns false when the file cannot be read.
    bool load(const QString& path, QString* error = nullptr);
    void setLines(const QString& text);

    QString readString(const QString& section, const QString& key, const QString& defaultValue = {}) const;
    void writeString(const QString& section, const QString& key, const QString& value);

    QString text() const;
    // Writes the whole content as UTF-8 with a byte-order mark, atomically.
    bool saveUtf8(const QString& path, QString* error = nullptr) const;

private:
    struct Entry
    {
        QString key;
        QString value;
    };
    struct Section
    {
        QString name;
        QList<Entry> entries;
    };
    QList<Section> m_sections;

    Section* findSection(const QString& name);
    const Section* findSection(const QString& name) const;
};
