#include "platform/sources/ReadOnlyQuery.h"

#include "platform/sources/SourceError.h"
#include "platform/text/TextTable.h"

#include <QList>
#include <QSet>

namespace
{
// How one dialect reads what is not code.
struct Rules
{
    bool mysql = false; // "#" and "-- " comments, "/*! */" code, backslash escapes, back-quoted names
    bool tsql = false;  // [names]; statements follow one another without a separator
    bool jet = false;   // [names] and back-quoted names
};

enum class Kind
{
    Word,
    Open,
    Close,
    Comma,
    Semicolon,
    Literal,
    Other
};

struct Token
{
    Kind kind;
    QString word; // a word in capitals
};

struct Scan
{
    QList<Token> tokens;
    bool unclosed = false;
};

bool isWordStart(QChar c, const Rules& rules)
{
    return c.isLetter() || c == QLatin1Char('_') || c == QLatin1Char('@') || (!rules.mysql && c == QLatin1Char('#'));
}

bool isWordPart(QChar c, const Rules& rules)
{
    return isWordStart(c, rules) || c.isDigit() || c == QLatin1Char('$') || c == QLatin1Char('#');
}

// Where a quoted text ends: the index after its closing quote, or -1 when it never closes.
qsizetype endOfQuoted(const QString& s, qsizetype i, QChar close, bool backslash)
{
    for (qsizetype k = i + 1; k < s.size(); ++k) {
        const QChar c = s.at(k);
        if (backslash && c == QLatin1Char('\\')) {
            ++k;
        } else if (c == close) {
            if (k + 1 < s.size() && s.at(k + 1) == close) {
                ++k; // a doubled quote stands for itself
            } else {
                return k + 1;
            }
        }
    }
    return -1;
}

// A line comment ends at the first line break of either kind: ending early reads more as code.
qsizetype endOfLine(const QString& s, qsizetype i)
{
    while (i < s.size() && s.at(i) != QLatin1Char('\n') && s.at(i) != QLatin1Char('\r')) {
        ++i;
    }
    return i;
}

Scan scan(const QString& s, const Rules& rules)
{
    Scan out;
    bool inCodeComment = false; // inside MySQL's "/*! … */", whose content runs
    qsizetype i = 0;
    const auto at = [&](qsizetype k) { return k < s.size() ? s.at(k) : QChar(); };
    while (i < s.size()) {
        const QChar c = s.at(i);
        if (c.isSpace()) {
            ++i;
        } else if (c == QLatin1Char('-') && at(i + 1) == QLatin1Char('-') &&
                   (!rules.mysql || i + 2 >= s.size() || at(i + 2).isSpace() ||
                    at(i + 2).category() == QChar::Other_Control)) {
            i = endOfLine(s, i);
        } else if (rules.mysql && c == QLatin1Char('#')) {
            i = endOfLine(s, i);
        } else if (c == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            const bool code = rules.mysql && (at(i + 2) == QLatin1Char('!') ||
                                              (at(i + 2) == QLatin1Char('M') && at(i + 3) == QLatin1Char('!')));
            if (code) {
                i += at(i + 2) == QLatin1Char('!') ? 3 : 4;
                while (at(i).isDigit()) {
                    ++i;
                }
                inCodeComment = true;
                continue;
            }
            // Never nested: where a server nests comments, ending early reads more as code.
            const qsizetype end = s.indexOf(QLatin1String("*/"), i + 2);
            if (end < 0) {
                out.unclosed = true;
                return out;
            }
            i = end + 2;
        } else if (inCodeComment && c == QLatin1Char('*') && at(i + 1) == QLatin1Char('/')) {
            inCodeComment = false;
            i += 2;
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"') || (c == QLatin1Char('`') && !rules.tsql) ||
                   (c == QLatin1Char('[') && !rules.mysql)) {
            const QChar close = c == QLatin1Char('[') ? QLatin1Char(']') : c;
            const bool backslash = rules.mysql && c != QLatin1Char('`');
            const qsizetype end = endOfQuoted(s, i, close, backslash);
            if (end < 0) {
                out.unclosed = true;
                return out;
            }
            out.tokens.append({Kind::Literal, {}});
            i = end;
        } else if (isWordStart(c, rules)) {
            qsizetype end = i + 1;
            while (end < s.size() && isWordPart(s.at(end), rules)) {
                ++end;
            }
            out.tokens.append({Kind::Word, s.mid(i, end - i).toUpper()});
            i = end;
        } else {
            const Kind kind = c == QLatin1Char('(')   ? Kind::Open
                              : c == QLatin1Char(')') ? Kind::Close
                              : c == QLatin1Char(',') ? Kind::Comma
                              : c == QLatin1Char(';') ? Kind::Semicolon
                                                      : Kind::Other;
            out.tokens.append({kind, {}});
            ++i;
        }
    }
    return out;
}

// Words that begin a statement that writes, runs code or changes the session in T-SQL; as a
// batch needs no separator, any of them may start a second statement.
const QSet<QString>& tsqlStatementWords()
{
    static const QSet<QString> words{
        QStringLiteral("INSERT"),     QStringLiteral("UPDATE"),     QStringLiteral("DELETE"),
        QStringLiteral("MERGE"),      QStringLiteral("DROP"),       QStringLiteral("CREATE"),
        QStringLiteral("ALTER"),      QStringLiteral("TRUNCATE"),   QStringLiteral("EXEC"),
        QStringLiteral("EXECUTE"),    QStringLiteral("GRANT"),      QStringLiteral("REVOKE"),
        QStringLiteral("DENY"),       QStringLiteral("DECLARE"),    QStringLiteral("USE"),
        QStringLiteral("BACKUP"),     QStringLiteral("RESTORE"),    QStringLiteral("DBCC"),
        QStringLiteral("SHUTDOWN"),   QStringLiteral("KILL"),       QStringLiteral("BULK"),
        QStringLiteral("WAITFOR"),    QStringLiteral("BEGIN"),      QStringLiteral("COMMIT"),
        QStringLiteral("ROLLBACK"),   QStringLiteral("SAVE"),       QStringLiteral("RECONFIGURE"),
        QStringLiteral("CHECKPOINT"), QStringLiteral("GOTO"),       QStringLiteral("OPEN"),
        QStringLiteral("FETCH"),      QStringLiteral("DEALLOCATE"), QStringLiteral("WRITETEXT"),
        QStringLiteral("UPDATETEXT"), QStringLiteral("SETUSER"),    QStringLiteral("REVERT"),
        QStringLiteral("LOAD"),       QStringLiteral("SEND"),       QStringLiteral("RECEIVE"),
        QStringLiteral("MOVE")};
    return words;
}

[[noreturn]] void notReadOnly(const QString& sql)
{
    throw SourceError(
        Translate(QStringLiteral("Solo una consulta de lectura (SELECT o WITH … SELECT) puede leer una lista: %1"))
            .arg(sql));
}

// Skips a parenthesised group starting at i; the index after its closing parenthesis.
qsizetype skipGroup(const QList<Token>& t, qsizetype i, const QString& sql)
{
    int depth = 0;
    for (; i < t.size(); ++i) {
        if (t.at(i).kind == Kind::Open) {
            ++depth;
        } else if (t.at(i).kind == Kind::Close && --depth == 0) {
            return i + 1;
        }
    }
    notReadOnly(sql);
}

bool isWord(const QList<Token>& t, qsizetype i, const char* word)
{
    return i < t.size() && t.at(i).kind == Kind::Word && t.at(i).word == QLatin1String(word);
}

// The statement's first word after any opening parentheses is SELECT.
bool startsWithSelect(const QList<Token>& t, qsizetype i)
{
    while (i < t.size() && t.at(i).kind == Kind::Open) {
        ++i;
    }
    return isWord(t, i, "SELECT");
}

// WITH [RECURSIVE] name [(columns)] AS [NOT] [MATERIALIZED] (query) [, …] SELECT …
bool withThenSelect(const QList<Token>& t, const QString& sql)
{
    qsizetype i = 1;
    if (isWord(t, i, "RECURSIVE")) {
        ++i;
    }
    for (;;) {
        if (i >= t.size() || (t.at(i).kind != Kind::Word && t.at(i).kind != Kind::Literal)) {
            return false;
        }
        ++i;
        if (i < t.size() && t.at(i).kind == Kind::Open) {
            i = skipGroup(t, i, sql);
        }
        if (!isWord(t, i, "AS")) {
            return false;
        }
        ++i;
        if (isWord(t, i, "NOT")) {
            ++i;
        }
        if (isWord(t, i, "MATERIALIZED")) {
            ++i;
        }
        if (i >= t.size() || t.at(i).kind != Kind::Open) {
            return false;
        }
        i = skipGroup(t, i, sql);
        if (i < t.size() && t.at(i).kind == Kind::Comma) {
            ++i;
            continue;
        }
        return startsWithSelect(t, i);
    }
}

void check(const QString& sql, const Rules& rules)
{
    const Scan s = scan(sql, rules);
    if (s.unclosed) {
        throw SourceError(
            Translate(
                QStringLiteral("La consulta de la lista tiene un texto, un nombre o un comentario sin cerrar: %1"))
                .arg(sql));
    }
    QList<Token> statement;
    bool ended = false;
    for (const Token& token : s.tokens) {
        if (token.kind == Kind::Semicolon) {
            ended = !statement.isEmpty();
            continue;
        }
        if (ended) {
            throw SourceError(Translate(QStringLiteral("Solo una instrucción puede leer una lista: %1")).arg(sql));
        }
        statement.append(token);
    }
    if (statement.isEmpty()) {
        notReadOnly(sql);
    }
    for (const Token& token : statement) {
        if (token.kind == Kind::Word &&
            (token.word == QLatin1String("INTO") || (rules.tsql && tsqlStatementWords().contains(token.word)))) {
            throw SourceError(Translate(QStringLiteral("Solo una consulta de lectura (SELECT o WITH … SELECT) puede "
                                                       "leer una lista; %1 no tiene cabida en ella: %2"))
                                  .arg(token.word, sql));
        }
    }
    const bool reads = isWord(statement, 0, "WITH") ? withThenSelect(statement, sql) : startsWithSelect(statement, 0);
    if (!reads) {
        notReadOnly(sql);
    }
}
} // namespace

void requireReadOnlyQuery(const QString& sql, SqlDialect dialect)
{
    if (sql.trimmed().isEmpty()) {
        return;
    }
    Rules tsql;
    tsql.tsql = true;
    Rules mysql;
    mysql.mysql = true;
    Rules jet;
    jet.jet = true;
    switch (dialect) {
    case SqlDialect::Jet:
        check(sql, jet);
        break;
    case SqlDialect::TSql:
        check(sql, tsql);
        break;
    case SqlDialect::MySql:
        check(sql, mysql);
        break;
    case SqlDialect::AnyOdbc:
        check(sql, tsql);
        check(sql, mysql);
        break;
    }
}
