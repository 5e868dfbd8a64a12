/*
 * Opens an Access file for reading through libmdb and turns its tables into SourceTable values.
 * The constructor checks the file before and after handing it to libmdb, then loads the table
 * catalog once. Both tableNames and readTable walk that loaded catalog. readTable binds one text
 * buffer per column, fetches rows in table order, and converts each value by the column's libmdb
 * type. The Handle owns the libmdb handle, so every path out of the constructor or destructor
 * closes it.
 */
#include "platform/sources/AccessFile.h"

#include "platform/sources/SourceError.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <cmath>
#include <mdbtools.h>
#include <vector>

namespace
{
// Memo fields longer than this are cut; mailing-list columns are far shorter.
constexpr size_t BindSize = 1024 * 1024;

// Maps a libmdb column type to the kind reported in SourceTable.columns; any type not listed here,
// such as memo, OLE or binary, is reported as Text.
ColumnKind kindOf(int type)
{
    switch (type) {
    case MDB_BOOL:
        return ColumnKind::Boolean;
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
        return ColumnKind::Integer;
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_NUMERIC:
        return ColumnKind::Real;
    case MDB_DATETIME:
        return ColumnKind::DateTime;
    default:
        return ColumnKind::Text;
    }
}

// Jet stores a date as days since 1899-12-30; the fraction, taken as positive, is the time of day.
// libmdb's own formatting gets dates before 1900 and after 9000 wrong, so convert here.
QVariant oleDate(double value)
{
    // Non-finite or out-of-range serial numbers yield a null QVariant rather than a date.
    if (!std::isfinite(value) || value < -657435.0 || value > 2958466.0) {
        return {};
    }
    // Worked example: -1.25 gives days = -1 and seconds = round(0.25 * 86400) = 21600, which is
    // 1899-12-29 06:00 UTC; 1.5 gives 1899-12-31 12:00.
    double days = std::trunc(value);
    qint64 seconds = std::llround(std::fabs(value - days) * 86400.0);
    // Rounding can reach a full day, for example 2.999999999. The time then wraps to zero and the
    // day moves one step away from zero, here to day 3.
    if (seconds >= 86400) {
        seconds -= 86400;
        days += value < 0 ? -1 : 1;
    }
    const QDate date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    // A value with no time of day comes back as a plain QDate, not a QDateTime.
    if (seconds == 0) {
        return date;
    }
    return QDateTime(date, QTime::fromMSecsSinceStartOfDay(static_cast<int>(seconds * 1000)), Qt::UTC);
}

// Reads 32 bytes and checks the 15-byte signature at offset 4 against both the Jet and the ACE
// form. A file shorter than 32 bytes, or one that cannot be opened, is refused.
bool isAccessFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return false;
    }
    const QByteArray head = f.read(32);
    return head.size() == 32 && (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB");
}
} // namespace

// Owns the libmdb handle. The destructor closes it only when mdb_open succeeded, so a Handle left
// with a null pointer after a failed open is still destroyed without harm.
struct AccessFile::Handle
{
    MdbHandle* mdb = nullptr;
    ~Handle()
    {
        if (mdb) {
            mdb_close(mdb);
        }
    }
};

AccessFile::AccessFile(const QString& path)
    : m_path(path)
{
    if (!QFileInfo(path).isFile()) {
        throw SourceError(QStringLiteral("file not found: %1").arg(path));
    }
    // libmdb trusts the header; look at it first so that another kind of file is refused cleanly.
    if (!isAccessFile(path)) {
        throw SourceError(QStringLiteral("not an Access database: %1").arg(path));
    }
    // m_handle is a fully built member from here on. If any later check throws, its destructor
    // closes the libmdb handle.
    m_handle = std::make_unique<Handle>();
    m_handle->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!m_handle->mdb) {
        throw SourceError(QStringLiteral("cannot open the Access database %1").arg(path));
    }
    // libmdb stops quietly at a missing page; a cut-off file would give a list with rows missing.
    const qint64 pageSize = m_handle->mdb->fmt->pg_size;
    // A file whose size is not a whole number of pages is refused. For example, 4096-byte pages
    // and a 10000-byte file give a remainder, so the file is treated as cut off.
    if (pageSize <= 0 || QFileInfo(path).size() % pageSize != 0) {
        throw SourceError(QStringLiteral("damaged Access database (the file is cut off): %1").arg(path));
    }
    // The bind size is the length of each column buffer that readTable allocates.
    mdb_set_bind_size(m_handle->mdb, BindSize);
    // readTable reads a boolean as true only when its bound text starts with '1', so it depends on
    // this numeric format.
    mdb_set_boolean_fmt_numbers(m_handle->mdb);
    if (!mdb_read_catalog(m_handle->mdb, MDB_TABLE)) {
        throw SourceError(QStringLiteral("cannot read the tables of %1").arg(path));
    }
}

