/*
 * Keeps a provider's fetched rows in memory as records with per-dataset ids, and logs every change
 * against them until applyUpdates writes it back. m_records holds the live list, m_base a snapshot
 * as last fetched or applied, m_deleted the removed records still owed a Delete, and m_buffer the
 * one record being edited or inserted. edit or insert fills the buffer, post validates it and
 * writes it into m_records with an updated status, and cancel drops it. Every cursor move first
 * posts a pending edit through checkBrowseMode. Each visible change ends in notify, which
 * disableControls can hold back.
 */
#include "platform/db/ClientDataSet.h"

#include "platform/db/DataSetProvider.h"
#include "platform/db/SqliteStatement.h"
#include "platform/text/TextTable.h"

#include <QDateTime>
#include <climits>

ClientDataSet::ClientDataSet(QObject* parent)
    : QObject(parent)
{
}

ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::notify()
{
    // While disableControls has been called more often than enableControls, changes are not
    // signalled; enableControls emits once when the count returns to zero.
    if (m_disabled == 0) {
        emit dataChanged();
    }
}

void ClientDataSet::disableControls()
{
    ++m_disabled;
}

void ClientDataSet::enableControls()
{
    // The > 0 guard keeps an unmatched enableControls from driving the count negative; disable,
    // disable, enable, enable emits only on the second enable.
    if (m_disabled > 0 && --m_disabled == 0) {
        emit dataChanged();
    }
}

void ClientDataSet::addUpdateRecordHandler(QObject* owner, std::function<void()> handler)
{
    m_updateRecordHandlers.append({owner, std::move(handler)});
}

void ClientDataSet::removeUpdateRecordHandlers(QObject* owner)
{
    // Also drops entries whose owner has since been destroyed (the QPointer reads null), so dead
    // handlers do not pile up.
    m_updateRecordHandlers.removeIf([owner](const UpdateRecordHandler& h) { return !h.owner || h.owner == owner; });
}

void ClientDataSet::requireActive() const
{
    if (m_state == State::Inactive) {
        throw DbError(QStringLiteral("Cannot perform this operation on a closed dataset"));
    }
}

void ClientDataSet::createDataSet(const QList<ClientField>& fields)
{
    // close clears every record and emits only if the dataset was active; the notify below then
    // announces the new, empty dataset.
    close();
    m_fields = fields;
    m_state = State::Browse;
    syncFlags();
    notify();
}

void ClientDataSet::open()
{
    if (!m_provider) {
        throw DbError(QStringLiteral("Missing data provider or data packet"));
    }
    close();
    // The packet size comes from setPacketRecords; the default of -1 asks for every row.
    DataSetProvider::Packet packet = m_provider->getRecords(m_packetRecords);
    m_fields = packet.fields;
    for (QVariantList& row : packet.rows) {
        Record r = newRecord();
        // values and original start equal, so the record is Unmodified and revertRecord can later
        // restore exactly these values.
        r.values = row;
        r.original = row;
        m_records.append(std::move(r));
    }
    // Snapshot that cancelUpdates restores.
    m_base = m_records;
    m_state = State::Browse;
    m_current = m_records.isEmpty() ? -1 : 0;
    syncFlags();
    notify();
}

void ClientDataSet::close()
{
    m_records.clear();
    m_deleted.clear();
    m_base.clear();
    m_buffer = Record();
    m_current = -1;
    m_modified = false;
    // Read before the state changes, so closing an already closed dataset emits nothing.
    const bool wasActive = m_state != State::Inactive;
    m_state = State::Inactive;
    syncFlags();
    if (wasActive) {
        notify();
    }
}

int ClientDataSet::fieldIndex(const QString& name) const
{
    for (int i = 0; i < m_fields.size(); ++i) {
        // The first match wins, so of two fields differing only in case the earlier one is always
        // found.
        if (m_fields.at(i).name().compare(name, Qt::CaseInsensitive) == 0) {
            return i;
        }
    }
    return -1;
}

int ClientDataSet::checkedIndex(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0) {
        throw DbError(QStringLiteral("Field '%1' not found").arg(name));
    }
    return i;
}

const ClientField& ClientDataSet::field(const QString& name) const
{
    return m_fields.at(checkedIndex(name));
}

