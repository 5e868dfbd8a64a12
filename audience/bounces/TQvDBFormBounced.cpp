/*
 * Shows three editable lists of MAILINGS_LOG rows (subscriptions, cancellations and returned
 * mail), each page with its own query, model, navigator, grid and row-count label, all indexed by
 * Page. Rows typed in the grid or imported from a text file get their campaign, date, error flag
 * and LogType from beforePost. Button handlers go through run(), which shows any error they throw.
 * The check action starts or follows a TQvBounceCheck pass through the startBounceCheck and
 * runningBounceCheck callbacks, shows its progressed reports and lets the user interrupt it. When
 * the pass ends, pages not being edited are read again, edited ones once their row is posted, and
 * a summary dialog appears if the check was started here.
 */
#include "audience/bounces/TQvDBFormBounced.h"

#include "audience/bounces/TQvBounceCheck.h"
#include "framework/RunShowingErrors.h"
#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/text/TextTable.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/EditableRecordSetModel.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/GridExportDialog.h"
#include "platform/ui/GridView.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/RecordNavigator.h"
#include "ui_TQvDBFormBounced.h"

#include <QAction>
#include <QDateTime>
#include <QFile>
#include <QProgressBar>
#include <QStringDecoder>

namespace
{
// One entry per page, looked up as kinds[page], so its order follows Page.
struct PageKind
{
    // Written into LogType on every posted row and matched by that page's query.
    const char* logType;
    // Stored in the Error column of the page's rows.
    bool error;
    // Inserted by querySql between the FROM and ORDER BY lines.
    const char* whereLine;
};

// The kind of row each page lists; the returned-mail query is written with two blanks after WHERE.
const std::array<PageKind, 3> kinds = {{{"Subscribe", false, "WHERE LogType = 'Subscribe'"},
                                        {"UnSubscribe", false, "WHERE LogType = 'UnSubscribe'"},
                                        {"BouncedFailed", true, "WHERE  LogType = 'BouncedFailed'"}}};

// The file's lines as a text list reads them: CR LF, LF or CR end a line, a break at the end adds
// no empty line; the encoding is the byte-order mark's, else the system's.
QStringList readLines(const QString& path, qint64 maxBytes)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw DbError(QStringLiteral("%1: %2").arg(path, file.errorString()));
    }
    // The whole file is held in memory, so its size is checked first; the message gives the limit
    // in whole MB, e.g. a limit of 10485760 bytes reads "10".
    if (file.size() > maxBytes) {
        throw DbError(Translate(QStringLiteral("%1: el archivo ocupa más de %2 MB."))
                          .arg(path, QString::number(maxBytes / (1024 * 1024))));
    }
    const QByteArray bytes = file.readAll();
    const std::optional<QStringConverter::Encoding> bom = QStringConverter::encodingForData(bytes);
    QStringDecoder decoder(bom.value_or(QStringConverter::System));
    QString text = decoder.decode(bytes);
    // A leading U+FEFF left in the decoded text is dropped, so the first imported line does not
    // carry it.
    if (!text.isEmpty() && text.front() == QChar(0xfeff)) {
        text.remove(0, 1);
    }
    QStringList lines;
    qsizetype start = 0;
    // Trace: "a\r\nb\n" gives "a" at i=1, skips the LF, then gives "b" at i=4; start becomes 5,
    // the text's size, so no empty last line. "a\n\nb" gives "a", "" and "b".
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c != u'\r' && c != u'\n') {
            continue;
        }
        lines << text.mid(start, i - start);
        if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n') {
            ++i;
        }
        start = i + 1;
    }
    if (start < text.size()) {
        lines << text.mid(start);
    }
    return lines;
}
} // namespace

