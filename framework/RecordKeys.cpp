#include "framework/RecordKeys.h"

#include "framework/SqlNames.h"
#include "platform/db/Connection.h"
#include "platform/text/TextTable.h"

#include <QFile>
#include <QVariant>
#include <limits>
#include <stdexcept>

namespace
{
bool isDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

[[noreturn]] void notAnInteger(const QString& text)
{
    throw std::invalid_argument(Translate(QStringLiteral("'%1' no es un valor entero válido")).arg(text).toStdString());
}

// The integer-to-text routine of the keys: 32-bit signed, optional sign, blanks around allowed.
qint64 toInt32(const QString& text)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok, 10);
    if (!ok) {
        notAnInteger(text);
    }
    return value;
}

// A code made of digits only and not starting with 0: its value plus one, in the shortest form.
QString incrementNumber(const QString& code)
{
    bool ok = false;
    const qint64 value = code.toLongLong(&ok);
    if (ok && value < std::numeric_limits<qint64>::max()) {
        return QString::number(value + 1);
    }
    // Beyond 64 bits only a floating-point value with 15 significant digits is left.
    return QString::number(code.toDouble() + 1.0, 'g', 15);
}
} // namespace

QString IncrementPadded(const QString& digits, int width)
{
    if (digits.isEmpty()) {
        return {};
    }
    // Counted in 64 bits so that 2147483647 gives 2147483648 instead of wrapping.
    const QString number = QString::number(toInt32(digits) + 1);
    return number.size() < width ? QString(width - number.size(), QLatin1Char('0')) + number : number;
}

QString IncrementCode(const QString& code)
{
    if (code.isEmpty()) {
        return {};
    }
    QString run;
    for (const QChar c : code) {
        if (isDigit(c)) {
            run += c;
        }
    }
    if (run.size() == code.size()) {
        return code.startsWith(QLatin1Char('0')) ? IncrementPadded(code, static_cast<int>(code.size()))
                                                 : incrementNumber(code);
    }
    if (run.isEmpty()) {
        return {};
    }
    const QString newRun = IncrementPadded(run, static_cast<int>(run.size()));
    // All nines: the run grew; the extra leading digits go in front of the first digit position.
    const qsizetype extra = newRun.size() - run.size();
    QString result;
    result.reserve(code.size() + extra);
    qsizetype next = 0;
    for (const QChar c : code) {
        if (!isDigit(c)) {
            result += c;
            continue;
        }
        if (next == 0 && extra > 0) {
            result += newRun.left(extra);
            next = extra;
        }
        result += newRun.at(next++);
    }
    return result;
}

void SplitPrefixDigits(const QString& key, QString& prefix, QString& digits)
{
    qsizetype cut = key.size();
    while (cut > 0 && isDigit(key.at(cut - 1))) {
        --cut;
    }
    prefix = key.left(cut);
    digits = key.mid(cut);
}

QString NextTextKey(const QString& table, const QString& keyField, const QString& pattern, Connection& connection)
{
    const QString key = quoteSqlName(keyField);
    const QString from = quoteSqlName(table);
    QVariantList params;
    QString condition;
    if (!pattern.isEmpty()) {
        condition = QStringLiteral(" WHERE %1 LIKE ?").arg(key);
        params << pattern;
    }
    const QVariant longest =
        connection.scalar(QStringLiteral("SELECT MAX(LEN(%1)) As L FROM %2 %3").arg(key, from, condition), params);
    if (longest.isNull() || longest.toString().isEmpty()) {
        return {};
    }
    QVariantList params2{longest};
    QString condition2;
    if (!pattern.isEmpty()) {
        condition2 = QStringLiteral(" AND %1 LIKE ?").arg(key);
        params2 << pattern;
    }
    const QString sql =
        QStringLiteral("SELECT MAX(%1) AS Numero FROM %2 WHERE LEN(%1)=? %3 ").arg(key, from, condition2);
    DebugDumpSQL(sql);
    return IncrementCode(connection.scalar(sql, params2).toString());
}

bool debuggerAttached()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly | QIODevice::Text)) {
        return false;
    }
    // Read whole: /proc files report size 0, so atEnd() would be true before the first line.
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("TracerPid:")) {
            return line.mid(10).trimmed().toLongLong() != 0;
        }
    }
    return false;
}

void DebugDumpSQL(const QString& sql)
{
    if (!debuggerAttached()) {
        return;
    }
    // A diagnostic aid: a file that cannot be written is not the caller's concern.
    QFile file(QStringLiteral("debug.txt"));
    if (file.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        file.write(sql.toUtf8());
    }
}
