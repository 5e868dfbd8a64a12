/*
 * A wrapper over one prepared SQLite statement, together with the conversions between Qt values
 * and SQLite's storage classes. The constructor prepares exactly one statement. bind gives it its
 * parameters, step moves through it row by row and run drives it to the end, while reset makes it
 * ready to be used again; readAll drains it into a RecordSet. Column types come from the declared
 * type text through typeForDeclaration, and value converts each stored cell to that type, keeping
 * the stored class when the cell does not fit it. Date-times are stored as local-time text:
 * sqlDateTimeText writes them and parseSqlDateTime reads them back.
 */
#include "platform/db/SqliteStatement.h"

#include "platform/db/DbError.h"

#include <QDateTime>
#include <QTimeZone>
#include <limits>
#include <sqlite3.h>

namespace
{
QString errorText(sqlite3* db)
{
    return QString::fromUtf8(sqlite3_errmsg(db));
}

// Substring checks whose order settles overlaps. DATE or TIME is checked first, so DATETIME and
// TIMESTAMP become date-times. BOOL, BIT and YESNO come before INT, so BOOLEAN is not read as an
// integer. INT then takes INTEGER and BIGINT, and a declaration that matches nothing is a string.
// An empty declaration, as an expression column has, gives UnknownType.
QMetaType::Type typeForDeclaration(const QString& decl)
{
    const QString d = decl.toUpper();
    if (d.isEmpty()) {
        return QMetaType::UnknownType;
    }
    if (d.contains(QLatin1String("DATE")) || d.contains(QLatin1String("TIME"))) {
        return QMetaType::QDateTime;
    }
    if (d.startsWith(QLatin1String("BOOL")) || d == QLatin1String("BIT") || d.startsWith(QLatin1String("YESNO"))) {
        return QMetaType::Bool;
    }
    if (d.contains(QLatin1String("INT"))) {
        return QMetaType::Int;
    }
    if (d.contains(QLatin1String("CHAR")) || d.contains(QLatin1String("CLOB")) || d.contains(QLatin1String("TEXT")) ||
        d.contains(QLatin1String("MEMO"))) {
        return QMetaType::QString;
    }
    if (d.contains(QLatin1String("BLOB")) || d.contains(QLatin1String("BINARY"))) {
        return QMetaType::QByteArray;
    }
    if (d.contains(QLatin1String("REAL")) || d.contains(QLatin1String("FLOA")) || d.contains(QLatin1String("DOUB")) ||
        d.contains(QLatin1String("NUM")) || d.contains(QLatin1String("DEC")) || d.contains(QLatin1String("CURR"))) {
        return QMetaType::Double;
    }
    return QMetaType::QString;
}

// The first number inside the parentheses: VARCHAR(50) gives 50 and DECIMAL(10,2) gives 10; with
// no parentheses or no number the result is 0.
int declaredSize(const QString& decl)
{
    const qsizetype open = decl.indexOf(u'(');
    const qsizetype close = decl.indexOf(u')', open + 1);
    if (open < 0 || close < 0) {
        return 0;
    }
    return decl.mid(open + 1, close - open - 1).section(u',', 0, 0).trimmed().toInt();
}

// Used for expression columns, whose class is only known from a stored value; NULL and TEXT both
// become strings.
QMetaType::Type storageType(int sqliteType)
{
    switch (sqliteType) {
    case SQLITE_INTEGER:
        return QMetaType::LongLong;
    case SQLITE_FLOAT:
        return QMetaType::Double;
    case SQLITE_BLOB:
        return QMetaType::QByteArray;
    default:
        return QMetaType::QString;
    }
}

// Reads exactly n decimal digits; any other character gives -1, which makes the QDate or QTime
// built from it invalid and so rejects the text.
int digits(const QChar* p, int n)
{
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const char16_t c = p[i].unicode();
        if (c < u'0' || c > u'9') {
            return -1;
        }
        v = v * 10 + (c - u'0');
    }
    return v;
}
} // namespace

