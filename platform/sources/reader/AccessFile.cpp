#include "platform/sources/reader/AccessFile.h"

#include "platform/sources/SourceError.h"
#include "platform/sources/reader/TableWriter.h"
#include "platform/text/TextTable.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iconv.h>
#include <mdbtools.h>
#include <optional>
#include <vector>

namespace
{
// Memo fields longer than this are cut; mailing-list columns are far shorter. libmdb allocates a
// block of this size for every text value it reads, which AddressSanitizer maps and unmaps each time.
#if defined(__SANITIZE_ADDRESS__)
constexpr size_t BindSize = 64 * 1024;
#else
constexpr size_t BindSize = 1024 * 1024;
#endif

// Column kinds of later Access versions that libmdb 1.0 does not decode.
constexpr int ExtendedDateTimeType = 0x14;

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

bool hasProperty(const MdbColumn* column, const char* name)
{
    return column->props && column->props->hash && g_hash_table_lookup(column->props->hash, name);
}

// The kind of a column libmdb would read wrongly or not at all; empty when it reads it.
QString unreadableKind(const MdbColumn* column)
{
    if (hasProperty(column, "Expression")) {
        return Translate(QStringLiteral("calculado"));
    }
    switch (column->col_type) {
    case MDB_BOOL:
    case MDB_BYTE:
    case MDB_INT:
    case MDB_LONGINT:
    case MDB_MONEY:
    case MDB_FLOAT:
    case MDB_DOUBLE:
    case MDB_DATETIME:
    case MDB_BINARY:
    case MDB_TEXT:
    case MDB_OLE:
    case MDB_MEMO:
    case MDB_REPID:
    case MDB_NUMERIC:
        return {};
    case MDB_COMPLEX:
        return Translate(QStringLiteral("datos adjuntos o varios valores"));
    case ExtendedDateTimeType:
        return Translate(QStringLiteral("fecha y hora extendida"));
    default:
        return Translate(QStringLiteral("desconocido (tipo %1)")).arg(column->col_type);
    }
}

// Column kinds read from the row's bytes rather than from libmdb's text.
bool storedBinary(int type)
{
    return type == MDB_BYTE || type == MDB_INT || type == MDB_LONGINT || type == MDB_FLOAT || type == MDB_DOUBLE ||
           type == MDB_DATETIME || type == MDB_REPID;
}

// A Replication ID as Access shows it: {8-4-4-4-12} hexadecimal digits, the first three groups
// stored little-endian. libmdb's own text drops the fourth hyphen.
QString replicationId(const unsigned char* bytes)
{
    const auto hex = [&](int at, int count, bool reversed) {
        QString out;
        for (int i = 0; i < count; ++i) {
            out += QStringLiteral("%1").arg(bytes[at + (reversed ? count - 1 - i : i)], 2, 16, QLatin1Char('0'));
        }
        return out;
    };
    return QStringLiteral("{%1-%2-%3-%4-%5}")
        .arg(hex(0, 4, true), hex(4, 2, true), hex(6, 2, true), hex(8, 2, false), hex(10, 6, false))
        .toUpper();
}

// Access hides its own tables (MSys...) from every list of tables, whatever their flags say.
bool isSystemName(const QString& name)
{
    return name.startsWith(QLatin1String("MSys"), Qt::CaseInsensitive);
}

// A value as Jet stores it: little-endian, at any alignment.
template <typename T> T littleEndian(const unsigned char* bytes)
{
    T value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

// Jet stores a date as days since 1899-12-30; the fraction, taken as positive, is the time of day.
// libmdb's own formatting gets dates before 1900 and after 9000 wrong, so convert here.
bool oleDate(double value, QDate* date, QTime* time)
{
    if (!std::isfinite(value) || value < -657435.0 || value > 2958466.0) {
        return false;
    }
    double days = std::trunc(value);
    qint64 seconds = std::llround(std::fabs(value - days) * 86400.0);
    if (seconds >= 86400) {
        seconds -= 86400;
        days += value < 0 ? -1 : 1;
    }
    *date = QDate(1899, 12, 30).addDays(static_cast<qint64>(days));
    *time = QTime::fromMSecsSinceStartOfDay(static_cast<int>(seconds * 1000));
    return true;
}

struct DataPages
{
    bool consistent = true;
    qint64 rowSlots = 0; // rows the pages hold, deleted ones included
};

// The data pages of one table, each checked against itself: its row offsets lie inside the page
// and its free space is what they leave. A table count that is merely stale leaves every page
// consistent; a damaged page does not.
DataPages dataPagesOf(MdbHandle* mdb, unsigned long tablePage, qint64 pageCount)
{
    DataPages result;
    const int size = static_cast<int>(mdb->fmt->pg_size);
    const int countAt = mdb->fmt->row_count_offset;
    for (qint64 pg = 1; pg < pageCount; ++pg) {
        if (mdb_read_alt_pg(mdb, static_cast<unsigned long>(pg)) != size) {
            result.consistent = false;
            return result;
        }
        const unsigned char* p = mdb->alt_pg_buf;
        if (p[0] != 0x01 || p[1] != 0x01 || littleEndian<quint32>(p + 4) != tablePage) {
            continue;
        }
        const int rows = littleEndian<quint16>(p + countAt);
        const int offsetsEnd = countAt + 2 + 2 * rows;
        if (offsetsEnd > size) {
            result.consistent = false;
            return result;
        }
        int lowest = size;
        for (int i = 0; i < rows; ++i) {
            const int offset = littleEndian<quint16>(p + countAt + 2 + 2 * i) & 0x1fff;
            if (offset < offsetsEnd || offset > size) {
                result.consistent = false;
                return result;
            }
            lowest = std::min(lowest, offset);
        }
        if (littleEndian<quint16>(p + 2) != lowest - offsetsEnd) {
            result.consistent = false;
            return result;
        }
        result.rowSlots += rows;
    }
    return result;
}

// A single-precision number as it was stored: the shortest decimal that gives back the same float
// (0.15, where the widened double would show 0.15000001).
double storedSingle(float value)
{
    char text[64];
    const auto result = std::to_chars(text, text + sizeof text, value);
    double widened = value;
    std::from_chars(text, result.ptr, widened);
    return widened;
}

QByteArray readHeader(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.read(0x80 + 0x18);
}

bool isAccessFile(const QByteArray& head)
{
    return head.size() >= 32 && (head.mid(4, 15) == "Standard Jet DB" || head.mid(4, 15) == "Standard ACE DB");
}

// The Jet 3 header keeps its code page and sort order under a fixed RC4 key.
QByteArray decodedJet3Header(const QByteArray& head)
{
    unsigned char s[256];
    for (int i = 0; i < 256; ++i) {
        s[i] = static_cast<unsigned char>(i);
    }
    const unsigned char key[4] = {0xc7, 0xda, 0x39, 0x6b};
    for (int i = 0, j = 0; i < 256; ++i) {
        j = (j + s[i] + key[i % 4]) & 0xff;
        std::swap(s[i], s[j]);
    }
    QByteArray out = head;
    for (int n = 0x18, i = 0, j = 0; n < out.size(); ++n) {
        i = (i + 1) & 0xff;
        j = (j + s[i]) & 0xff;
        std::swap(s[i], s[j]);
        out[n] = static_cast<char>(out[n] ^ s[(s[i] + s[j]) & 0xff]);
    }
    return out;
}

// The ANSI code page that goes with a Windows sort order (language id).
int codePageOfLanguage(int languageId)
{
    switch (languageId & 0x3ff) {
    case 0x04: // Chinese: traditional for Taiwan, Hong Kong and Macao, simplified elsewhere
        return (languageId == 0x0404 || languageId == 0x0c04 || languageId == 0x1404) ? 950 : 936;
    case 0x11:
        return 932;
    case 0x12:
        return 949;
    case 0x1e:
        return 874;
    case 0x19:
    case 0x22:
    case 0x23:
    case 0x02:
    case 0x2f: // Cyrillic
        return 1251;
    case 0x05:
    case 0x0e:
    case 0x15:
    case 0x18:
    case 0x1a:
    case 0x1b:
    case 0x24:
    case 0x1c:
        return 1250;
    case 0x08:
        return 1253;
    case 0x1f:
        return 1254;
    case 0x0d:
        return 1255;
    case 0x01:
    case 0x20:
    case 0x29:
        return 1256;
    case 0x25:
    case 0x26:
    case 0x27:
        return 1257;
    case 0x2a:
        return 1258;
    default:
        return 1252;
    }
}

// libmdb decodes Jet 3 text with the header's code page, or Windows-1252 when the header has none;
// files written on Windows versions that leave it empty name their language in the sort order.
void chooseJet3Charset(const QByteArray& head)
{
    if (head.size() < 0x3e || head.at(0x14) != 0) {
        return; // Jet 4 and later store text as UTF-16
    }
    const QByteArray plain = decodedJet3Header(head);
    const auto word = [&](int at) {
        return static_cast<int>(static_cast<unsigned char>(plain.at(at)) | static_cast<unsigned char>(plain.at(at + 1))
                                                                               << 8);
    };
    const int codePage = word(0x3c);
    if (codePage != 0) {
        return;
    }
    const int language = codePageOfLanguage(word(0x3a));
    qputenv("MDB_JET3_CHARSET", language == 932 ? QByteArray("SHIFT-JIS") : "CP" + QByteArray::number(language));
}

QString objectName(const MdbCatalogEntry* entry)
{
    return QString::fromUtf8(entry->object_name);
}
} // namespace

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
        throw SourceError(Translate(QStringLiteral("No se encuentra el archivo: %1")).arg(path));
    }
    // libmdb trusts the header; look at it first so that another kind of file is refused cleanly.
    const QByteArray head = readHeader(path);
    if (!isAccessFile(head)) {
        throw SourceError(Translate(QStringLiteral("No es una base de datos de Access: %1")).arg(path));
    }
    chooseJet3Charset(head);
    m_handle = std::make_unique<Handle>();
    m_handle->mdb = mdb_open(QFile::encodeName(path).constData(), MDB_NOFLAGS);
    if (!m_handle->mdb) {
        throw SourceError(Translate(QStringLiteral("No se puede abrir la base de datos de Access %1.")).arg(path));
    }
    // libmdb stops quietly at a missing page; a cut-off file would give a list with rows missing.
    const qint64 pageSize = m_handle->mdb->fmt->pg_size;
    if (pageSize <= 0 || QFileInfo(path).size() % pageSize != 0) {
        throw SourceError(Translate(QStringLiteral("El archivo %1 está dañado: está incompleto.")).arg(path));
    }
    if (!IS_JET3(m_handle->mdb)) {
        // libmdb reads Jet 4 text as UCS-2, which knows no surrogate pairs: every character
        // outside the basic plane (an emoji) would become "??".
        const iconv_t utf16 = iconv_open("UTF-8", "UTF-16LE");
        if (utf16 != reinterpret_cast<iconv_t>(-1)) {
            iconv_close(m_handle->mdb->iconv_in);
            m_handle->mdb->iconv_in = utf16;
        }
    }
    mdb_set_bind_size(m_handle->mdb, BindSize);
    mdb_set_boolean_fmt_numbers(m_handle->mdb);
    if (!mdb_read_catalog(m_handle->mdb, MDB_TABLE)) {
        throw SourceError(Translate(QStringLiteral("No se pueden leer las tablas de %1.")).arg(path));
    }
}

