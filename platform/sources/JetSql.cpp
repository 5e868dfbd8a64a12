/*
 * Makes Jet-style SELECT text run on SQLite. toSqlite copies quoted, bracketed and backquoted
 * spans verbatim, turns #date# literals into quoted ISO text, and then moves a leading TOP n to a
 * trailing LIMIT. registerFunctions adds Jet text functions to a connection; SQL that calls them
 * needs it run on that connection first.
 */
#include "platform/sources/JetSql.h"

#include <QDateTime>
#include <QRegularExpression>
#include <sqlite3.h>

namespace
{
// A Jet date literal's text (between the #): US month/day/year or ISO year-month-day, with an
// optional time (24-hour or with AM/PM). Two-digit years 00-29 are 20xx, 30-99 are 19xx.
QString isoFromJetDate(const QString& text)
{
    // Every group of the pattern is optional, so blank text also matches; the trimmed check after
    // the match rejects it.
    static const QRegularExpression pattern(
        QStringLiteral("^\\s*(?:(\\d{1,2})/(\\d{1,2})/(\\d{2}|\\d{4})|(\\d{4})-(\\d{1,2})-(\\d{1,2}))?"
                       "\\s*(?:(\\d{1,2}):(\\d{2})(?::(\\d{2}))?\\s*([AaPp][Mm])?)?\\s*$"));
    const QRegularExpressionMatch m = pattern.match(text);
    if (!m.hasMatch() || text.trimmed().isEmpty()) {
        return {};
    }
    QDate date(1899, 12, 30); // a time alone is a time on Jet's day zero
    if (!m.captured(1).isEmpty()) {
        int year = m.captured(3).toInt();
        // Two-digit years follow the 30 cutoff, so "1/2/05" is 2005-01-02 and "1/2/45" is
        // 1945-01-02.
        if (m.captured(3).size() == 2) {
            year += year < 30 ? 2000 : 1900;
        }
        date = QDate(year, m.captured(1).toInt(), m.captured(2).toInt());
    } else if (!m.captured(4).isEmpty()) {
        date = QDate(m.captured(4).toInt(), m.captured(5).toInt(), m.captured(6).toInt());
    }
    QTime time(0, 0);
    if (!m.captured(7).isEmpty()) {
        int hour = m.captured(7).toInt();
        const QString half = m.captured(10).toUpper();
        // 12 PM stays 12 and 12 AM becomes 0. For example, "3:30 PM" on its own gives "1899-12-30
        // 15:30:00".
        if (half == QLatin1String("PM") && hour < 12) {
            hour += 12;
        } else if (half == QLatin1String("AM") && hour == 12) {
            hour = 0;
        }
        time = QTime(hour, m.captured(8).toInt(), m.captured(9).toInt());
    }
    // An impossible date such as 2/30/2020 gives empty text, and toSqlite then leaves the literal
    // as written.
    if (!date.isValid() || !time.isValid()) {
        return {};
    }
    return QDateTime(date, time, Qt::UTC).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString argText(sqlite3_value* v)
{
    return QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_value_text(v)), sqlite3_value_bytes(v));
}

void resultText(sqlite3_context* context, const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the bytes, because utf8 is destroyed when this returns.
    sqlite3_result_text(context, utf8.constData(), static_cast<int>(utf8.size()), SQLITE_TRANSIENT);
}

bool anyNull(int argc, sqlite3_value** argv)
{
    for (int i = 0; i < argc; ++i) {
        if (sqlite3_value_type(argv[i]) == SQLITE_NULL) {
            return true;
        }
    }
    return false;
}

void ucase(sqlite3_context* c, int argc, sqlite3_value** argv)
{
    // If any argument is NULL, the result is NULL. LCASE, LEN, LEFT, RIGHT and MID follow the same
    // rule.
    anyNull(argc, argv) ? sqlite3_result_null(c) : resultText(c, argText(argv[0]).toUpper());
}

void lcase(sqlite3_context* c, int argc, sqlite3_value** argv)
{
    anyNull(argc, argv) ? sqlite3_result_null(c) : resultText(c, argText(argv[0]).toLower());
}

void len(sqlite3_context* c, int argc, sqlite3_value** argv)
{
    // The length is counted in QString UTF-16 units, so a character outside the Basic Multilingual
    // Plane counts as 2.
    anyNull(argc, argv) ? sqlite3_result_null(c) : sqlite3_result_int64(c, argText(argv[0]).size());
}

void left(sqlite3_context* c, int argc, sqlite3_value** argv)
{
    anyNull(argc, argv) ? sqlite3_result_null(c)
                        : resultText(c, argText(argv[0]).left(qMax<qint64>(0, sqlite3_value_int64(argv[1]))));
}

