#pragma once

#include "platform/db/ClientField.h"
#include "platform/db/DbError.h"

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <functional>
#include <memory>

class DataSetProvider;

// The silent end of an operation that a handler chose to abort; callers catch it and carry on.
class AbortError : public std::exception
{
public:
    const char* what() const noexcept override
    {
        return "Operation aborted";
    }
};

// A record buffer with a change log, fed by a provider: records are fetched into memory, edited,
// inserted and deleted there, and written back by applyUpdates. Until then every change can be
// taken back (cancelUpdates). A field may hold a nested dataset of detail records.
// Record numbers are 1-based. Main thread only.
class ClientDataSet : public QObject
{
    Q_OBJECT

public:
    enum class State
    {
        Inactive,
        Browse,
        Edit,
        Insert
    };
    enum class UpdateStatus
    {
        Unmodified,
        Modified,
        Inserted,
        Deleted
    };
    enum class ReconcileAction
    {
        Skip,   // the change stays pending
        Abort,  // the change stays pending; no further errors are reconciled
        Cancel, // the record goes back to its fetched values
    };
    enum class DataAction
    {
        Fail,  // the error reaches the caller
        Abort, // the operation ends with AbortError
    };
    using NewRecordHandler = std::function<void(ClientDataSet&)>;
    using PostErrorHandler = std::function<void(ClientDataSet&, const DbError&, DataAction&)>;
    using ReconcileErrorHandler = std::function<void(ClientDataSet&, const ApplyError&, UpdateKind, ReconcileAction&)>;

    explicit ClientDataSet(QObject* parent = nullptr);
    ~ClientDataSet() override;

    // Opens an empty dataset with the given fields, without a provider.
    void createDataSet(const QList<ClientField>& fields);

    void setProvider(DataSetProvider* provider)
    {
        m_provider = provider;
    }
    DataSetProvider* provider() const
    {
        return m_provider;
    }
    // Records fetched per open; all when < 0.
    void setPacketRecords(int count)
    {
        m_packetRecords = count;
    }
    // Fetches from the provider. Throws DbError.
    void open();
    void close();
    bool active() const
    {
        return m_state != State::Inactive;
    }

    const QList<ClientField>& fields() const
    {
        return m_fields;
    }
    int fieldCount() const
    {
        return static_cast<int>(m_fields.size());
    }
    int fieldIndex(const QString& name) const; // case-insensitive; -1 when absent
    bool hasField(const QString& name) const
    {
        return fieldIndex(name) >= 0;
    }
    const ClientField& field(const QString& name) const; // throws DbError when absent
    void setFieldReadOnly(const QString& name, bool readOnly);
    void setFieldRequired(const QString& name, bool required);

    int recordCount() const
    {
        return static_cast<int>(m_records.size());
    }
    bool isEmpty() const
    {
        return m_records.isEmpty();
    }
    int recNo() const;
    void setRecNo(int recNo);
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

    // Values of the current record (of the edit buffer while editing). Nested fields read null.
    QVariant value(const QString& name) const;
    QVariant value(int index) const;
    QString text(const QString& name) const;
    // The nested dataset of the current record; null when the field is not nested.
    ClientDataSet* nestedDataSet(const QString& name) const;
    ClientDataSet* nestedDataSet(int index) const;
    // Needs Edit or Insert state; the value is converted to the field's type (DbError when it does
    // not fit). Read-only fields may be set by code; controls honour the flag.
    void setValue(const QString& name, const QVariant& value);
    void setValue(int index, const QVariant& value);
    void setText(const QString& name, const QString& text)
    {
        setValue(name, QVariant(text));
    }

    State state() const
    {
        return m_state;
    }
    bool canModify() const
    {
        return m_state != State::Inactive;
    }
    // New record before the current one (insert) or after the last (append); runs OnNewRecord.
    void insert();
    void append();
    void edit();
    // Ends Edit or Insert; a required field without a value is refused (through OnPostError).
    void post();
    void cancel();
    void deleteRecord();
    // Whether the current edit buffer holds a change.
    bool modified() const
    {
        return m_state != State::Browse && m_state != State::Inactive && m_modified;
    }
    void setModified(bool modified);
    UpdateStatus updateStatus() const;
    // Pending changes: records inserted, changed or deleted since the last apply, nested ones too.
    qint64 changeCount() const;
    // Takes back every pending change.
    void cancelUpdates();
    // Posts a pending edit, then writes every pending change through the provider. Records that
    // fail go through OnReconcileError and stay pending unless it resolves them. Returns the number
    // of errors. Throws DbError when the transaction itself fails.
    int applyUpdates(int maxErrors);
    QString lastApplyError() const
    {
        return m_lastApplyError;
    }
    bool lastApplyNotFound() const
    {
        return m_lastApplyNotFound;
    }

    // A copy of the records (nested ones included) positioned on the same record; no provider.
    std::unique_ptr<ClientDataSet> cloneCursor() const;

    // Free counter for the handlers (temporary autonumbers count down from it).
    int Tag() const
    {
        return m_tag;
    }
    void setTag(int tag)
    {
        m_tag = tag;
    }

    // While disabled, bound controls are not told of changes; enabling tells them once.
    void disableControls();
    void enableControls();
    bool controlsDisabled() const
    {
        return m_disabled > 0;
    }

    // Run before every post, so bound controls write what they hold into the buffer; a handler
    // may throw (a value that does not fit), which ends the post like any post error.
    void addUpdateRecordHandler(QObject* owner, std::function<void()> handler);
    void removeUpdateRecordHandlers(QObject* owner);

    NewRecordHandler OnNewRecord;
    PostErrorHandler OnPostError;
    ReconcileErrorHandler OnReconcileError;

signals:
    // The current record, its values or the state changed.
    void dataChanged();

private:
    struct Record
    {
        quint64 id = 0;
        QVariantList values;
        QVariantList original;
        QList<std::shared_ptr<ClientDataSet>> nested; // per field; null for plain fields
        UpdateStatus status = UpdateStatus::Unmodified;
    };

    struct UpdateRecordHandler
    {
        QPointer<QObject> owner;
        std::function<void()> handler;
    };

    DataSetProvider* m_provider = nullptr;
    QList<UpdateRecordHandler> m_updateRecordHandlers;
    int m_packetRecords = -1;
    QList<ClientField> m_fields;
    QList<Record> m_records;
    QList<Record> m_deleted;
    QList<Record> m_base; // the records as last fetched or applied
    int m_current = -1;   // index into m_records
    bool m_eof = true;
    bool m_bof = true;
    State m_state = State::Inactive;
    Record m_buffer;
    int m_insertAt = 0;
    bool m_modified = false;
    int m_tag = 0;
    int m_disabled = 0;
    quint64 m_nextId = 1;
    QString m_lastApplyError;
    bool m_lastApplyNotFound = false;

    void notify();
    void requireActive() const;
    void checkBrowseMode();
    void syncFlags();
    int checkedIndex(const QString& name) const;
    Record newRecord();
    QVariant converted(int index, const QVariant& value) const;
    void startInsert(int position);
    void postChecked();
    int indexOfId(quint64 id) const;
    void mergeApplied(const QHash<quint64, QVariantList>& refreshed);
    void revertRecord(quint64 id);
    static Record deepCopy(const Record& record);
};
