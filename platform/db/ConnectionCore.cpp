#include "platform/db/ConnectionCore.h"

#include "platform/db/DbError.h"
#include "platform/db/SqliteStatement.h"

#include <QRegularExpression>
#include <QThread>
#include <sqlite3.h>

namespace
{
QString quoteIdentifier(const QString& name)
{
    return u'"' + QString(name).replace(QStringLiteral("\""), QStringLiteral("\"\"")) + u'"';
}

// The statement with string literals, quoted names and comments blanked, for keyword scanning.
QString blankLiterals(const QString& sql)
{
    QString out = sql;
    const qsizetype n = out.size();
    for (qsizetype i = 0; i < n; ++i) {
        const QChar c = out.at(i);
        if (c == u'\'') {
            qsizetype j = i + 1;
            while (j < n && out.at(j) != u'\'') {
                out[j++] = u' ';
            }
            // Blanking keeps every character position, so an offset found in the blanked copy
            // points to the same place in the original text, and tableOfSelect relies on this. For
            // a doubled quote such as 'it''s', one run ends and a new one starts, so the text
            // inside is still blanked.
            i = j;
        } else if (c == u'-' && i + 1 < n && out.at(i + 1) == u'-') {
            while (i < n && out.at(i) != u'\n') {
                out[i++] = u' ';
            }
        } else if (c == u'/' && i + 1 < n && out.at(i + 1) == u'*') {
            while (i < n && !(out.at(i) == u'*' && i + 1 < n && out.at(i + 1) == u'/')) {
                out[i++] = u' ';
            }
            if (i + 1 < n) {
                out[i] = u' ';
                out[i + 1] = u' ';
                ++i;
            }
        }
    }
    return out;
}

struct TableInfo
{
    QStringList columns;
    QStringList keys;
};

TableInfo tableInfo(sqlite3* db, const QString& table)
{
    TableInfo info;
    SqliteStatement st(db, QStringLiteral("PRAGMA table_info(%1)").arg(quoteIdentifier(table)));
    QList<std::pair<int, QString>> keys;
    while (st.step()) {
        const QString name = st.rawValue(1).toString();
        info.columns << name;
        const int pk = st.rawValue(5).toInt();
        if (pk > 0) {
            keys.append({pk, name});
        }
    }
    if (info.columns.isEmpty()) {
        throw DbError(QStringLiteral("no such table: %1").arg(table));
    }
    std::sort(keys.begin(), keys.end());
    for (const auto& k : keys) {
        info.keys << k.second;
    }
    return info;
}
} // namespace

void ConnectionCore::checkThread() const
{
    if (QThread::currentThread() != m_thread) {
        throw DbError(QStringLiteral("a database connection can only be used by the thread that created it"));
    }
}

sqlite3* ConnectionCore::handle() const
{
    // The thread is checked before the open state, so a foreign thread gets the thread error even
    // when the connection is closed.
    checkThread();
    if (!m_db) {
        throw DbError(QStringLiteral("the connection is not open"));
    }
    return m_db;
}

QString tableOfSelect(const QString& sql)
{
    static const QRegularExpression fromRe(QStringLiteral("\\bFROM\\b"), QRegularExpression::CaseInsensitiveOption);
    const QString text = blankLiterals(sql);
    QRegularExpressionMatchIterator it = fromRe.globalMatch(text);
    if (!it.hasNext()) {
        return {};
    }
    const QRegularExpressionMatch from = it.next();
    if (it.hasNext()) {
        return {}; // a subquery or several sources: the caller has to name the table
    }
    static const QRegularExpression tableRe(
        QStringLiteral("^\\s*(?:\"([^\"]+)\"|\\[([^\\]]+)\\]|`([^`]+)`|([A-Za-z_][A-Za-z0-9_$]*))\\s*(.*)$"),
        QRegularExpression::DotMatchesEverythingOption);
    // Take the name from the original text: blanking only touched literals and comments.
    const QRegularExpressionMatch m = tableRe.match(sql.mid(from.capturedEnd()));
    if (!m.hasMatch()) {
        return {};
    }
    QString name;
    for (int g = 1; g <= 4 && name.isEmpty(); ++g) {
        name = m.captured(g);
    }
    // Several sources (a join or a comma list) leave nothing to write to.
    static const QRegularExpression joinRe(QStringLiteral("\\bJOIN\\b"), QRegularExpression::CaseInsensitiveOption);
    // Example: in SELECT * FROM t, u the rest begins ', u' and matches commaRe, and in SELECT *
    // FROM t AS x, u the alias is skipped before the comma. SELECT * FROM t WHERE a = 1 matches
    // neither pattern and yields t.
    static const QRegularExpression commaRe(QStringLiteral("^\\s*(?:AS\\s+)?(?:[A-Za-z_][A-Za-z0-9_]*\\s*)?,"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QString rest = blankLiterals(m.captured(5));
    if (joinRe.match(rest).hasMatch() || commaRe.match(rest).hasMatch()) {
        return {};
    }
    return name;
}

RecordSet ConnectionCore::load(const std::shared_ptr<RecordSource>& source)
{
    sqlite3* db = handle();
    QString sql = source->sql;
    bool hiddenRowId = false;
    if (source->mode == RecordSet::Mode::Updatable) {
        if (source->table.isEmpty()) {
            source->table = tableOfSelect(sql);
            if (source->table.isEmpty()) {
                throw DbError(QStringLiteral("cannot tell which table to update from: %1").arg(sql.simplified()));
            }
        }
        // Read every time: an upgrade may have added columns since the set was first opened.
        const TableInfo info = tableInfo(db, source->table);
        source->columns = info.columns;
        source->keyFields = info.keys;
        if (source->keyFields.isEmpty()) {
            // No key: rows are identified by rowid, selected as a hidden first column.
            static const QRegularExpression selectRe(QStringLiteral("^\\s*SELECT\\s+(?!DISTINCT\\b)"),
                                                     QRegularExpression::CaseInsensitiveOption);
            const QRegularExpressionMatch m = selectRe.match(sql);
            if (!m.hasMatch()) {
                throw DbError(QStringLiteral("cannot update rows of %1 from: %2").arg(source->table, sql.simplified()));
            }
            // Example: SELECT a, b FROM t becomes SELECT rowid, a, b FROM t, and readAll moves
            // that first column into rowIds. DISTINCT is refused because an added rowid would
            // change which rows are distinct, and a text that does not begin with SELECT has no
            // place for the insert.
            sql.insert(m.capturedEnd(), QStringLiteral("rowid, "));
            hiddenRowId = true;
        }
    }
    SqliteStatement st(db, sql);
    st.bind(source->params);
    QList<qint64> rowIds;
    RecordSet rs = st.readAll(hiddenRowId ? 1 : 0, hiddenRowId ? &rowIds : nullptr);
    if (source->mode == RecordSet::Mode::Updatable) {
        // Posts and deletes find their rows by these key values, so a SELECT that leaves out any
        // key column cannot be used for updates.
        for (const QString& key : source->keyFields) {
            if (rs.fieldIndex(key) < 0) {
                throw DbError(
                    QStringLiteral("the key field %1 of %2 is not among the selected fields").arg(key, source->table));
            }
        }
    }
    // The set keeps its source, so later edits know their table, key and connection.
    rs.m_rowIds = std::move(rowIds);
    rs.m_mode = source->mode;
    rs.m_source = source;
    return rs;
}
