#pragma once

#include "app/AppStartup.h"
#include "app/MaintenanceFlows.h"
#include "app/SenderRuns.h"
#include "audience/bounces/BounceCheckFactory.h"
#include "campaigns/SenderHost.h"
#include "framework/TQvDBFormList.h"

#include <QHash>
#include <QPointer>
#include <functional>
#include <memory>

class IniFile;
class LazyTableModel;
class LogDeduplication;
class QSplitter;
class QTableView;
class QTimer;
class Ribbon;

// The application's main window: the campaign list (the generic list window over MAILINGS, with
// the campaign editor as its record editor), the sending control (start, pause, stop and the
// scheduler), the mailbox-check timer, the log grid shown while campaigns are being sent, and the
// entries to the lists, accounts, suppression, settings, statistics, maintenance, help and about
// windows. It is built once start-up (AppStartup) has opened the database and chosen the
// language. Sending threads reach it only through SenderHost (posted, never waited for), the
// maintenance flows through MaintenanceHost. Main thread only. Its sending side is in
// TQvDBFormListMailingsSending.cpp.
class TQvDBFormListMailings : public TQvDBFormList, public SenderHost, public MaintenanceHost
{
    Q_OBJECT

public:
    using WindowFactory = std::function<TQvDBForm*(QWidget* owner)>;
    // Shows the statistics window modally over owner, on campaignId when it is valid.
    using ReportsFactory = std::function<void(QWidget* owner, const QVariant& campaignId)>;

    explicit TQvDBFormListMailings(AppStartup::Result startup, QWidget* owner = nullptr);
    ~TQvDBFormListMailings() override;

    // What start-up wires in, once the modules that hold them are loaded. An action whose window or
    // thread has no factory stays disabled; a scheduler or bounce-timer tick that came before its
    // factory runs as soon as the factory is set.
    void setListsWindowFactory(WindowFactory factory);    // TQvDBFormListListasCorreo
    void setAccountsWindowFactory(WindowFactory factory); // TQvDBFormListCuentasCorreo
    void setBouncedWindowFactory(WindowFactory factory);  // TQvDBFormBounced
    // Creates the campaign editor (TFormArticulos) at once, owned by this window, makes it the
    // record editor (EditForm) and binds its data sources to this window's datasets.
    void setEditFormFactory(WindowFactory factory);
    void setSenderFactory(SenderFactory factory);
    void setBounceCheckFactory(BounceCheckFactory factory);
    void setReportsFactory(ReportsFactory factory); // TQvDBFormReports

    QString ProductName;
    QString VersionText;
    // Sending threads started and not yet finished; changed only through SetRunningSenders.
    int RunningSenders = 0;
    // Asks every running sender to stop at its next pause check; changed through setStopAll.
    bool StopAll = false;
    void setStopAll(bool on);
    QString CultureName() const;
    QString AppDirectory() const override;
    // The configuration read at start-up; null once the window has closed.
    const IniFile* ConfigFile() const
    {
        return m_configFile.get();
    }

    // Components.
    RecordSet& QueryConfiguracion()
    {
        return m_queryConfiguracion;
    }
    const RecordSet& ADOTableAccounts() const
    {
        return m_accounts;
    }
    const RecordSet& ADOTableLists() const
    {
        return m_lists;
    }
    // The account and list tables for the campaign editor's lookups (found by these names).
    DataSource* DataSourceAccounts() const
    {
        return m_dataSourceAccounts;
    }
    DataSource* DataSourceLists() const
    {
        return m_dataSourceLists;
    }
    QTimer* TimerStart() const
    {
        return m_timerStart;
    }
    QTimer* TimerBounce() const
    {
        return m_timerBounce;
    }
    // The bounce timer's busy mark: 1 while a bounce check runs.
    int timerBounceTag() const
    {
        return m_timerBounceTag;
    }
    // The running bounce check's thread; null when none runs.
    QThread* bounceThread() const;
    Ribbon* dxRibbonMain() const
    {
        return m_ribbon;
    }
    QTableView* cxGridLog() const
    {
        return m_logGrid;
    }
    LazyTableModel* logModel() const
    {
        return m_logModel;
    }
    QSplitter* cxSplitterLog() const
    {
        return m_splitter;
    }
    QWidget* statusPanel(int index) const
    {
        return m_statusPanels.value(index);
    }
    LogDeduplication* deduplication() const
    {
        return m_deduplication;
    }

    QAction* ActionStart;
    QAction* ActionPause;
    QAction* ActionStop;
    QAction* ActionFormListCorreo;
    QAction* ActionFormListCuentas;
    QAction* ActionBounced;
    QAction* ActionReports;
    QAction* ActionConfiguracion;
    QAction* ActionOptimizarDB;
    QAction* ActionCrearCopia;
    QAction* ActionRestaurarCopia;
    QAction* ActionAyuda;
    QAction* ActionAcercaDe;

    // Runs the pending rows of the upgrade file found at start-up on the shared connection.
    void UpgradeDatabase();
    void ApplyCulture(const QString& name);
    void TranslateComponents(QObject* control, bool flag);
    // RunningSenders := value (0 when negative), then pending events are processed once.
    void SetRunningSenders(int value);
    // Puts the default cursor back once the application has nothing left to do.
    static void ApplicationEvents1Idle();
    // Whether the sending thread of a campaign has been started and has not ended yet.
    bool senderRunning(int campaignId) const;