void right(sqlite3_context* c, int argc, sqlite3_value** argv)
{
    anyNull(argc, argv) ? sqlite3_result_null(c)
                        : resultText(c, argText(argv[0]).right(qMax<qint64>(0, sqlite3_value_int64(argv[1]))));
}

void mid(sqlite3_context* c, int argc, sqlite3_value** argv)
{
    if (anyNull(argc, argv)) {
        sqlite3_result_null(c);
        return;
    }
    // Jet positions start at 1, and a start below 1 is treated as 1. MID('abcdef', 2, 3) gives
    // start 1 and count 3, which is "bcd"; without a count, the text runs to its end.
    const qint64 start = qMax<qint64>(1, sqlite3_value_int64(argv[1])) - 1;
    const qint64 count = argc > 2 ? qMax<qint64>(0, sqlite3_value_int64(argv[2])) : -1;
    resultText(c, argText(argv[0]).mid(start, count));
}

void nz(sqlite3_context* c, int argc, sqlite3_value** argv)
{
    if (sqlite3_value_type(argv[0]) != SQLITE_NULL) {
        sqlite3_result_value(c, argv[0]);
    } else if (argc > 1) {
        sqlite3_result_value(c, argv[1]);
    } else {
        // NZ with one argument turns NULL into empty text.
        sqlite3_result_text(c, "", 0, SQLITE_STATIC);
    }
}
} // namespace

QString JetSql::toSqlite(const QString& sql)
{
    QString out;
    out.reserve(sql.size());
    const qsizetype n = sql.size();
    for (qsizetype i = 0; i < n;) {
        const QChar c = sql.at(i);
        // Copies a quoted or bracketed span through its closing character unchanged. An unclosed
        // span copies the rest of the text. A doubled '' is copied as two adjacent spans, so it
        // also comes through intact.
        if (c == QLatin1Char('\'') || c == QLatin1Char('"') || c == QLatin1Char('[') || c == QLatin1Char('`')) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            qsizetype j = i + 1;
            while (j < n && sql.at(j) != close) {
                ++j;
            }
            out += sql.mid(i, j + 1 - i);
            i = j + 1;
        } else if (c == QLatin1Char('#')) {
            const qsizetype end = sql.indexOf(QLatin1Char('#'), i + 1);
            // The closing '#' must be within 40 characters. Text that is not a date keeps its '#',
            // and the characters after it are scanned as usual.
            const QString iso = end > i && end - i < 40 ? isoFromJetDate(sql.mid(i + 1, end - i - 1)) : QString();
            if (iso.isEmpty()) {
                out += c;
                ++i;
            } else {
                out += QLatin1Char('\'') + iso + QLatin1Char('\'');
                i = end + 1;
            }
        } else {
            out += c;
            ++i;
        }
    }
    static const QRegularExpression top(QStringLiteral("^(\\s*SELECT\\s+(?:DISTINCT\\s+)?)TOP\\s+(\\d+)\\s+"),
                                        QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = top.match(out);
    if (m.hasMatch()) {
        QString rest = out.mid(m.capturedEnd(0));
        // Only a TOP right after the first SELECT [DISTINCT] is moved. Trailing spaces and
        // semicolons are cut so that LIMIT goes last: "SELECT TOP 5 * FROM t;" becomes "SELECT *
        // FROM t LIMIT 5".
        while (!rest.isEmpty() && (rest.back().isSpace() || rest.back() == QLatin1Char(';'))) {
            rest.chop(1);
        }
        out = m.captured(1) + rest + QStringLiteral(" LIMIT ") + m.captured(2);
    }
    return out;
}

void JetSql::registerFunctions(sqlite3* db)
{
    // MID and NZ are registered once for each argument count they accept.
    const int flags = SQLITE_UTF8 | SQLITE_DETERMINISTIC;
    sqlite3_create_function(db, "UCASE", 1, flags, nullptr, ucase, nullptr, nullptr);
    sqlite3_create_function(db, "LCASE", 1, flags, nullptr, lcase, nullptr, nullptr);
    sqlite3_create_function(db, "LEN", 1, flags, nullptr, len, nullptr, nullptr);
    sqlite3_create_function(db, "LEFT", 2, flags, nullptr, left, nullptr, nullptr);
    sqlite3_create_function(db, "RIGHT", 2, flags, nullptr, right, nullptr, nullptr);
    sqlite3_create_function(db, "MID", 2, flags, nullptr, mid, nullptr, nullptr);
    sqlite3_create_function(db, "MID", 3, flags, nullptr, mid, nullptr, nullptr);
    sqlite3_create_function(db, "NZ", 1, flags, nullptr, nz, nullptr, nullptr);
    sqlite3_create_function(db, "NZ", 2, flags, nullptr, nz, nullptr, nullptr);
}