AccessFile::~AccessFile() = default;

QStringList AccessFile::tableNames() const
{
    QStringList names;
    MdbHandle* mdb = m_handle->mdb;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && mdb_is_user_table(entry) && !isSystemName(objectName(entry))) {
            names.append(objectName(entry));
        }
    }
    if (names.isEmpty()) {
        // Only now the whole catalog, which costs more to read, to say what the file holds.
        int linked = 0;
        int queries = 0;
        if (mdb_read_catalog(mdb, MDB_ANY)) {
            for (unsigned i = 0; i < mdb->num_catalog; ++i) {
                const int type = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i))->object_type;
                linked += type == MDB_LINKED_TABLE;
                queries += type == MDB_QUERY;
            }
        }
        QStringList holds;
        if (linked) {
            holds.append(
                Translate(QStringLiteral("tablas vinculadas, cuyas filas están en otros archivos: %1")).arg(linked));
        }
        if (queries) {
            holds.append(Translate(QStringLiteral("consultas: %1")).arg(queries));
        }
        throw SourceError(
            holds.isEmpty()
                ? Translate(QStringLiteral("La base de datos de Access %1 no contiene tablas.")).arg(m_path)
                : Translate(QStringLiteral("La base de datos de Access %1 no contiene tablas propias, solo %2."))
                      .arg(m_path, holds.join(QStringLiteral("; "))));
    }
    std::sort(names.begin(), names.end(), [](const QString& a, const QString& b) {
        const int c = a.compare(b, Qt::CaseInsensitive);
        return c != 0 ? c < 0 : a < b;
    });
    return names;
}

