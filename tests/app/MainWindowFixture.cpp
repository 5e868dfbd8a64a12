#include "tests/app/MainWindowFixture.h"

#include "app/AppStartup.h"
#include "platform/text/TextTable.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/RecordSetModel.h"
#include "tests/common/TestPaths.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QTableView>
#include <QTest>
#include <QTimer>

StubEditor::StubEditor(QWidget* owner)
    : TQvDBForm(owner)
    , DataSourceMaster(new DataSource(this))
{
    setObjectName(QStringLiteral("FormArticulos"));
    DataSourceMaster->setObjectName(QStringLiteral("DataSourceMaster"));
}

void StubEditor::FormShow()
{
    // showings counts this editor's showings; totalShowings is static, so it adds up over every
    // editor in the process and is not reset between tests.
    ++showings;
    ++totalShowings;
    // A zero timer closes the dialog from the event loop with mrCancel, so FormShow returns before
    // the dialog ends.
    QTimer::singleShot(0, this, [this] { QDialog::done(mrCancel); });
}

void MainWindowFixture::SetUp()
{
    m_data = std::make_unique<DataFolder>(QByteArray());
    m_data->write(QStringLiteral("cfg.ini"), DataFolder::standardConfig(m_data->path()));
    // A connection of its own, apart from the data module's, so tests read and write the database
    // as another program would.
    m_db.open(QStringLiteral("Provider=SQLite;Data Source=%1;").arg(m_data->databasePath()));
    // Each prompt is recorded, then answered with the next queued answer; with answers {mrYes},
    // the first prompt gets mrYes and every later one gets mrOk.
    MessageDialog::setTestHook([this](const MessageDialog::Request& request) {
        messages << request;
        if (answers.empty()) {
            return static_cast<int>(mrOk);
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    });
    TextTable::instance().setCultureName(QString());
    m_dataModule = std::make_unique<TDataModuleMain>(nullptr, testpaths::idiomaDatabase());
    DataModuleMain = m_dataModule.get();
    // Pointed at this test's data module; TearDown sets it back to null before the module is
    // destroyed.
    TQvDBForm::setConnection(&m_dataModule->connection());
}

void MainWindowFixture::TearDown()
{
    // Order matters: the window goes first, since it uses the shared connection; then the
    // connection pointer, the module and the hooks; the data folder is deleted last, after the
    // fixture's own connection is closed.
    close();
    TQvDBForm::setConnection(nullptr);
    m_dataModule.reset();
    MessageDialog::setTestHook(nullptr);
    MessageDialog::resetTexts();
    TextTable::instance().setCultureName(QString());
    m_db.close();
    m_data.reset();
}

TQvDBFormListMailings* MainWindowFixture::open(bool show)
{
    // Any earlier window is closed first, so every call to open() runs start-up again.
    close();
    AppStartup::Result startup = AppStartup::run(m_dataModule->connection(), m_data->path());
    if (!startup.databaseOpen) {
        return nullptr;
    }
    m_window = std::make_unique<TQvDBFormListMailings>(std::move(startup));
    // Senders made by this factory append their campaign ids to `started`, which the fixture and
    // the senders share.
    m_window->setSenderFactory(StandInSender::factory(started, senderOptions));
    m_window->setEditFormFactory([](QWidget* owner) { return new StubEditor(owner); });
    if (show) {
        m_window->show();
        // Lets the work queued by show() run before the action states are computed.
        QApplication::processEvents();
    }
    updateActions();
    return m_window.get();
}

void MainWindowFixture::close()
{
    if (!m_window) {
        return;
    }
    gate->release(1000000);
    if (m_window->isVisible()) {
        m_window->close();
    }
    m_window.reset();
    // Stand-in threads end with their end call; let their deferred deletes run.
    QApplication::processEvents();
}

void MainWindowFixture::exec(const QString& sql, const QVariantList& params)
{
    m_db.execute(sql, params);
}

QVariant MainWindowFixture::scalar(const QString& sql, const QVariantList& params)
{
    return m_db.scalar(sql, params);
}

void MainWindowFixture::addAccount(int id, const QString& name, bool verified)
{
    exec(QStringLiteral("INSERT INTO ACCOUNTS (ID_ACCOUNTS, AccountName, Verified) VALUES (?, ?, ?)"),
         {id, name, verified});
}

void MainWindowFixture::addList(int id, const QString& name)
{
    exec(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName) VALUES (?, ?)"), {id, name});
}

void MainWindowFixture::addCampaign(int id, const QString& name, int account, int list)
{
    exec(QStringLiteral("INSERT INTO MAILINGS (ID_MAILINGS, CampaignName, ID_ACCOUNTS, ID_MAILLISTS) "
                        "VALUES (?, ?, ?, ?)"),
         {id, name, account, list});
}

int MainWindowFixture::gridRowOf(int id) const
{
    const RecordSetModel* model = m_window->gridModel();
    // A linear scan in view order; the first row whose ID_MAILINGS matches wins.
    for (int row = 0; row < model->rowCount(); ++row) {
        if (model->value(row, QStringLiteral("ID_MAILINGS")).toInt() == id) {
            return row;
        }
    }
    return -1;
}

QVariant MainWindowFixture::gridValue(int id, const QString& field) const
{
    const int row = gridRowOf(id);
    return row < 0 ? QVariant() : m_window->gridModel()->value(row, field);
}

void MainWindowFixture::focusCampaign(int id)
{
    const int row = gridRowOf(id);
    // A failed ASSERT in a void helper returns only from the helper; the calling test goes on with
    // whatever row was focused before.
    ASSERT_GE(row, 0) << "campaign " << id << " is not in the grid";
    m_window->cxGrid1()->setCurrentIndex(m_window->gridModel()->index(row, 0));
    updateActions();
}

void MainWindowFixture::updateActions()
{
    m_window->actionUpdater()->updateNow();
}

bool MainWindowFixture::waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    // The condition is checked before the deadline, so one that already holds returns true at
    // once. Each round processes events for up to 20 ms, so signals queued from sender threads
    // reach the window.
    QDeadlineTimer deadline(timeoutMs);
    while (!condition()) {
        if (deadline.hasExpired()) {
            return false;
        }
        QApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}