TQvDBFormBounced::TQvDBFormBounced(QWidget* owner)
    : TQvDBForm(owner)
    , m_ui(std::make_unique<Ui::TQvDBFormBounced>())
    , m_updater(new ActionUpdater(this))
{
    m_ui->setupUi(this);
    ActionCheck = m_ui->ActionCheck;
    addAction(ActionCheck);
    m_navigators = {m_ui->navigatorS, m_ui->navigatorC, m_ui->navigatorB};
    m_countLabels = {m_ui->LabelRowsS, m_ui->LabelRowsC, m_ui->LabelRowsB};
    m_grids = {m_ui->cxGridS, m_ui->cxGridC, m_ui->cxGridB};
    // Indexed by page, so each model's beforePost hook stamps the rows of its own page.
    const std::array<void (TQvDBFormBounced::*)(RecordSet&), 3> beforePosts = {
        &TQvDBFormBounced::QuerySuscripcionesBeforePost,
        &TQvDBFormBounced::QueryCancelacionesBeforePost,
        &TQvDBFormBounced::QueryBouncedBeforePost};
    for (int page = 0; page < 3; ++page) {
        auto* model = new EditableRecordSetModel(this);
        model->setColumns({{QStringLiteral("LogText"), QStringLiteral("Email")}});
        const auto handler = beforePosts[page];
        model->beforePost = [this, handler](RecordSet& dataSet) { (this->*handler)(dataSet); };
        m_models[page] = model;
        RecordNavigator* navigator = m_navigators[page];
        navigator->attach(m_grids[page], model);
        navigator->onError = [this](const QString& message) {
            MessageDialog::messageDlg(message, DialogType::Error, ButtonOk, this);
        };
        const auto countChanged = [this, page] { updateCount(static_cast<Page>(page)); };
        connect(model, &EditableRecordSetModel::stateChanged, this, countChanged);
        connect(model, &QAbstractItemModel::modelReset, this, countChanged);
    }
    for (QPushButton* button : {m_ui->dxBarButton1S, m_ui->dxBarButton1C, m_ui->dxBarButton1B}) {
        // The three import buttons share one handler, which picks the page from the current tab.
        connect(button, &QPushButton::clicked, this, [this] { run([this] { dxBarButton1Click(); }); });
    }
    connect(m_ui->cxButton1, &QPushButton::clicked, this, [this] { run([this] { cxButton1Click(); }); });
    connect(m_ui->cxButton2, &QPushButton::clicked, this, [this] { run([this] { cxButton2Click(); }); });
    connect(m_ui->cxButton3, &QPushButton::clicked, this, [this] { run([this] { cxButton3Click(); }); });
    connect(ActionCheck, &QAction::triggered, this, [this] { run([this] { ActionCheckExecute(); }); });
    // The button fires the action, so both paths share the action's enabled state and its error
    // handling.
    connect(m_ui->cxButtonCheck, &QPushButton::clicked, ActionCheck, &QAction::trigger);
    connect(
        ActionCheck, &QAction::changed, this, [this] { m_ui->cxButtonCheck->setEnabled(ActionCheck->isEnabled()); });
    m_updater->add(ActionCheck, [this] { ActionCheckUpdate(); });
    connect(m_ui->cxButtonCerrar, &QPushButton::clicked, this, [this] { setModalResult(mrCancel); });
    connect(m_ui->stopCheckButton, &QPushButton::clicked, this, [this] { stopBounceCheck(); });

    for (int page = 0; page < 3; ++page) {
        openQuery(static_cast<Page>(page));
    }
}

// Each model holds a pointer into m_queries, so it is detached before the record sets go away.
TQvDBFormBounced::~TQvDBFormBounced()
{
    for (EditableRecordSetModel* model : m_models) {
        model->setRecordSet(nullptr);
    }
}

QString TQvDBFormBounced::querySql(Page page)
{
    // E.g. the Bounced page reads "SELECT * FROM MAILINGS_LOG \r\nWHERE  LogType =
    // 'BouncedFailed'\r\nORDER BY LogDate DESC", newest rows first.
    return QStringLiteral("SELECT * FROM MAILINGS_LOG \r\n") + QLatin1String(kinds[page].whereLine) +
           QStringLiteral("\r\nORDER BY LogDate DESC");
}

void TQvDBFormBounced::run(const std::function<void()>& handler)
{
    RunShowingErrors(this, handler);
}

void TQvDBFormBounced::openQuery(Page page)
{
    // The model points at m_queries[page], so it lets go before that record set is replaced.
    m_models[page]->setRecordSet(nullptr);
    m_queries[page] = connection().openUpdatable(querySql(page));
    // Set only once the query opened, so a page whose open threw keeps counting 0 rows and is
    // retried by ActionCheckUpdate.
    m_open[page] = true;
    m_models[page]->setRecordSet(&m_queries[page]);
    GridView::bestFit(m_grids[page]);
}

void TQvDBFormBounced::updateCount(Page page)
{
    m_countLabels[page]->setText(QString::number(m_open[page] ? m_queries[page].recordCount() : 0));
}

void TQvDBFormBounced::beforePost(Page page, RecordSet& dataSet)
{
    // Suppression rows belong to no campaign; the date is that of the last change.
    dataSet.setValue(QStringLiteral("ID_MAILINGS"), 0);
    dataSet.setValue(QStringLiteral("LogDate"), QDateTime::currentDateTime());
    dataSet.setValue(QStringLiteral("Error"), kinds[page].error);
    dataSet.setValue(QStringLiteral("LogType"), QLatin1String(kinds[page].logType));
}