void ClientDataSet::setFieldReadOnly(const QString& name, bool readOnly)
{
    m_fields[checkedIndex(name)].readOnly = readOnly;
    // Only readOnly triggers a notify; setFieldRequired stays silent because the required flag is
    // read only when postChecked runs.
    notify();
}

void ClientDataSet::setFieldRequired(const QString& name, bool required)
{
    m_fields[checkedIndex(name)].required = required;
}

void ClientDataSet::syncFlags()
{
    // Brings m_current into 0..size-1, or -1 when empty; with 3 records and m_current 5 it becomes
    // 2. eof is set here only for an empty list; next sets it on reaching the end.
    if (m_current >= m_records.size()) {
        m_current = static_cast<int>(m_records.size()) - 1;
    }
    if (m_records.isEmpty()) {
        m_current = -1;
    } else if (m_current < 0) {
        m_current = 0;
    }
    m_eof = m_records.isEmpty();
    m_bof = m_current <= 0;
}

int ClientDataSet::recNo() const
{
    // A record being inserted is not yet in m_records, so it has no number; otherwise numbers are
    // the 1-based index.
    if (m_state == State::Insert) {
        return 0;
    }
    return m_current + 1;
}

void ClientDataSet::checkBrowseMode()
{
    requireActive();
    // Moving the cursor first posts a pending edit or insert; if post throws, the move never
    // happens.
    if (m_state == State::Edit || m_state == State::Insert) {
        post();
    }
}

void ClientDataSet::setRecNo(int recNo)
{
    checkBrowseMode();
    // Out-of-range numbers are clamped: with 4 records setRecNo(9) lands on index 3 and
    // setRecNo(0) on index 0. On an empty dataset the clamp gives 0 and syncFlags turns it into
    // -1.
    m_current = std::clamp(recNo - 1, 0, std::max(0, recordCount() - 1));
    syncFlags();
    notify();
}

void ClientDataSet::first()
{
    checkBrowseMode();
    m_current = 0;
    syncFlags();
    notify();
}

void ClientDataSet::next()
{
    checkBrowseMode();
    if (m_current + 1 < m_records.size()) {
        ++m_current;
        syncFlags();
    } else {
        // eof stays set until a later syncFlags, which clears it on a non-empty list, so a loop of
        // next() until eof() ends after the last record has been visited.
        m_eof = true; // stays on the last record
    }
    notify();
}

void ClientDataSet::prior()
{
    checkBrowseMode();
    if (m_current > 0) {
        --m_current;
    }
    syncFlags();
    m_bof = m_current <= 0;
    notify();
}

void ClientDataSet::last()
{
    checkBrowseMode();
    // On an empty list this is -1, which syncFlags keeps.
    m_current = static_cast<int>(m_records.size()) - 1;
    syncFlags();
    notify();
}

QVariant ClientDataSet::value(const QString& name) const
{
    return value(checkedIndex(name));
}

QVariant ClientDataSet::value(int index) const
{
    // Nested fields always read as an invalid QVariant; their records are reached through
    // nestedDataSet.
    if (index < 0 || index >= m_fields.size() || m_fields.at(index).isNested()) {
        return {};
    }
    // While editing, reads come from the buffer, so unposted values are visible; QList::value
    // gives an invalid QVariant for a missing index.
    if (m_state == State::Edit || m_state == State::Insert) {
        return m_buffer.values.value(index);
    }
    if (m_current < 0 || m_current >= m_records.size()) {
        return {};
    }
    return m_records.at(m_current).values.value(index);
}

QString ClientDataSet::text(const QString& name) const
{
    return displayText(value(name));
}

ClientDataSet* ClientDataSet::nestedDataSet(const QString& name) const
{
    return nestedDataSet(checkedIndex(name));
}

ClientDataSet* ClientDataSet::nestedDataSet(int index) const
{
    if (index < 0 || index >= m_fields.size() || !m_fields.at(index).isNested()) {
        return nullptr;
    }
    if (m_state == State::Edit || m_state == State::Insert) {
        // The edit buffer is a copy of the record whose shared pointers reach the same detail
        // datasets, so detail changes made during an edit are not held back by cancel.
        return m_buffer.nested.value(index).get();
    }
    if (m_current < 0 || m_current >= m_records.size()) {
        return nullptr;
    }
    return m_records.at(m_current).nested.value(index).get();
}

