#pragma once

#include <QList>
#include <QMetaType>
#include <QString>
#include <QVariant>
#include <memory>

class QSqlQuery;
struct RecordSource;
class RecordFilter;

// Column of a record set: name as the source spells it, value type, declared size (0 unknown).
struct FieldDef
{
    QString name;
    QMetaType::Type type = QMetaType::QString;
    int size = 0;
};

// A static cursor: every row is read into memory when the set is filled, so a set read in one
// thread may be handed to another. Record numbers are 1-based; 0 means "no current row".
// With a filter, record numbers and the count cover the visible rows only.
//
// Modes: ReadOnly (edits refused), Updatable (each post and delete is written to its table at
// once, through the connection that opened it, in that connection's thread) and Local (edits
// stay in memory; nothing is ever written). Moving to another row while editing posts first.
// Not thread-safe: one thread at a time.
class RecordSet
{
public:
    enum class Mode
    {
        ReadOnly,
        Updatable,
        Local
    };
    enum class State
    {
        Browse,
        Edit,
        Insert
    };

    RecordSet();
    // An in-memory set (Local mode).
    RecordSet(QList<FieldDef> fields, QList<QVariantList> rows);
    RecordSet(const RecordSet&);
    RecordSet(RecordSet&&) noexcept;
    RecordSet& operator=(const RecordSet&);
    RecordSet& operator=(RecordSet&&) noexcept;
    ~RecordSet();

    // Reads every row of an executed query; the query is left at its end. Local mode.
    static RecordSet fromQuery(QSqlQuery& query);

    const QList<FieldDef>& fields() const
    {
        return m_fields;
    }
    int fieldCount() const
    {
        return static_cast<int>(m_fields.size());
    }
    // Case-insensitive, like the data-access layers the SQL texts were written for; -1 when absent.
    int fieldIndex(const QString& name) const;
    bool hasField(const QString& name) const
    {
        return fieldIndex(name) >= 0;
    }

    int recordCount() const
    {
        return static_cast<int>(m_view.size());
    }
    bool isEmpty() const
    {
        return m_view.isEmpty();
    }
    int recNo() const
    {
        return m_recNo;
    }
    // Moves to row n (1-based); out of range moves to the nearest end (Eof past the last row).
    void setRecNo(int n);
    void first();
    void next();
    void prior();
    void last();
    bool eof() const
    {
        return m_eof;
    }
    bool bof() const
    {
        return m_bof;
    }

    // Values of the current row (while editing or inserting: of the edit buffer). An unknown
    // field name throws DbError ("field not found"); no current row gives a null value.
    QVariant value(const QString& field) const;
    QVariant value(int index) const;
    QString text(const QString& field) const;
    QString text(int index) const;
    // Row recNo (1-based) of the visible rows, as last posted.
    const QVariantList& row(int recNo) const;

    // Moves to the first visible row whose field equals value (partial: starts with it);
    // stays put and returns false when none does.
    bool locate(const QString& field, const QVariant& value, bool caseInsensitive = false, bool partial = false);
    // Shows only the rows matching expr (see RecordFilter); the first of them becomes current.
    void setFilter(const QString& expr);
    void clearFilter();
    QString filter() const
    {
        return m_filterText;
    }

    Mode mode() const
    {
        return m_mode;
    }
    State state() const
    {
        return m_state;
    }
    void edit();
    void append();
    // Changes a field of the edit buffer; the value is converted to the field's type.
    void setValue(const QString& field, const QVariant& value);
    void setValue(int index, const QVariant& value);
    // Ends Edit or Insert: Updatable sets write the changed fields (UPDATE by key or rowid, or
    // INSERT, after which the row is read back so the database's autonumber and defaults show).
    void post();
    void cancel();
    // While editing or inserting: whether setValue has changed the field since edit() or append().
    bool isFieldChanged(int index) const
    {
        return index >= 0 && index < m_changed.size() && m_changed.at(index);
    }
    // Deletes the current row (from the table too, in Updatable mode).
    void deleteRecord();
    // Reads the rows again from the connection (sets opened from a connection only); keeps the
    // filter and, as far as possible, the record number. Local edits are dropped.
    void refresh();
    // The table that Updatable sets write to; empty otherwise.
    QString tableName() const;

private:
    friend class ConnectionCore;

    QList<FieldDef> m_fields;
    QList<QVariantList> m_rows; // every row read, including those a filter hides
    QList<qint64> m_rowIds;     // hidden rowids, parallel to m_rows, when the table has no key
    QList<int> m_view;          // indexes into m_rows of the visible rows, in order
    int m_recNo = 0;
    bool m_eof = true;
    bool m_bof = true;

    Mode m_mode = Mode::Local;
    State m_state = State::Browse;
    QVariantList m_buffer;
    QList<bool> m_changed;

    QString m_filterText;
    std::unique_ptr<RecordFilter> m_filter;
    std::shared_ptr<RecordSource> m_source;

    void syncFlags();
    int checkedIndex(const QString& field) const;
    int currentRow() const; // index into m_rows, -1 when none
    void rebuildView();
    void checkBrowseMode();
    void requireWritable() const;
    QVariant converted(int index, const QVariant& value) const;
    void writeUpdate(int rowIndex);
    void writeInsert();
    void writeDelete(int rowIndex);
    QString keyCondition(int rowIndex, QVariantList& params) const;
};

// Integer and floating-point types (not booleans, not texts).
bool isNumericType(int metaTypeId);

// Text of a value as a user sees it (dates as local date and time, booleans as True/False).
QString displayText(const QVariant& value);