void TQvDBFormBounced::QuerySuscripcionesBeforePost(RecordSet& dataSet)
{
    beforePost(Suscripciones, dataSet);
}

void TQvDBFormBounced::QueryCancelacionesBeforePost(RecordSet& dataSet)
{
    beforePost(Cancelaciones, dataSet);
}

void TQvDBFormBounced::QueryBouncedBeforePost(RecordSet& dataSet)
{
    beforePost(Bounced, dataSet);
}

void TQvDBFormBounced::dxBarButton1Click()
{
    // The tab index is taken as a Page; a tab outside the three pages does nothing.
    const int page = m_ui->cxPageControl1->currentIndex();
    if (page >= Suscripciones && page <= Bounced) {
        ImportAddresses(static_cast<Page>(page));
    }
}

void TQvDBFormBounced::ImportAddresses(Page page)
{
    const FileDialog::Result chosen = FileDialog::getOpenFileName(
        this, QString(), Translate(QStringLiteral("Archivos de Texto|*.txt|Archivos de Texto|*.csv")));
    if (!chosen.accepted()) {
        return;
    }
    // The file is read before the grid is touched, so a file that cannot be read leaves a
    // half-typed row as it was.
    const QStringList lines = readLines(chosen.fileName, MaxImportBytes);
    // A row being typed is finished first, so the import starts from a posted grid.
    if (!m_navigators[page]->postRow()) {
        return;
    }
    RecordSet& dataSet = m_queries[page];
    // Rows go in one by one, each stored when posted: a failure keeps those before it.
    struct Resume
    {
        EditableRecordSetModel* model;
        ~Resume()
        {
            model->reload();
        }
    } resume{m_models[page]};
    // Every line, an empty one included, becomes one row with the line as LogText.
    for (const QString& line : lines) {
        dataSet.append();
        try {
            dataSet.setValue(QStringLiteral("LogText"), line);
            beforePost(page, dataSet);
            dataSet.post();
        } catch (...) {
            // The appended row is dropped so the record set does not stay in insert mode, and the
            // error goes on to run() to be shown.
            dataSet.cancel();
            throw;
        }
    }
}

void TQvDBFormBounced::exportPage(Page page)
{
    exportGridWithDialog(this, m_grids[page], Translate(QStringLiteral("Exportar datos")));
}

void TQvDBFormBounced::cxButton1Click()
{
    exportPage(Suscripciones);
}

void TQvDBFormBounced::cxButton2Click()
{
    exportPage(Cancelaciones);
}

void TQvDBFormBounced::cxButton3Click()
{
    exportPage(Bounced);
}

void TQvDBFormBounced::ActionCheckUpdate()
{
    // The action is enabled when there is no way to ask whether a check runs, or none runs.
    const bool enabled = !bounceCheckRunning || !bounceCheckRunning();
    ActionCheck->setEnabled(enabled);
    if (!enabled) {
        // A check the timer started is shown too.
        followBounceCheck();
        return;
    }
    for (int page = 0; page < 3; ++page) {
        // A page never opened is retried on every update; a stale page is read again once, as soon
        // as no row is being edited there.
        if (!m_open[page] || (m_stale[page] && !m_models[page]->isEditing())) {
            m_stale[page] = false;
            run([this, page] { openQuery(static_cast<Page>(page)); });
        }
    }
}

void TQvDBFormBounced::ActionCheckExecute()
{
    if (startBounceCheck) {
        startBounceCheck();
        // Set before following, since following may meet an already-ended report and checkEnded
        // consumes the flag at once.
        m_summaryWanted = true;
        followBounceCheck();
        // Nothing started (no database): no summary is owed to a later check.
        m_summaryWanted = m_followed != nullptr;
    }
}

void TQvDBFormBounced::followBounceCheck()
{
    // Only one pass is followed at a time; a running thread that is not a TQvBounceCheck is not
    // followed.
    if (m_followed || !runningBounceCheck) {
        return;
    }
    auto* pass = qobject_cast<TQvBounceCheck*>(runningBounceCheck());
    if (!pass) {
        return;
    }
    m_followed = pass;
    m_lastProgress = BounceCheckProgress();
    // The pass is captured so onCheckProgress can drop reports of a pass no longer followed.
    connect(pass, &TQvBounceCheck::progressed, this, [this, pass](const BounceCheckProgress& progress) {
        onCheckProgress(pass, progress);
    });
    // Its last report may be gone before it is read: a pass that ends unreported ends with what is known.
    connect(pass, &QThread::finished, this, [this, pass] {
        BounceCheckProgress last = m_lastProgress;
        last.ended = true;
        onCheckProgress(pass, last);
    });
    m_ui->checkProgress->show();
    m_ui->stopCheckButton->setEnabled(true);
    m_ui->stopCheckButton->show();
    // Reads the latest report directly, so the label is filled before the next progressed signal.
    onCheckProgress(pass, pass->progress());
}