QString sqlDateTimeText(const QDateTime& value)
{
    // Always local time, to the second: milliseconds and the time zone are dropped.
    return value.toLocalTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QDateTime parseSqlDateTime(const QString& text)
{
    // Hand-written: this runs for every DATETIME cell read, and QDateTime::fromString is slow.
    const QChar* p = text.constData();
    const qsizetype n = text.size();
    // Shapes accepted, by length: yyyy-MM-dd alone (10, taken as midnight), then a space or T
    // followed by HH:mm (16), then :ss (19), then a dot with at least one fraction digit (21 or
    // more).
    if (n < 10 || p[4] != u'-' || p[7] != u'-') {
        return {};
    }
    const QDate date(digits(p, 4), digits(p + 5, 2), digits(p + 8, 2));
    if (!date.isValid()) {
        return {};
    }
    if (n == 10) {
        return QDateTime(date, QTime(0, 0));
    }
    if (n < 16 || (p[10] != u' ' && p[10] != u'T') || p[13] != u':') {
        return {};
    }
    int second = 0;
    int ms = 0;
    if (n >= 19) {
        if (p[16] != u':') {
            return {};
        }
        second = digits(p + 17, 2);
        if (n > 19) {
            if (p[19] != u'.' || n < 21) {
                return {};
            }
            // Only the first three fraction digits count, scaled to milliseconds: .5 gives 500,
            // .25 gives 250, and .1234 gives 123.
            const int fracDigits = static_cast<int>(std::min<qsizetype>(n - 20, 3));
            ms = digits(p + 20, fracDigits);
            for (int i = fracDigits; i < 3; ++i) {
                ms *= 10;
            }
            // Digits past the third must still be digits, but they do not change the value.
            if (n - 20 > 3 && digits(p + 23, static_cast<int>(n - 23)) < 0) {
                return {};
            }
        }
    } else if (n != 16) {
        return {};
    }
    // Hour and minute are read only now, after the length and separator checks have passed.
    const QTime time(digits(p + 11, 2), digits(p + 14, 2), second, ms);
    if (!time.isValid()) {
        return {};
    }
    // Built as local time, matching how sqlDateTimeText writes.
    return QDateTime(date, time);
}

SqliteStatement::SqliteStatement(sqlite3* db, const QString& sql)
    : m_db(db)
    , m_sql(sql)
{
    if (!db) {
        throw DbError(QStringLiteral("the connection is not open"));
    }
    const QByteArray utf8 = sql.toUtf8();
    const char* tail = nullptr;
    // The byte length is passed, so no terminator scan is needed; tail is left just past the first
    // statement.
    const int rc = sqlite3_prepare_v2(db, utf8.constData(), static_cast<int>(utf8.size()), &m_stmt, &tail);
    if (rc != SQLITE_OK) {
        // The message is read before finalizing.
        const QString message = errorText(db);
        sqlite3_finalize(m_stmt);
        throw DbError(message);
    }
    // SQL made only of blanks or comments prepares successfully but yields no statement.
    if (!m_stmt) {
        throw DbError(QStringLiteral("empty SQL statement"));
    }
    // Whatever follows the statement must be blanks or comments: one statement at a time.
    if (tail && *tail) {
        sqlite3_stmt* next = nullptr;
        // The rest is prepared as a probe: a second statement, or a rest that fails to prepare,
        // rejects the whole text, and the probe is finalized either way.
        const int rc2 = sqlite3_prepare_v2(db, tail, -1, &next, nullptr);
        const bool more = rc2 != SQLITE_OK || next != nullptr;
        sqlite3_finalize(next);
        if (more) {
            sqlite3_finalize(m_stmt);
            throw DbError(QStringLiteral("only one SQL statement can be run at a time"));
        }
    }
}

SqliteStatement::~SqliteStatement()
{
    sqlite3_finalize(m_stmt);
}

void SqliteStatement::fail(int rc) const
{
    Q_UNUSED(rc);
    // rc is ignored and the connection's latest message is reported, so this must be called right
    // after the call that failed.
    throw DbError(errorText(m_db));
}

void SqliteStatement::bind(const QVariantList& params)
{
    // The count the SQL declares must match exactly; positions are 1-based, hence i + 1.
    const int expected = sqlite3_bind_parameter_count(m_stmt);
    if (expected != params.size()) {
        throw DbError(QStringLiteral("parameter count mismatch: the statement has %1, %2 given")
                          .arg(expected)
                          .arg(params.size()));
    }
    for (int i = 0; i < params.size(); ++i) {
        const QVariant& v = params.at(i);
        const int pos = i + 1;
        int rc = SQLITE_OK;
        // Null and invalid variants both bind as SQL NULL.
        if (v.isNull() || !v.isValid()) {
            rc = sqlite3_bind_null(m_stmt, pos);
        } else {
            switch (v.metaType().id()) {
            case QMetaType::Bool:
                // Stored as 1 or 0, which value() reads back as a boolean through its nonzero
                // test.
                rc = sqlite3_bind_int(m_stmt, pos, v.toBool() ? 1 : 0);
                break;
            case QMetaType::Int:
            case QMetaType::UInt:
            case QMetaType::Short:
            case QMetaType::UShort:
            case QMetaType::Char:
            case QMetaType::SChar:
            case QMetaType::UChar:
            case QMetaType::Long:
            case QMetaType::ULong:
            case QMetaType::LongLong:
            case QMetaType::ULongLong:
                rc = sqlite3_bind_int64(m_stmt, pos, v.toLongLong());
                break;
            case QMetaType::Double:
            case QMetaType::Float:
                rc = sqlite3_bind_double(m_stmt, pos, v.toDouble());
                break;
            case QMetaType::QByteArray: {
                const QByteArray b = v.toByteArray();
                // SQLITE_TRANSIENT makes SQLite copy the bytes, which the local b and text need
                // because they go away at the end of the case.
                rc = sqlite3_bind_blob64(
                    m_stmt, pos, b.constData(), static_cast<sqlite3_uint64>(b.size()), SQLITE_TRANSIENT);
                break;
            }
            default: {
                QString text;
                switch (v.metaType().id()) {
                case QMetaType::QDateTime:
                    text = sqlDateTimeText(v.toDateTime());
                    break;
                case QMetaType::QDate:
                    // A date alone gets a midnight time, in the same text layout as stored
                    // date-times.
                    text = v.toDate().toString(QStringLiteral("yyyy-MM-dd 00:00:00"));
                    break;
                case QMetaType::QTime:
                    text = v.toTime().toString(QStringLiteral("HH:mm:ss"));
                    break;
                default:
                    text = v.toString();
                }
                // QString holds UTF-16, so the length in bytes is twice the number of characters.
                rc = sqlite3_bind_text16(
                    m_stmt, pos, text.constData(), static_cast<int>(text.size() * 2), SQLITE_TRANSIENT);
            }
            }
        }
        if (rc != SQLITE_OK) {
            fail(rc);
        }
    }
}

bool SqliteStatement::step()
{
    // Any result other than a row or done throws through fail, so callers loop while step()
    // returns true.
    const int rc = sqlite3_step(m_stmt);
    if (rc == SQLITE_ROW) {
        return true;
    }
    if (rc == SQLITE_DONE) {
        return false;
    }
    fail(rc);
}

void SqliteStatement::reset()
{
    sqlite3_reset(m_stmt);
    // Clearing bindings puts every parameter back to NULL, so bind must be called again before the
    // next run.
    sqlite3_clear_bindings(m_stmt);
}

int SqliteStatement::run()
{
    const sqlite3_int64 before = sqlite3_total_changes64(m_db);
    while (step()) {
    }
    // sqlite3_changes64 keeps the count of the connection's last INSERT, UPDATE or DELETE even
    // when this statement changed nothing; comparing total changes before and after makes a
    // statement with no effect, such as a SELECT, return 0.
    return sqlite3_total_changes64(m_db) != before ? static_cast<int>(sqlite3_changes64(m_db)) : 0;
}

int SqliteStatement::columnCount() const
{
    return sqlite3_column_count(m_stmt);
}

QString SqliteStatement::columnName(int column) const
{
    return QString::fromUtf8(sqlite3_column_name(m_stmt, column));
}

FieldDef SqliteStatement::fieldDef(int column) const
{
    // The declared type is empty for expression columns, which typeForDeclaration turns into
    // UnknownType.
    const QString decl = QString::fromUtf8(sqlite3_column_decltype(m_stmt, column));
    return {columnName(column), typeForDeclaration(decl), declaredSize(decl)};
}

QVariant SqliteStatement::rawValue(int column) const
{
    switch (sqlite3_column_type(m_stmt, column)) {
    case SQLITE_INTEGER:
        return QVariant(static_cast<qlonglong>(sqlite3_column_int64(m_stmt, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(m_stmt, column));
    case SQLITE_BLOB: {
        const void* data = sqlite3_column_blob(m_stmt, column);
        return QVariant(QByteArray(static_cast<const char*>(data), sqlite3_column_bytes(m_stmt, column)));
    }
    case SQLITE_TEXT: {
        // UTF-8 as stored: asking SQLite for UTF-16 makes it convert into a buffer of its own first.
        const auto* data = reinterpret_cast<const char*>(sqlite3_column_text(m_stmt, column));
        // The byte count is asked for after the text, so it is the length of the UTF-8 form.
        return QVariant(QString::fromUtf8(data, sqlite3_column_bytes(m_stmt, column)));
    }
    default:
        return {};
    }
}

QVariant SqliteStatement::value(int column, QMetaType::Type type) const
{
    const int storage = sqlite3_column_type(m_stmt, column);
    if (storage == SQLITE_NULL) {
        // A NULL cell becomes a null variant of the column's type, so the type shows even in empty
        // cells; an untyped column gives an invalid variant.
        return type == QMetaType::UnknownType ? QVariant() : QVariant(QMetaType(type));
    }
    switch (type) {
    case QMetaType::Int:
        if (storage == SQLITE_INTEGER) {
            const qint64 v = sqlite3_column_int64(m_stmt, column);
            // Values outside the int range are kept as qlonglong rather than cut down.
            if (v >= std::numeric_limits<int>::min() && v <= std::numeric_limits<int>::max()) {
                return QVariant(static_cast<int>(v));
            }
            return QVariant(static_cast<qlonglong>(v));
        }
        break;
    case QMetaType::Bool:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
            // Any nonzero number is true; text is matched against true and false without regard to
            // case, and any other text falls through to the stored value.
            return QVariant(sqlite3_column_double(m_stmt, column) != 0);
        }
        if (storage == SQLITE_TEXT) {
            const QString t = rawValue(column).toString().trimmed();
            if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) {
                return QVariant(true);
            }
            if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) {
                return QVariant(false);
            }
        }
        break;
    case QMetaType::QDateTime:
        if (storage == SQLITE_TEXT) {
            QString t = rawValue(column).toString();
            QDateTime dt = parseSqlDateTime(t);
            if (dt.isValid()) {
                return QVariant(dt);
            }
            return QVariant(t); // unreadable text is kept as it is, not lost
        }
        break;
    case QMetaType::Double:
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
            return QVariant(sqlite3_column_double(m_stmt, column));
        }
        break;
    case QMetaType::QString:
        if (storage == SQLITE_TEXT) {
            return rawValue(column);
        }
        if (storage == SQLITE_INTEGER || storage == SQLITE_FLOAT) {
            // A number stored in a text column is returned as its text.
            return QVariant(rawValue(column).toString());
        }
        break;
    default:
        break;
    }
    // The stored value does not fit the declared type (SQLite allows that): keep it as stored.
    return rawValue(column);
}

