#pragma once

#include <QAbstractTableModel>
#include <QHash>
#include <QList>
#include <QSet>
#include <QVariant>
#include <functional>

class BackgroundRowCount;

// Read-only grid model over a whole SQL table that may hold millions of rows: it counts the rows
// and reads only the pages the view asks for (LIMIT/OFFSET in the table's order, the key as
// tie-break; pages in the second half are read in the reverse order, so the end is as cheap as
// the top). Fetched pages are kept in a small cache until refresh().
// The connection is looked up by name on every read, so it must belong to the thread that uses
// the model: the main thread.
class LazyTableModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    struct Column
    {
        QString field;
        QString caption;
    };
    using DisplayTextHandler = std::function<QString(const QVariant& value)>;

    LazyTableModel(const QString& connectionName,
                   const QString& table,
                   const QString& keyField,
                   QObject* parent = nullptr);

    void setColumns(const QList<Column>& columns);
    // Server-side order; the key breaks ties in the same direction. Without one, the key's order.
    void setSort(const QString& field, Qt::SortOrder order);
    void setPageSize(int rows);
    int pageSize() const
    {
        return m_pageSize;
    }
    void setDisplayTextHandler(int column, DisplayTextHandler handler);
    // A column of booleans shown as check boxes.
    void setCheckColumn(int column);
    int columnForField(const QString& field) const;

    // Counts the rows again and drops every cached page. Throws DbError when the count fails.
    void refresh();
    // For a table that grows by its key (a log being written): counts only the rows whose key is
    // above the highest one counted so far, so the cost follows what was added, not the table's
    // size. Rows deleted meanwhile stay counted until the next refresh(). The first time it is a
    // refresh(). Throws DbError when the count fails.
    void refreshGrown();
    // As refresh(), but counted on a thread of its own over a connection of its own to the SQLite
    // file the connection string names, so that a long table does not hold the window. The model
    // shows what it showed until the count is in, then emits refreshed(); refreshGrown() asked
    // meanwhile waits for it. A failed count empties the model and is kept in lastError().
    void refreshInBackground(const QString& adoConnectionString);
    bool isCounting() const;
    // The highest key counted; null before the first count and when the table was empty.
    QVariant countedUpTo() const
    {
        return m_countedUpTo;
    }
    // Drops a count in flight after waiting for its thread: before the file is closed or replaced.
    void cancelBackgroundCount();
    QVariant keyForRow(int row) const;
    QVariant value(int row, int column) const;

    // What the model read so far (pages since construction, last read failure).
    int pagesRead() const
    {
        return m_pagesRead;
    }
    QString lastError() const
    {
        return m_lastError;
    }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

signals:
    // A count made in the background is in (or failed).
    void refreshed();

private:
    void recount(const QString& sql, const QVariantList& params, bool add);
    void setCount(qint64 rows, const QVariant& highestKey, bool add);
    void clearCount();

    // Pages stay in memory by use order; the oldest go first.
    static constexpr int maxCachedPages = 32;

    QString m_connectionName;
    QString m_table;
    QString m_keyField;
    QList<Column> m_columns;
    QString m_sortField;
    Qt::SortOrder m_sortOrder = Qt::AscendingOrder;
    int m_pageSize = 200;
    int m_rowCount = 0;
    QVariant m_countedUpTo; // the highest key counted; null before the first count
    BackgroundRowCount* m_backgroundCount = nullptr;
    bool m_grownAsked = false; // refreshGrown() came while a background count ran
    QHash<int, DisplayTextHandler> m_handlers;
    QSet<int> m_checkColumns;

    mutable QHash<int, QList<QVariantList>> m_pages; // page -> rows (key first, then the columns)
    mutable QList<int> m_pageUse;
    mutable int m_pagesRead = 0;
    mutable QString m_lastError;

    const QVariantList* rowValues(int row) const;
    bool fetchPage(int page) const;
    QString selectSql(bool reversed) const;
};