void TQvDBFormBounced::onCheckProgress(const TQvBounceCheck* pass, const BounceCheckProgress& progress)
{
    // Reports of a pass no longer followed are late copies.
    if (!m_followed || pass != m_followed.data()) {
        return;
    }
    m_lastProgress = progress;
    if (progress.ended) {
        checkEnded(progress);
        return;
    }
    if (m_followed->isInterruptionRequested()) {
        return; // the label says that it stops
    }
    // An empty account means no mailbox has started yet.
    if (progress.account.isEmpty()) {
        m_ui->checkStatusLabel->setText(Translate(QStringLiteral("Comprobando las cuentas de correo...")));
    } else {
        // E.g. mailboxesDone 2 of 5 shows "3 de 5"; std::min keeps "5 de 5" once the last mailbox
        // is done.
        m_ui->checkStatusLabel->setText(Translate(QStringLiteral("Comprobando %1 (%2 de %3). Mensajes leídos: %4"))
                                            .arg(progress.account)
                                            .arg(std::min(progress.mailboxesDone + 1, progress.mailboxes))
                                            .arg(progress.mailboxes)
                                            .arg(progress.messagesRead));
    }
}

void TQvDBFormBounced::stopBounceCheck()
{
    if (!m_followed) {
        return;
    }
    // Only a request: the label changes now, and the end still arrives through progressed or
    // finished.
    m_followed->requestInterruption();
    m_ui->stopCheckButton->setEnabled(false);
    m_ui->checkStatusLabel->setText(Translate(QStringLiteral("Deteniendo la comprobación...")));
}

void TQvDBFormBounced::checkEnded(const BounceCheckProgress& progress)
{
    // Cleared first, so the finished notice that follows an ended report is ignored by
    // onCheckProgress.
    m_followed = nullptr;
    m_ui->checkProgress->hide();
    m_ui->stopCheckButton->hide();
    m_ui->checkStatusLabel->setText(checkSummary(progress, true));
    refreshPages();
    // std::exchange clears the flag, so the dialog shows once, and only for a check started from
    // this form.
    if (std::exchange(m_summaryWanted, false)) {
        MessageDialog::messageDlg(checkSummary(progress, false), DialogType::Information, ButtonOk, this);
    }
}

void TQvDBFormBounced::refreshPages()
{
    for (int page = 0; page < 3; ++page) {
        // A row being typed is not dropped: that page is read again once it is posted.
        if (m_models[page]->isEditing()) {
            m_stale[page] = true;
        } else {
            m_stale[page] = false;
            run([this, page] { openQuery(static_cast<Page>(page)); });
        }
    }
}

QString TQvDBFormBounced::checkSummary(const BounceCheckProgress& progress, bool oneLine)
{
    QStringList items{Translate(QStringLiteral("Mensajes leídos: %1")).arg(progress.messagesRead),
                      Translate(QStringLiteral("Suscripciones añadidas: %1")).arg(progress.subscriptions),
                      Translate(QStringLiteral("Cancelaciones añadidas: %1")).arg(progress.cancellations),
                      Translate(QStringLiteral("Correos devueltos añadidos: %1")).arg(progress.bounces)};
    if (!progress.failedAccounts.isEmpty()) {
        items << Translate(QStringLiteral("Cuentas que no se pudieron leer: %1"))
                     .arg(progress.failedAccounts.join(QStringLiteral(", ")));
    }
    const QString title = progress.cancelled ? Translate(QStringLiteral("Comprobación cancelada."))
                                             : Translate(QStringLiteral("Comprobación terminada."));
    // E.g. oneLine gives "Comprobación terminada. Mensajes leídos: 3; Suscripciones añadidas: 1;
    // Cancelaciones añadidas: 0; Correos devueltos añadidos: 2."; otherwise the title and each
    // item go on lines of their own.
    return oneLine ? title + QLatin1Char(' ') + items.join(QStringLiteral("; ")) + QLatin1Char('.')
                   : title + QLatin1Char('\n') + items.join(QLatin1Char('\n'));
}

void TQvDBFormBounced::FormClose()
{
    TQvDBForm::FormClose();
    // A row left half typed is dropped with the window, as closing a query drops it.
    for (EditableRecordSetModel* model : m_models) {
        // Runs after the base close, so every page's pending edit is cancelled rather than posted.
        model->cancel();
    }
}