RecordSet SqliteStatement::readAll(int hiddenColumns, QList<qint64>* hidden)
{
    // The first hiddenColumns columns hold rowids kept apart from the fields; the types are read
    // once here so that no lookup is repeated for each row.
    const int total = columnCount();
    QList<FieldDef> fields;
    fields.reserve(total - hiddenColumns);
    QList<QMetaType::Type> types;
    for (int c = hiddenColumns; c < total; ++c) {
        fields.append(fieldDef(c));
        types.append(fields.last().type);
    }
    QList<QVariantList> rows;
    while (step()) {
        QVariantList row;
        row.reserve(fields.size());
        for (int c = hiddenColumns; c < total; ++c) {
            const int f = c - hiddenColumns;
            // types is not updated when fields[f].type is set below, so later rows of an
            // expression column also stay raw.
            if (types.at(f) == QMetaType::UnknownType) {
                // An expression: keep the stored class; the field takes the first non-null one.
                row.append(rawValue(c));
                if (fields.at(f).type == QMetaType::UnknownType && !row.last().isNull()) {
                    fields[f].type = storageType(sqlite3_column_type(m_stmt, c));
                }
            } else {
                row.append(value(c, types.at(f)));
            }
        }
        if (hidden) {
            for (int c = 0; c < hiddenColumns; ++c) {
                // hiddenColumns values are added per row, so with one hidden column the list runs
                // parallel to rows.
                hidden->append(sqlite3_column_int64(m_stmt, c));
            }
        }
        rows.append(std::move(row));
    }
    for (FieldDef& f : fields) {
        // An expression column that held only NULLs ends up typed as a string.
        if (f.type == QMetaType::UnknownType) {
            f.type = QMetaType::QString;
        }
    }
    return RecordSet(std::move(fields), std::move(rows));
}