void AccessFile::copyTable(const QString& name, OutputDatabase& output) const
{
    MdbHandle* mdb = m_handle->mdb;
    MdbCatalogEntry* found = nullptr;
    for (unsigned i = 0; i < mdb->num_catalog; ++i) {
        auto* entry = static_cast<MdbCatalogEntry*>(g_ptr_array_index(mdb->catalog, i));
        if (entry->object_type == MDB_TABLE && objectName(entry).compare(name, Qt::CaseInsensitive) == 0) {
            found = entry;
            break;
        }
    }
    if (!found) {
        throw SourceError(Translate(QStringLiteral("No existe la tabla \"%1\" en %2.")).arg(name, m_path));
    }
    std::unique_ptr<MdbTableDef, void (*)(MdbTableDef*)> table(mdb_read_table(found), mdb_free_tabledef);
    if (!table || !mdb_read_columns(table.get())) {
        throw SourceError(Translate(QStringLiteral("No se puede leer la tabla \"%1\" de %2.")).arg(name, m_path));
    }
    const QString tableName = objectName(found);
    const unsigned count = table->num_cols;
    std::vector<std::unique_ptr<char[]>> buffers(count); // libmdb fills them: no need to clear them first
    std::vector<int> lengths(count, 0);
    std::vector<bool> wanted(count, false);
    std::vector<MdbColumn*> columns(count);
    QList<SourceColumn> definitions;
    for (unsigned c = 0; c < count; ++c) {
        columns[c] = static_cast<MdbColumn*>(g_ptr_array_index(table->columns, c));
        SourceColumn column{QString::fromUtf8(columns[c]->name), kindOf(columns[c]->col_type), {}};
        column.unreadable = unreadableKind(columns[c]);
        if (column.unreadable.isEmpty()) {
            // Numbers and dates are read from the row as stored; bound without a buffer, libmdb
            // only says where they are instead of formatting them as text.
            wanted[c] = true;
            if (!storedBinary(columns[c]->col_type)) {
                buffers[c].reset(new char[BindSize]);
            }
            mdb_bind_column(table.get(), static_cast<int>(c + 1), buffers[c].get(), &lengths[c]);
        }
        definitions.append(column);
    }
    TableWriter writer(output, tableName, definitions);
    const qint64 declared = table->num_rows;
    const qint64 pageCount = QFileInfo(m_path).size() / mdb->fmt->pg_size;
    // The pages are looked at only when the rows and the count disagree: the count may be stale.
    std::optional<DataPages> pages;
    const auto checkPages = [&] {
        if (!pages) {
            pages = dataPagesOf(mdb, found->table_pg, pageCount);
        }
        if (!pages->consistent) {
            throw SourceError(Translate(QStringLiteral("El archivo %1 está dañado: las páginas de la tabla \"%2\" no "
                                                       "concuerdan entre sí."))
                                  .arg(m_path, tableName));
        }
    };
    mdb_rewind_table(table.get());
    while (mdb_fetch_row(table.get())) {
        if (writer.rowCount() >= declared) {
            checkPages();
            if (writer.rowCount() >= pages->rowSlots) {
                throw SourceError(Translate(QStringLiteral("El archivo %1 está dañado: la tabla \"%2\" da más filas de "
                                                           "las que caben en sus páginas."))
                                      .arg(m_path, tableName));
            }
        }
        for (unsigned c = 0; c < count; ++c) {
            const MdbColumn* col = columns[c];
            const int column = static_cast<int>(c);
            if (!wanted[c]) {
                continue;
            }
            const char* text = buffers[c].get();
            const int length = lengths[c];
            const unsigned char* value = mdb->pg_buf + col->cur_value_start;
            const int size = col->cur_value_len;
            switch (col->col_type) {
            case MDB_BOOL:
                writer.setBoolean(column, text[0] == '1');
                break;
            case MDB_DATETIME: {
                QDate date;
                QTime time;
                if (size == 8 && oleDate(littleEndian<double>(value), &date, &time)) {
                    writer.setDateTime(column, date, time);
                }
                break;
            }
            case MDB_BYTE:
                if (size == 1) {
                    writer.setInteger(column, value[0]);
                }
                break;
            case MDB_INT:
                if (size == 2) {
                    writer.setInteger(column, littleEndian<qint16>(value));
                }
                break;
            case MDB_LONGINT:
                if (size == 4) {
                    writer.setInteger(column, littleEndian<qint32>(value));
                }
                break;
            case MDB_FLOAT:
                if (size == 4) {
                    writer.setReal(column, storedSingle(littleEndian<float>(value)));
                }
                break;
            case MDB_DOUBLE:
                if (size == 8) {
                    writer.setReal(column, littleEndian<double>(value));
                }
                break;
            case MDB_MONEY:
            case MDB_NUMERIC:
                if (length) {
                    writer.setReal(column, QByteArray(text, length).toDouble());
                }
                break;
            case MDB_REPID:
                if (size == 16) {
                    writer.setText(column, replicationId(value));
                }
                break;
            case MDB_TEXT:
            case MDB_MEMO:
                if (length) {
                    writer.setUtf8(column, text, length);
                }
                break;
            default: // OLE objects and binary fields carry nothing a message can use
                break;
            }
        }
        writer.endRow();
    }
    // libmdb ends a table quietly at a page it cannot follow: fewer rows than declared is damage,
    // unless the pages hold just those rows and the count is stale.
    if (writer.rowCount() != declared) {
        try {
            checkPages();
        } catch (const SourceError&) {
            throw SourceError(
                Translate(
                    QStringLiteral("El archivo %1 está dañado: la tabla \"%2\" da %3 de las %4 filas que declara."))
                    .arg(m_path, tableName, QString::number(writer.rowCount()), QString::number(declared)));
        }
    }
    writer.finish();
}
