#pragma once

#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariant>
#include <QWebEngineView>
#include <functional>
#include <memory>
#include <optional>

class QTemporaryDir;
class QWebEngineLoadingInfo;

// The campaign editor's HTML design view: a web view whose document is in design mode.
//
// Hooks for the tools that act on the document (table tools, merge fields, preview):
// - runScript(js) runs a script in the page and waits for its result (bounded); page() is there
//   for asynchronous calls. Two helpers are defined in every document:
//   corvaneSelectionElement() (the element the selection is in, or the element selected as an
//   object) and corvaneSelectedTable() (the TABLE around it, or null).
// - insertHtml(html) pastes a fragment at the caret; false when an object is selected or there
//   is no selection.
// - selectedText(), html(), bodyText(); modified() is emitted after every change made through
//   this class, every key typed into the document and any other change of the document seen by
//   the state tick.
// The web engine starts with the first call that needs the page (documentPage()), never with
// the view itself, so that a hidden editor costs no start-up time.
// A load may be asked for while another is still under way (its wait lets other handlers run):
// the latest one wins, and html() and bodyText() wait for it. Main thread only.
class DesignView : public QWebEngineView
{
    Q_OBJECT

public:
    // The formatting commands of the ribbon, in the order of its action list.
    static const QStringList Commands;

    // What one state tick reads from the document.
    struct State
    {
        bool valid = false; // false: no document yet, or the tick is still waiting for the page
        QString fontName;
        QString foreColor; // the colour value with red in the low byte, as decimal text
        QString backColor;
        QString fontSize;
        QList<bool> commandStates; // one per entry of Commands
        bool inTable = false;
    };

    explicit DesignView(QWidget* parent = nullptr);
    ~DesignView() override;

    // Longest wait for the page, in milliseconds, for loads and script calls; a page slower than
    // that is taken as not answering. Tests may shorten it.
    static int pageTimeoutMs();
    static void setPageTimeoutMs(int ms);

    // Whether the latest load has given a document.
    bool hasDocument() const
    {
        return m_hasDocument;
    }
    // Whether a load has been asked for and has not ended yet.
    bool isLoading() const
    {
        return m_requestedLoad != m_finishedLoad;
    }
    // The page, created (and the web engine started) on first use.
    QWebEnginePage* documentPage();
    // Starts the web engine, then (from the event loop) loads an empty document, so that the first
    // real load is quick.
    void warmUp();
    // Replaces the document with the text (the utf-8 META rule applies) and waits for it, within
    // pageTimeoutMs(). False when the page has not finished loading it by then.
    bool loadHtml(const QString& html);
    // Waits (within timeoutMs, or pageTimeoutMs() for -1) for a load under way; false when it has
    // not ended.
    bool waitForLoad(int timeoutMs = -1);
    // The document as HTML text: the loaded text itself while nothing changed it. Waits for a load
    // under way. Empty when nothing was ever loaded; nothing (no value) when the page did not
    // answer in time or its load failed, as the document is then unknown.
    std::optional<QString> html();
    // The text of the document's body; no value as for html().
    std::optional<QString> bodyText();
    QString selectedText();

    // document.execCommand; modified() follows whether or not the command did anything.
    void execCommand(const QString& command, bool showUI, const QString& value);
    bool queryCommandState(const QString& command);
    QString queryCommandValue(const QString& command);
    bool insertHtml(const QString& html);
    void focusDocument();

    // Runs a script and waits for its result (within timeoutMs, or pageTimeoutMs() for -1); an
    // invalid QVariant when the page does not answer.
    QVariant runScript(const QString& script, int timeoutMs = -1);
    // One round trip for the whole ribbon state; the callback runs when the page answers.
    // Returns false (and does not call back) when a previous query is still out.
    bool queryState(std::function<void(const State&)> callback);
    // The same, waiting for the answer (for tests and benchmarks).
    State queryStateNow();

signals:
    void modified();
    // A key the document does not use: Escape.
    void escapePressed();
    // The latest load ended (or a newer one replaced it).
    void loadSettled();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void childEvent(QChildEvent* event) override;

private:
    std::unique_ptr<QTemporaryDir> m_folder;
    // False from the destructor on: the page answers pending scripts while it is destroyed.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    QString m_loadedHtml;
    bool m_pageReady = false;
    bool m_hasDocument = false;
    bool m_stateQueryOut = false;
    int m_seenMutations = 0;
    // Serials of the latest load asked for and of the latest that ended; its URL carries it.
    int m_requestedLoad = 0;
    int m_finishedLoad = 0;
    QUrl m_requestedUrl;

    void watchFocusProxy();
    // Asks for the load without waiting; returns its serial.
    int requestLoad(const QString& html);
    void loadingChanged(const QWebEngineLoadingInfo& info);
    // The script's answer when it came from the latest document; no value otherwise.
    std::optional<QVariant> askDocument(const QString& expression);
    static State stateFrom(const QVariant& answer);
    void noteMutations(int count);
};
