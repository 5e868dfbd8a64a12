#pragma once

#include "framework/TQvDBFormList.h"
#include "platform/db/RecordSet.h"
#include "platform/sources/MailListRow.h"
#include "platform/sources/SourceContext.h"

#include <optional>

class DataSource;
class TFormListasCorreoEdit;

// The mailing-lists window: the MAILLISTS rows with the generic record flows, edited in
// TFormListasCorreoEdit. A create that made a blank list goes straight on to edit it, so the
// recipients can be typed at once. OpenListData gives another window (the campaign editor's
// preview) the rows of one list. After every flow, store references that no row keeps any more
// (a replaced or deleted list's password) are forgotten. Main thread only.
class TQvDBFormListListasCorreo : public TQvDBFormList
{
    Q_OBJECT

public:
    explicit TQvDBFormListListasCorreo(QWidget* owner = nullptr);
    ~TQvDBFormListListasCorreo() override;

    TFormListasCorreoEdit* editor() const;

    void DataSetInsert1Execute() override;
    void DataSetEdit1Execute() override;
    void DataSetDelete1Execute() override;
    void DataSetCopyExecute() override;

    // Points target at the rows of the list with that key, read afresh from its source; leaves
    // target alone when no list has that key. The list query keeps the filter on that key.
    // Throws SourceError when the source cannot be read.
    void OpenListData(int listId, DataSource* target);

    // What OpenListData reads a list with: its row and the reader's context, for a caller that
    // reads it on a thread of its own (ListSource::open). No value when no list has that key; the
    // list query keeps the filter on that key.
    struct ListDataRequest
    {
        MailListRow row;
        SourceContext context;
    };
    std::optional<ListDataRequest> listDataRequest(int listId);
    RecordSet& listData()
    {
        return m_listData;
    }

private:
    RecordSet m_listData;

    void releaseUnusedSecrets();
};
