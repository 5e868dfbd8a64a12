#pragma once

#include "platform/db/RecordSet.h"

#include <QPointer>
#include <QString>
#include <QWidget>
#include <atomic>
#include <functional>

class DataSource;
class EditorTask;
class PreviewRequestFilter;
class QAction;
class QLabel;
class QSpinBox;
class QToolBar;
class QVBoxLayout;
class QWebEngineView;
class RecordSet;
class TQvDBFormListListasCorreo;

// The content of the campaign editor's "Vista previa" tab: the recipients of the campaign's list,
// one at a time, with sender, recipient, merged subject and the merged body in a browser.
//
// The editor, at each ribbon tab change with "Vista previa" active, calls setCampaign() with what
// it captured (subject, CurrentBody, ...) and then openPreview(). The navigation actions, the
// record box and the list and count labels sit in navigationBar(); the editor may move them into
// its ribbon group "Lista de candidatos" instead. The page is AppDirectory/temp/preview.htm (the
// folder is created when missing); a body holding "<?php" is run through php first, in a private
// work folder.
//
// Reading the list and running the PHP wait on a source or a program: they are tasks
// (taskStarted), run on a thread of their own, that can be cancelled; the rest is done at once.
// The page is shown as a mail reader shows a message: none of its scripts run, and it loads no
// local file but itself and the campaign's own images (PreviewRequestFilter). The web engine
// starts with the first page shown. Main thread only.
class CampaignPreview : public QWidget
{
    Q_OBJECT

public:
    // What the preview shows besides the recipient's row, captured by the editor.
    struct Campaign
    {
        QString subject; // the campaign's Subject
        QString body;    // CurrentBody
        bool isPlainText = false;
        QString accountName; // the account lookup's text, shown as the sender
        QString emailField;  // the list's EmailField
    };

    explicit CampaignPreview(QWidget* parent = nullptr);
    ~CampaignPreview() override;

    void setAppDirectory(const QString& folder);
    void setCampaign(const Campaign& campaign);
    const Campaign& campaign() const
    {
        return m_campaign;
    }

    // The opening at a tab change: empties the labels, lets go of the previous recipients (so that
    // nothing of another campaign's list is shown or sent), re-reads the list query of listsForm
    // and starts reading the list's recipients (listDataRequest, then ListSource::open on a task).
    // Once read they are attached to DataSourcePreview, the first one is drawn and opened()
    // follows. The editor calls it only when the campaign has a list (an ID_MAILLISTS of 0 only
    // switches the panels). An error of the source is shown in the window's error box; the
    // preview then stays empty.
    void openPreview(TQvDBFormListListasCorreo& listsForm, int listId, const QString& listName);
    // Stops waiting for the list or the PHP; what is shown stays.
    void cancel();
    // The list or the PHP is being waited for.
    bool isWorking() const;

    // The preview record set: attached by openPreview, kept until the next opening replaces it.
    DataSource* DataSourcePreview() const
    {
        return m_dataSourcePreview;
    }
    // The attached record set, positioned on the recipient shown; null before the first opening.
    RecordSet* previewRecords() const;

    // The redraw: record number, count, labels, the page; tells the new test address. A missing
    // EmailField column throws DbError after the page is drawn.
    void DataSetOpExecute();
    // Merges the current recipient into subject (changed in place) and a copy of the body, writes
    // the page and shows it; a body holding PHP is run through php first, on a task, and the page
    // follows when it ends. Returns the page's path; nothing happens (empty path) without records.
    // A PHP failure is shown in the page. Throws std::runtime_error when the page cannot be written.
    QString RenderPreview(RecordSet* records, QString& subject);

    void DataSetFirst1Execute();
    void DataSetPrior1Execute();
    void DataSetNext1Execute();
    void DataSetLast1Execute();
    // Enabled states: "Primero" and "Anterior" off on record 1, "Siguiente" and "Último" off on
    // the last record, all four off without records.
    void DataSetFirst1Update();
    void DataSetNext1Update();
    // Enter in the record box: moves to the typed record, kept within 1 and the count.
    void cxBarEditRecNoKeyDown();
    // Leaving the record box: it shows the current record number again.
    void cxBarEditRecNoPropertiesValidate();

    QAction* DataSetFirst1;
    QAction* DataSetPrior1;
    QAction* DataSetNext1;
    QAction* DataSetLast1;
    QAction* DataSetOp;
    QSpinBox* cxBarEditRecNo;
    QLabel* dxBarStaticList;
    QLabel* dxBarStaticCount;
    QLabel* cxLabelDe;
    QLabel* cxLabelPara;
    QLabel* cxLabelAsunto;
    QWebEngineView* WebBrowser;

    QToolBar* navigationBar() const
    {
        return m_navigationBar;
    }
    // Puts the editor's attachment view between the header and the browser.
    void setAttachmentView(QWidget* view);
    QString pagePath() const;

    PreviewRequestFilter* requestFilter() const
    {
        return m_filter;
    }

signals:
    // The redraw's recipient address, for the test address box; empty when there is none.
    void testAddressChanged(const QString& address);
    // The browser finished loading the page of the last redraw.
    void pageLoaded(bool ok);
    // A task began: reading the list or running the PHP.
    void taskStarted(EditorTask* task);
    // The list's recipients are attached and the first one drawn (or the list has none).
    void opened();
    // The page of the last redraw is written and the browser asked to show it.
    void pageWritten(const QString& path);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void runShowingErrors(const std::function<void()>& handler);
    void startTask(const QString& text, std::function<std::function<void()>(const std::atomic_bool&)> work);
    void showPage(const QString& path, const QString& html);
    void writePage(const QString& path, const QString& html);
    // The browser's page, set up for showing messages on first use.
    void prepareBrowser();

    DataSource* m_dataSourcePreview;
    QToolBar* m_navigationBar;
    QVBoxLayout* m_layout;
    QWidget* m_attachmentView = nullptr;
    Campaign m_campaign;
    QString m_appDirectory;
    // The recipients read by the last opening.
    RecordSet m_records;
    PreviewRequestFilter* m_filter;
    bool m_browserReady = false;
    QPointer<EditorTask> m_task;
};
