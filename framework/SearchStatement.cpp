#include "framework/SearchStatement.h"

#include "framework/ShortDate.h"
#include "framework/SqlNames.h"

#include <QRegularExpression>
#include <QStringList>

const QString SearchStatement::yesNoWords = QStringLiteral("SÍSINO");
const QString SearchStatement::noWord = QStringLiteral("NO");

namespace
{
// The text as a LIKE pattern matching it anywhere, its wildcards made literal (ESCAPE '\').
QString containsPattern(const QString& text)
{
    QString escaped;
    escaped.reserve(text.size() + 2);
    escaped += QLatin1Char('%');
    for (const QChar c : text) {
        if (c == QLatin1Char('\\') || c == QLatin1Char('%') || c == QLatin1Char('_')) {
            escaped += QLatin1Char('\\');
        }
        escaped += c;
    }
    escaped += QLatin1Char('%');
    return escaped;
}

QString columnText(const SearchStatement::Column& column)
{
    return column.origin.trimmed().isEmpty() ? quoteSqlName(column.name) : quoteSqlPath(column.origin.trimmed());
}

const QRegularExpression& whereWord()
{
    static const QRegularExpression re(QStringLiteral(R"(\sWHERE\s)"), QRegularExpression::CaseInsensitiveOption);
    return re;
}
} // namespace

QString SearchStatement::baseSQLOf(const QString& sql)
{
    static const QRegularExpression orderBy(QStringLiteral(R"(\bORDER\s+BY\s)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch match = orderBy.match(sql);
    return match.hasMatch() ? sql.left(match.capturedStart()) : sql;
}

QString
SearchStatement::condition(const Column& column, const QString& text, const QLocale& locale, QVariantList& params)
{
    const QString col = columnText(column);
    switch (column.fieldClass) {
    case SearchFieldClass::WideString:
    case SearchFieldClass::String:
        params << containsPattern(text);
        return QStringLiteral(" %1 LIKE ? ESCAPE '\\' ").arg(col);
    case SearchFieldClass::Date:
    case SearchFieldClass::DateTime: {
        const std::optional<QDate> date = tryStrToDate(text, locale);
        if (!date) {
            return {};
        }
        params << date->toString(QStringLiteral("dd/MM/yyyy"));
        return QStringLiteral(" Format(%1, 'DD/MM/YYYY') = ? ").arg(col);
    }
    case SearchFieldClass::Integer:
    case SearchFieldClass::LargeInt: {
        const QString upper = locale.toUpper(text);
        if (!upper.isEmpty() && yesNoWords.contains(upper)) {
            return QStringLiteral("%1 = %2 ")
                .arg(col, upper.contains(noWord) ? QStringLiteral("0") : QStringLiteral("1"));
        }
        params << containsPattern(text);
        return QStringLiteral(" STR(%1) LIKE ? ESCAPE '\\' ").arg(col);
    }
    case SearchFieldClass::Float:
        params << containsPattern(text);
        return QStringLiteral(" STR(%1) LIKE ? ESCAPE '\\' ").arg(col);
    default:
        return {};
    }
}

SearchStatement
SearchStatement::build(const QString& baseSQL, const QList<Column>& columns, const QString& text, const QLocale& locale)
{
    SearchStatement result;
    QStringList conditions;
    for (const Column& column : columns) {
        const QString c = condition(column, text, locale, result.m_params);
        if (!c.isEmpty()) {
            conditions << c;
        }
    }
    result.m_conditionCount = static_cast<int>(conditions.size());

    QString sql = baseSQL;
    sql.replace(QLatin1String(" LIMIT 0 "), QLatin1String(" "));
    const QString joined = conditions.join(QLatin1String(" OR "));
    const QRegularExpressionMatch where = whereWord().match(sql);
    if (where.hasMatch()) {
        // The list's own condition is put in parentheses so that an OR in it cannot swallow
        // the search: ... WHERE ( a OR b ) AND ( search ).
        const qsizetype after = where.capturedEnd();
        sql = sql.left(after) + QLatin1String("( ") + sql.mid(after) + QLatin1String(" ) AND ( ") + joined +
              QLatin1String(" ) ");
    } else {
        sql += QLatin1String(" WHERE ") + joined;
    }
    result.m_sql = sql;
    return result;
}
