#pragma once

#include "audience/bounces/BounceCheckProgress.h"
#include "framework/TQvDBForm.h"
#include "platform/db/RecordSet.h"

#include <QPointer>
#include <array>
#include <functional>
#include <memory>

class ActionUpdater;
class EditableRecordSetModel;
class QAction;
class QLabel;
class QTableView;
class RecordNavigator;
class TQvBounceCheck;
class QThread;

namespace Ui
{
class TQvDBFormBounced;
}

// "Suscripciones y correos devueltos": the suppression rows of MAILINGS_LOG (campaign 0), one page
// per kind (confirmed subscriptions, cancellations, returned mail). The user adds, changes and
// deletes addresses in the grids (each row written to the table when posted, with the campaign,
// date, error flag and kind of its page set first), imports a text file of addresses into the
// active page, exports a page, and starts a bounce check at once ("Comprobar"). While a check runs
// (started here or by the timer) the window shows how far it has come and can stop it; when it
// ends the pages are read again and the window sums up what the check did (for a check started
// here, also in a message). Main thread only.
class TQvDBFormBounced : public TQvDBForm
{
    Q_OBJECT

public:
    enum Page
    {
        Suscripciones = 0,
        Cancelaciones = 1,
        Bounced = 2
    };

    explicit TQvDBFormBounced(QWidget* owner = nullptr);
    ~TQvDBFormBounced() override;

    // Set by whoever creates the window: starts a bounce check (the main window's bounce timer
    // handler), and tells whether one runs (none set: never).
    std::function<void()> startBounceCheck;
    std::function<bool()> bounceCheckRunning;
    // The running pass, followed while the window is open (none set or null: nothing shown).
    std::function<QThread*()> runningBounceCheck;

    QAction* ActionCheck;

    RecordSet& query(Page page)
    {
        return m_queries[page];
    }
    EditableRecordSetModel* model(Page page) const
    {
        return m_models[page];
    }
    RecordNavigator* navigator(Page page) const
    {
        return m_navigators[page];
    }
    ActionUpdater* actionUpdater() const
    {
        return m_updater;
    }
    // The designed text of a page's query (three lines joined by CR LF).
    static QString querySql(Page page);
    // Longest import file read, in bytes.
    static constexpr qint64 MaxImportBytes = 256LL * 1024 * 1024;

    // Handlers.
    void QuerySuscripcionesBeforePost(RecordSet& dataSet);
    void QueryCancelacionesBeforePost(RecordSet& dataSet);
    void QueryBouncedBeforePost(RecordSet& dataSet);
    void dxBarButton1Click();
    void cxButton1Click();
    void cxButton2Click();
    void cxButton3Click();
    void ActionCheckUpdate();
    void ActionCheckExecute();
    // Reads a text file chosen by the user into the page's query, one row per line as read.
    void ImportAddresses(Page page);

    void FormClose() override;

    // What a check did, one item per line (the message) or on one line (the window).
    static QString checkSummary(const BounceCheckProgress& progress, bool oneLine);

private:
    const std::unique_ptr<Ui::TQvDBFormBounced> m_ui;
    ActionUpdater* m_updater;
    std::array<RecordSet, 3> m_queries;
    std::array<bool, 3> m_open{};
    std::array<EditableRecordSetModel*, 3> m_models{};
    std::array<RecordNavigator*, 3> m_navigators{};
    std::array<QLabel*, 3> m_countLabels{};
    std::array<QTableView*, 3> m_grids{};

    void openQuery(Page page);
    void beforePost(Page page, RecordSet& dataSet);
    void updateCount(Page page);
    void exportPage(Page page);
    void run(const std::function<void()>& handler);

    QPointer<TQvBounceCheck> m_followed;
    BounceCheckProgress m_lastProgress;
    bool m_summaryWanted = false;
    // Pages to read again once their pending row is posted or dropped.
    std::array<bool, 3> m_stale{};

    void followBounceCheck();
    void onCheckProgress(const TQvBounceCheck* pass, const BounceCheckProgress& progress);
    void checkEnded(const BounceCheckProgress& progress);
    void stopBounceCheck();
    void refreshPages();
};
