#pragma once

#include "platform/sources/SourceTable.h"

#include <QStringList>
#include <memory>

// An Access file (.mdb Jet 3 and Jet 4, .accdb) read through libmdb, never written.
// One instance per thread; the handle is not shared.
class AccessFile
{
public:
    // Throws SourceError when the file is missing or is not an Access database.
    explicit AccessFile(const QString& path);
    ~AccessFile();
    AccessFile(const AccessFile&) = delete;
    AccessFile& operator=(const AccessFile&) = delete;

    // User tables, in catalog order (system tables left out).
    QStringList tableNames() const;
    // Every row of a table; names compare without regard to case. Throws SourceError.
    SourceTable readTable(const QString& name) const;

private:
    struct Handle; // the libmdb handle (an unnamed struct there, so it cannot be declared here)
    std::unique_ptr<Handle> m_handle;
    QString m_path;
};