QVariant ClientDataSet::converted(int index, const QVariant& value) const
{
    const FieldDef& f = m_fields.at(index).def;
    // A null or invalid input becomes a null of the field's type, never an error.
    if (!value.isValid() || value.isNull()) {
        return QVariant(QMetaType(f.type));
    }
    const int from = value.metaType().id();
    // Matching types, and fields with no known type, pass the value through unchanged; text inputs
    // are trimmed before any parsing below.
    if (from == f.type || f.type == QMetaType::UnknownType) {
        return value;
    }
    const QString text = value.toString().trimmed();
    switch (f.type) {
    case QMetaType::QString:
        return from == QMetaType::QDateTime ? sqlDateTimeText(value.toDateTime()) : value.toString();
    case QMetaType::QDateTime:
        // Dates become midnight of that day; any other non-string source breaks out to the error
        // below.
        if (from == QMetaType::QDate) {
            return QDateTime(value.toDate(), QTime(0, 0));
        }
        if (from == QMetaType::QString) {
            if (text.isEmpty()) {
                return QVariant(QMetaType(f.type));
            }
            // Text is tried first in the SQL form, then as day/month/year with a time, then as
            // day/month/year alone at midnight; text matching none of these throws.
            QDateTime dt = parseSqlDateTime(text);
            if (!dt.isValid()) {
                dt = QDateTime::fromString(text, QStringLiteral("dd/MM/yyyy HH:mm:ss"));
            }
            if (!dt.isValid()) {
                dt = QDateTime(QDate::fromString(text, QStringLiteral("dd/MM/yyyy")), QTime(0, 0));
            }
            if (dt.isValid()) {
                return dt;
            }
        }
        break;
    case QMetaType::Bool:
        if (from == QMetaType::QString) {
            // The words true and false match in any case, "1" and "-1" count as true, "0" as
            // false, blank text gives null and any other text throws. Non-text sources go through
            // toBool.
            if (text.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0 || text == QLatin1String("1") ||
                text == QLatin1String("-1")) {
                return true;
            }
            if (text.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0 || text == QLatin1String("0")) {
                return false;
            }
            if (text.isEmpty()) {
                return QVariant(QMetaType(f.type));
            }
            break;
        }
        return value.toBool();
    default: {
        if (from == QMetaType::QString && text.isEmpty()) {
            return QVariant(QMetaType(f.type));
        }
        QVariant v = from == QMetaType::QString ? QVariant(text) : value;
        if (f.type == QMetaType::Int || f.type == QMetaType::LongLong) {
            bool ok = false;
            const qlonglong n = from == QMetaType::QString ? text.toLongLong(&ok) : v.toLongLong(&ok);
            // Both integer kinds are parsed as 64-bit, and an Int field refuses values outside int
            // instead of truncating them: "3000000000" throws for Int but is stored as 3000000000
            // for LongLong.
            if (ok && (f.type == QMetaType::LongLong || (n >= INT_MIN && n <= INT_MAX))) {
                return f.type == QMetaType::Int ? QVariant(static_cast<int>(n)) : QVariant(n);
            }
            break;
        }
        // Every other type relies on QVariant::convert; a refused conversion falls through to the
        // throw.
        if (v.convert(QMetaType(f.type))) {
            return v;
        }
        break;
    }
    }
    // Every path that breaks out of the switch ends here, naming the rejected value and the field.
    throw DbError(
        Translate(QStringLiteral("'%1' no es un valor válido para el campo '%2'.")).arg(value.toString(), f.name));
}

void ClientDataSet::setValue(const QString& name, const QVariant& value)
{
    setValue(checkedIndex(name), value);
}

void ClientDataSet::setValue(int index, const QVariant& value)
{
    if (index < 0 || index >= m_fields.size()) {
        throw DbError(QStringLiteral("Field index out of range"));
    }
    if (m_state != State::Edit && m_state != State::Insert) {
        throw DbError(QStringLiteral("Dataset not in edit or insert mode"));
    }
    if (m_fields.at(index).isNested()) {
        throw DbError(QStringLiteral("Field '%1' holds a nested dataset").arg(m_fields.at(index).name()));
    }
    // Conversion happens before the store, so a rejected value leaves the buffer and the modified
    // flag as they were.
    m_buffer.values[index] = converted(index, value);
    m_modified = true;
    notify();
}