AccessFile::~AccessFile() = default;

// Keeps catalog entries that are tables and that libmdb counts as user tables.
QStringList AccessFile::tableNames() const
{
    QStringList names;
    MdbHandle* mdb = m_handle->mdb;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry)) {
            names.append(QString::fromUtf8(entry->object_name));
        }
    }
    return names;
}

SourceTable AccessFile::readTable(const QString& name) const
{
    MdbHandle* mdb = m_handle->mdb;
    MdbCatalogEntry* found = nullptr;
    // Takes the first table whose name matches without regard to case. Unlike tableNames, this
    // search does not leave out system tables.
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE &&
            QString::fromUtf8(entry->object_name).compare(name, Qt::CaseInsensitive) == 0) {
            found = entry;
            break;
        }
    }
    if (!found) {
        throw SourceError(QStringLiteral("no table \"%1\" in %2").arg(name, m_path));
    }
    // The table definition is freed by mdb_free_tabledef on every way out, including the throws
    // below.
    std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> table(mdb_read_table(found), mdb_free_tabledef);
    if (!table || !mdb_read_columns(table.get())) {
        throw SourceError(QStringLiteral("cannot read table \"%1\" of %2").arg(name, m_path));
    }
    SourceTable result;
    result.name = QString::fromUtf8(found->object_name);
    const unsigned count = table->num_cols;
    // One BindSize buffer is allocated per column for the whole read. A 20-column table therefore
    // holds 20 MiB of buffers.
    std::vector<std::vector<char>> buffers(count, std::vector<char>(BindSize));
    std::vector<int> lengths(count, 0);
    std::vector<MdbColumn*> columns(count);
    for (unsigned c = 0; c < count; ++c) {
        columns[c] = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
        result.columns.append({QString::fromUtf8(columns[c]->name), kindOf(columns[c]->col_type)});
        // libmdb numbers bound columns from 1, so column c is bound as c + 1.
        mdb_bind_column(table.get(), static_cast<int>(c + 1), buffers[c].data(), &lengths[c]);
    }
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        QVariantList row;
        row.reserve(count);
        for (unsigned c = 0; c < count; ++c) {
            const MdbColumn* col = columns[c];
            const char* text = buffers[c].data();
            const int length = lengths[c];
            switch (col->col_type) {
            case MDB_BOOL:
                row.append(text[0] == '1');
                break;
            case MDB_DATETIME:
                // Dates are decoded from the raw 8-byte double in the current page buffer instead
                // of the bound text. Any other stored length gives null.
                row.append(col->cur_value_len == 8 ? oleDate(mdb_get_double(mdb->pg_buf, col->cur_value_start))
                                                   : QVariant());
                break;
            case MDB_BYTE:
            case MDB_INT:
            case MDB_LONGINT:
                // A zero bound length means the field is empty, and it becomes a null QVariant.
                // The same rule applies to the real and text cases below.
                row.append(length ? QVariant(QByteArray(text, length).toLongLong()) : QVariant());
                break;
            case MDB_MONEY:
            case MDB_FLOAT:
            case MDB_DOUBLE:
            case MDB_NUMERIC:
                row.append(length ? QVariant(QByteArray(text, length).toDouble()) : QVariant());
                break;
            case MDB_TEXT:
            case MDB_MEMO:
            case MDB_REPID:
                row.append(length ? QVariant(QString::fromUtf8(text, length)) : QVariant());
                break;
            default: // OLE objects, binary and attachment fields carry nothing a message can use
                row.append(QVariant());
                break;
            }
        }
        result.rows.append(std::move(row));
    }
    return result;
}