    // Action handlers.
    void ActionStartExecute();
    void ActionStartUpdate();
    void ActionPauseExecute();
    void ActionPauseUpdate();
    void ActionStopExecute();
    void ActionStopUpdate();
    void ActionFormListCorreoExecute();
    void ActionFormListCorreoUpdate();
    void ActionFormListCuentasExecute();
    void ActionFormListCuentasUpdate();
    void ActionBouncedExecute();
    void ActionBouncedUpdate();
    void ActionReportsExecute();
    void ActionReportsUpdate();
    void ActionConfiguracionExecute();
    void ActionConfiguracionUpdate();
    void ActionOptimizarDBExecute();
    // Serves compaction and restore.
    void ActionOptimizarDBUpdate();
    void ActionCrearCopiaExecute();
    void ActionCrearCopiaUpdate();
    void ActionRestaurarCopiaExecute();
    void ActionAyudaExecute();
    void ActionAcercaDeExecute();
    // The scheduler: starts every campaign that is due, not started and not finished.
    void TimerStartTimer();
    // Starts a bounce check unless one runs, then the clean-up of repeated suppression rows.
    void TimerBounceTimer();
    void FormResize();

    // SenderHost.
    void HandleSenderEvent(const CampaignProgress& campaign,
                           const QString& logText,
                           const QString& logType,
                           bool error) override;
    void SenderFinished(int campaignId, const PendingWrites& unwritten) override;
    QObject* hostObject() override;

    // MaintenanceHost.
    QWidget* dialogParent() override;
    Connection& sharedConnection() override;
    void disconnectDatabase() override;
    void reconnectDatabase(bool upgrade) override;

    // The list window's handlers, with the main window's rules.
    void DataSetInsert1Update() override;
    void DataSetEdit1Update() override;
    void DataSetDelete1Update() override;
    void DataSetCopyUpdate() override;
    void ActionBuscarUpdate() override;
    void ActionRefrescarUpdate() override;
    void ActionSeleccionarUpdate() override;
    void DataSetProviderAfterApplyUpdates() override;
    void FormShow() override;
    void FormClose() override;
    void FormCloseQuery(bool& canClose) override;
    void FormShortCut(QKeyEvent* event, bool& handled) override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    QString m_appDirectory;
    QString m_versionPath;
    QString m_connectionString;
    std::unique_ptr<IniFile> m_configFile;
    RecordSet m_queryConfiguracion;
    RecordSet m_accounts;
    RecordSet m_lists;
    DataSource* m_dataSourceAccounts;
    DataSource* m_dataSourceLists;
    QHash<qlonglong, QString> m_accountNames;
    QHash<qlonglong, QString> m_listNames;
    QHash<qlonglong, QString> m_campaignNames;
    bool m_campaignNamesStale = true;

    Ribbon* m_ribbon = nullptr;
    QSplitter* m_splitter = nullptr;
    QTableView* m_logGrid = nullptr;
    LazyTableModel* m_logModel = nullptr;
    QTimer* m_logRefresh = nullptr;
    QList<QWidget*> m_statusPanels;
    QTimer* m_timerStart;
    QTimer* m_timerBounce;
    int m_timerBounceTag = 0;
    LogDeduplication* m_deduplication;
    int m_sortColumn = 0;
    Qt::SortOrder m_sortOrder = Qt::DescendingOrder;

    WindowFactory m_listsWindowFactory;
    WindowFactory m_accountsWindowFactory;
    WindowFactory m_bouncedWindowFactory;
    WindowFactory m_editFormFactory;
    SenderFactory m_senderFactory;
    BounceCheckFactory m_bounceCheckFactory;
    ReportsFactory m_reportsFactory;
    bool m_startTickMissed = false;  // the scheduler ticked before the sender factory was set
    bool m_bounceTickMissed = false; // the bounce timer ticked before the bounce-check factory was set
    SenderRuns m_runs;
    QHash<int, bool> m_pauseBeforeStart; // a started campaign's Pause, given back if its set-up fails
    QTimer* m_progressPoll = nullptr;
    bool m_settingUpShown = false;
    QPointer<QThread> m_bounceThread;

    void buildActions();
    void buildRibbon();
    void buildCampaignGrid();
    void buildLogGrid();
    void buildStatusBar();

    bool settingFlag(const QString& field) const;
    QString settingText(const QString& field) const;
    SenderContext senderContext(int campaignId);
    void startSender(int campaignId, bool pauseBefore);
    void applyProgress(const CampaignProgress& campaign);
    void pollSenders();
    void showSendingStatus();
    void stopBeforeClosing();
    void writeUnwritten();
    // The focused campaign row of QueryMaster; false when the list is closed or empty.
    bool focusedRow();
    bool focusedFlag(const QString& field);
    // Runs fn on the grid row of a campaign, keeping the focused row; false when there is none.
    bool withCampaignRow(int campaignId, const std::function<void(RecordSet&)>& fn);
    void setRowFlags(int campaignId, bool start, bool pause);
    void showModalWindow(const WindowFactory& factory);
    void reopenAccounts();
    void reopenLists();
    void reopenCampaignNames();
    void readCampaignNames();
    void scheduleLogRefresh();
    void refreshLog(bool evenWhenHidden = false);
    void waitForBounceCheck();
};

extern TQvDBFormListMailings* QvDBFormListMailings;