void ClientDataSet::setModified(bool modified)
{
    // Outside Edit and Insert the flag is ignored; modified() reports false there in any case.
    if (m_state == State::Edit || m_state == State::Insert) {
        m_modified = modified;
    }
}

ClientDataSet::Record ClientDataSet::newRecord()
{
    Record r;
    // Ids only grow within a dataset and are never reused, so a DeltaRecord or ApplyError id still
    // finds its record after inserts and deletes reorder the list.
    r.id = m_nextId++;
    for (const ClientField& f : m_fields) {
        // A field of unknown type starts as a null string.
        r.values.append(QVariant(QMetaType(f.def.type == QMetaType::UnknownType ? QMetaType::QString : f.def.type)));
        if (f.isNested()) {
            // Each nested field gets a fresh, empty detail dataset built from the field's detail
            // definitions and owned only through the shared pointer.
            auto detail = std::make_shared<ClientDataSet>();
            detail->createDataSet(*f.nested);
            r.nested.append(detail);
        } else {
            r.nested.append(nullptr);
        }
    }
    r.original = r.values;
    return r;
}

void ClientDataSet::startInsert(int position)
{
    checkBrowseMode();
    m_buffer = newRecord();
    m_buffer.status = UpdateStatus::Inserted;
    m_insertAt = position;
    m_state = State::Insert;
    // OnNewRecord runs in Insert state so it can set defaults with setValue; if it throws, the
    // insert is cancelled and the dataset is back in Browse before the exception leaves.
    if (OnNewRecord) {
        try {
            OnNewRecord(*this);
        } catch (...) {
            cancel();
            throw;
        }
    }
    // Reset after the handler, so defaults it wrote do not count as an edit by the user.
    m_modified = false;
    notify();
}

void ClientDataSet::insert()
{
    requireActive();
    // Inserts before the current record; on an empty dataset at position 0.
    startInsert(m_current < 0 ? 0 : m_current);
}

void ClientDataSet::append()
{
    requireActive();
    startInsert(recordCount());
}

void ClientDataSet::edit()
{
    requireActive();
    // A second edit, or edit during an insert, is a no-op, so an unposted buffer is never
    // overwritten.
    if (m_state == State::Edit || m_state == State::Insert) {
        return;
    }
    if (m_current < 0) {
        throw DbError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    }
    // The buffer is a copy; the record itself changes only when post succeeds.
    m_buffer = m_records.at(m_current);
    m_state = State::Edit;
    m_modified = false;
    notify();
}

void ClientDataSet::postChecked()
{
    for (int i = 0; i < m_fields.size(); ++i) {
        const ClientField& f = m_fields.at(i);
        // Checked before anything is written, so a refused post leaves the dataset in Edit or
        // Insert with the buffer intact.
        if (f.required && !f.isNested() && m_buffer.values.value(i).isNull()) {
            throw DbError(Translate(QStringLiteral("El campo '%1' debe tener un valor.")).arg(f.name()));
        }
    }
    if (m_state == State::Edit) {
        Record& r = m_records[m_current];
        // Only a real difference marks the record; an edit that changed nothing leaves it
        // Unmodified, and an Inserted record stays Inserted however often it is edited.
        if (m_buffer.values != r.values) {
            r.values = m_buffer.values;
            if (r.status == UpdateStatus::Unmodified) {
                r.status = UpdateStatus::Modified;
            }
        }
    } else {
        // The stored position is clamped into 0..recordCount: an m_insertAt of 7 with 5 records
        // appends at index 5.
        const int at = std::clamp(m_insertAt, 0, recordCount());
        m_records.insert(at, m_buffer);
        m_current = at;
    }
    m_buffer = Record();
    m_state = State::Browse;
    m_modified = false;
    syncFlags();
}

void ClientDataSet::post()
{
    requireActive();
    if (m_state != State::Edit && m_state != State::Insert) {
        return;
    }
    try {
        // Iterates a copy, so a handler that adds or removes handlers does not disturb the loop;
        // handlers whose owner is gone are skipped.
        const QList<UpdateRecordHandler> handlers = m_updateRecordHandlers;
        for (const UpdateRecordHandler& h : handlers) {
            if (h.owner) {
                h.handler();
            }
        }
        postChecked();
    } catch (const DbError& e) {
        // Without a handler, or when it leaves Fail, the original DbError is rethrown unchanged.
        DataAction action = DataAction::Fail;
        if (OnPostError) {
            OnPostError(*this, e, action);
        }
        if (action == DataAction::Abort) {
            throw AbortError();
        }
        throw;
    }
    notify();
}

void ClientDataSet::cancel()
{
    if (m_state != State::Edit && m_state != State::Insert) {
        return;
    }
    m_buffer = Record();
    m_state = State::Browse;
    m_modified = false;
    syncFlags();
    notify();
}

// Deleting during an insert only discards the buffer; during an edit the unposted changes are
// dropped and the current record is then deleted.
void ClientDataSet::deleteRecord()
{
    requireActive();
    if (m_state == State::Insert) {
        cancel();
        return;
    }
    if (m_state == State::Edit) {
        cancel();
    }
    if (m_current < 0) {
        throw DbError(QStringLiteral("Cannot perform this operation on an empty dataset"));
    }
    Record r = m_records.takeAt(m_current);
    // A record inserted since the last apply simply disappears, since no Delete is ever sent for
    // it; any other record moves to m_deleted so applyUpdates can send a Delete with its original
    // values.
    if (r.status != UpdateStatus::Inserted) {
        r.status = UpdateStatus::Deleted;
        m_deleted.append(std::move(r));
    }
    syncFlags();
    notify();
}

ClientDataSet::UpdateStatus ClientDataSet::updateStatus() const
{
    if (m_state == State::Insert) {
        return UpdateStatus::Inserted;
    }
    if (m_current < 0) {
        return UpdateStatus::Unmodified;
    }
    return m_records.at(m_current).status;
}

qint64 ClientDataSet::changeCount() const
{
    // Counts each deleted record, each live record not Unmodified, and the pending changes of
    // every live record's details; 1 deletion, 2 edits and 1 detail insert give 4.
    qint64 count = m_deleted.size();
    for (const Record& r : m_records) {
        if (r.status != UpdateStatus::Unmodified) {
            ++count;
        }
        for (const auto& detail : r.nested) {
            if (detail) {
                count += detail->changeCount();
            }
        }
    }
    return count;
}

ClientDataSet::Record ClientDataSet::deepCopy(const Record& record)
{
    // A plain copy of Record shares its detail datasets; each is replaced by a clone so edits to
    // the copy cannot reach the source.
    Record copy = record;
    for (auto& detail : copy.nested) {
        if (detail) {
            detail = std::shared_ptr<ClientDataSet>(detail->cloneCursor().release());
        }
    }
    return copy;
}

void ClientDataSet::cancelUpdates()
{
    requireActive();
    m_buffer = Record();
    m_state = State::Browse;
    m_modified = false;
    // m_base shares its detail datasets with m_records, so restoring the list alone does not undo
    // detail changes; each active detail is cancelled in turn below.
    m_records = m_base;
    m_deleted.clear();
    for (Record& r : m_records) {
        for (const auto& detail : r.nested) {
            if (detail && detail->active()) {
                detail->cancelUpdates();
            }
        }
    }
    syncFlags();
    notify();
}

int ClientDataSet::indexOfId(quint64 id) const
{
    for (int i = 0; i < m_records.size(); ++i) {
        if (m_records.at(i).id == id) {
            return i;
        }
    }
    return -1;
}

// Unmodified records are left alone; changed ones take the provider's refreshed values when it
// sent any, then become the new originals, and the snapshot is retaken.
void ClientDataSet::mergeApplied(const QHash<quint64, QVariantList>& refreshed)
{
    for (Record& r : m_records) {
        if (r.status == UpdateStatus::Unmodified) {
            continue;
        }
        if (refreshed.contains(r.id)) {
            r.values = refreshed.value(r.id);
        }
        r.original = r.values;
        r.status = UpdateStatus::Unmodified;
    }
    m_deleted.clear();
    m_base = m_records;
}

// An inserted record is removed, an edited one gets its originals back, and a deleted one returns
// at the end of the list rather than at its former position.
void ClientDataSet::revertRecord(quint64 id)
{
    const int i = indexOfId(id);
    if (i >= 0) {
        Record& r = m_records[i];
        if (r.status == UpdateStatus::Inserted) {
            m_records.removeAt(i);
        } else {
            r.values = r.original;
            r.status = UpdateStatus::Unmodified;
        }
        return;
    }
    for (int d = 0; d < m_deleted.size(); ++d) {
        if (m_deleted.at(d).id == id) {
            Record r = m_deleted.takeAt(d);
            r.status = UpdateStatus::Unmodified;
            m_records.append(std::move(r));
            return;
        }
    }
}

int ClientDataSet::applyUpdates(int maxErrors)
{
    // A pending edit is posted first, so it joins the delta; a refused post throws before anything
    // is sent.
    checkBrowseMode();
    if (!m_provider) {
        throw DbError(QStringLiteral("Missing data provider or data packet"));
    }
    // Deletes go first, then edits and inserts in the order of the records.
    QList<DeltaRecord> delta;
    for (const Record& r : m_deleted) {
        delta.append({UpdateKind::Delete, r.id, r.original, {}});
    }
    for (const Record& r : m_records) {
        if (r.status == UpdateStatus::Modified) {
            delta.append({UpdateKind::Modify, r.id, r.original, r.values});
        } else if (r.status == UpdateStatus::Inserted) {
            delta.append({UpdateKind::Insert, r.id, {}, r.values});
        }
    }
    // Nothing pending: the provider is not called at all.
    if (delta.isEmpty()) {
        return 0;
    }
    const DataSetProvider::Outcome outcome = m_provider->applyUpdates(m_fields, delta, maxErrors);
    if (outcome.errors.isEmpty()) {
        m_lastApplyError.clear();
        m_lastApplyNotFound = false;
        mergeApplied(outcome.refreshed);
        syncFlags();
        notify();
        return 0;
    }
    for (const ApplyError& error : outcome.errors) {
        // Each error overwrites the previous one, so afterwards these hold the last error
        // examined.
        m_lastApplyError = error.message;
        m_lastApplyNotFound = error.recordNotFound;
        // A handler of an earlier error may have written this record already.
        const int at = indexOfId(error.id);
        bool pending = at >= 0 && m_records.at(at).status != UpdateStatus::Unmodified;
        for (const Record& r : m_deleted) {
            pending = pending || r.id == error.id;
        }
        if (!pending) {
            continue;
        }
        // The cursor moves to a failing live record so OnReconcileError can read it with value();
        // a deleted record has no position and the cursor stays.
        if (at >= 0) {
            m_current = at;
            syncFlags();
        }
        ReconcileAction action = ReconcileAction::Skip;
        if (OnReconcileError) {
            OnReconcileError(*this, error, error.kind, action);
        }
        // Skip leaves the change pending; Abort also stops any remaining errors from reaching the
        // handler.
        if (action == ReconcileAction::Cancel) {
            revertRecord(error.id);
            syncFlags();
        } else if (action == ReconcileAction::Abort) {
            break;
        }
    }
    // The last error is kept only while changes remain pending.
    if (changeCount() == 0) {
        // Every failure was resolved by the handlers.
        m_lastApplyError.clear();
        m_lastApplyNotFound = false;
    }
    notify();
    // The provider's error count, including errors that were skipped or not reconciled after an
    // Abort.
    return static_cast<int>(outcome.errors.size());
}

std::unique_ptr<ClientDataSet> ClientDataSet::cloneCursor() const
{
    // The clone has no provider, handlers or deleted records, and an Edit or Insert state becomes
    // Browse, so an unposted buffer is not carried over.
    auto clone = std::make_unique<ClientDataSet>();
    clone->m_fields = m_fields;
    for (const Record& r : m_records) {
        clone->m_records.append(deepCopy(r));
    }
    // Record statuses are copied, so the clone still counts the pending changes, but its
    // cancelUpdates only goes back to this cloned moment.
    clone->m_base = clone->m_records;
    clone->m_nextId = m_nextId;
    clone->m_current = m_current;
    clone->m_state = m_state == State::Inactive ? State::Inactive : State::Browse;
    clone->syncFlags();
    return clone;
}
