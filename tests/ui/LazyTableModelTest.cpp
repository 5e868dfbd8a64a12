#include "platform/ui/LazyTableModel.h"

#include "platform/db/BackgroundRowCount.h"
#include "platform/db/DbError.h"
#include "platform/ui/GridView.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <gtest/gtest.h>

namespace
{
constexpr int totalRows = 200000;
const QString connectionName = "lazyModelTest";

// One SQLite file of 200,000 log rows for the whole suite; dates repeat in threes, so the key
// decides the order inside a group.
class LazyTableModelTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        dir = new QTemporaryDir;
        QSqlDatabase db = QSqlDatabase::addDatabase("QSQLITE", connectionName);
        db.setDatabaseName(databasePath());
        ASSERT_TRUE(db.open());
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec("PRAGMA journal_mode = WAL")); // as the program's database
        ASSERT_TRUE(query.exec("CREATE TABLE MAILINGS_LOG (ID_MAILINGS_LOG INTEGER PRIMARY KEY AUTOINCREMENT, "
                               "ID_MAILINGS INTEGER, LogDate DATETIME, LogType VARCHAR(50), Error BOOLEAN DEFAULT 0, "
                               "LogText TEXT)"));
        ASSERT_TRUE(query.exec(QString("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < %1) "
                                       "INSERT INTO MAILINGS_LOG (ID_MAILINGS_LOG, ID_MAILINGS, LogDate, LogType, "
                                       "Error, LogText) SELECT x, x % 7, datetime('2026-01-01', '+' || (x / 3) || "
                                       "' seconds'), 'MailSend', x % 2, 'mensaje ' || x FROM c")
                                   .arg(totalRows)))
            << query.lastError().text().toStdString();
    }

    static void TearDownTestSuite()
    {
        QSqlDatabase::removeDatabase(connectionName);
        delete dir;
    }

    void SetUp() override
    {
        model = std::make_unique<LazyTableModel>(connectionName, "MAILINGS_LOG", "ID_MAILINGS_LOG");
        model->setColumns(
            {{"ID_MAILINGS", "Campaña"}, {"LogDate", "Fecha"}, {"Error", "Error"}, {"LogText", "Mensaje"}});
        model->setSort("LogDate", Qt::DescendingOrder);
        model->setPageSize(100);
        model->setCheckColumn(2);
        model->refresh();
    }

public:
    static QString databasePath()
    {
        return dir->filePath("DB.sqlite");
    }

protected:
    static inline QTemporaryDir* dir = nullptr;
    std::unique_ptr<LazyTableModel> model;
};
} // namespace

TEST_F(LazyTableModelTest, ShowingTopAndEndReadsOnlyAFewPages)
{
    QTableView view;
    GridView::setup(&view);
    view.setSortingEnabled(false);
    view.setModel(model.get());
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
    QCoreApplication::processEvents();

    EXPECT_EQ(model->rowCount(), totalRows);
    EXPECT_LE(model->pagesRead(), 2);
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), QString("mensaje %1").arg(totalRows));

    view.scrollToBottom();
    QCoreApplication::processEvents();
    view.viewport()->repaint();
    EXPECT_EQ(view.verticalScrollBar()->value(), view.verticalScrollBar()->maximum());
    EXPECT_LE(model->pagesRead(), 4);
    EXPECT_EQ(model->data(model->index(totalRows - 1, 3)).toString(), QString("mensaje 1"));
    EXPECT_EQ(model->headerData(1, Qt::Horizontal).toString(), QString("Fecha"));
    EXPECT_TRUE(model->lastError().isEmpty());
}

TEST_F(LazyTableModelTest, PagesFromBothEndsKeepOneOrder)
{
    // Rows on page boundaries, around the middle where the reading direction turns, and at the end.
    for (int row :
         {0, 99, 100, 101, 12345, 99899, 99900, 99999, 100000, 100001, 100099, 100100, 199899, 199900, 199999}) {
        EXPECT_EQ(model->keyForRow(row).toInt(), totalRows - row) << "row " << row;
    }
    EXPECT_FALSE(model->keyForRow(totalRows).isValid());
    EXPECT_FALSE(model->keyForRow(-1).isValid());
}

TEST_F(LazyTableModelTest, CheckColumnAndRefreshSeeNewRows)
{
    EXPECT_EQ(model->data(model->index(0, 2), Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
    EXPECT_EQ(model->data(model->index(1, 2), Qt::CheckStateRole).toInt(), int(Qt::Checked));
    EXPECT_FALSE(model->data(model->index(0, 2), Qt::DisplayRole).isValid());

    QSqlQuery query(QSqlDatabase::database(connectionName));
    ASSERT_TRUE(query.exec("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                           "VALUES (1, '2027-01-01 00:00:00', 'MailSend', 0, 'nuevo')"));
    // The cached page still shows the old top until refresh.
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), QString("mensaje %1").arg(totalRows));
    model->refresh();
    EXPECT_EQ(model->rowCount(), totalRows + 1);
    EXPECT_EQ(model->data(model->index(0, 3)).toString(), QString("nuevo"));
    ASSERT_TRUE(query.exec("DELETE FROM MAILINGS_LOG WHERE LogText = 'nuevo'"));
}

TEST_F(LazyTableModelTest, MissingTableOrClosedConnectionThrows)
{
    LazyTableModel missing(connectionName, "NO_SUCH_TABLE", "ID");
    EXPECT_THROW(missing.refresh(), DbError);
    EXPECT_EQ(missing.rowCount(), 0);
    LazyTableModel closed("no connection", "MAILINGS_LOG", "ID_MAILINGS_LOG");
    EXPECT_THROW(closed.refresh(), DbError);
}

namespace
{
QString connectionString()
{
    return "Data Source=" + LazyTableModelTest::databasePath();
}
} // namespace

TEST_F(LazyTableModelTest, BackgroundCountShowsTheTableAndAGrownCountAskedMeanwhileFollowsIt)
{
    LazyTableModel log(connectionName, "MAILINGS_LOG", "ID_MAILINGS_LOG");
    log.setColumns({{"LogText", "Mensaje"}});
    QSignalSpy refreshed(&log, &LazyTableModel::refreshed);
    log.refreshInBackground(connectionString());
    EXPECT_TRUE(log.isCounting());
    // A row written while the whole table is counted, and the grown count asked for it: made once
    // the count is in, whether the count saw the row or not.
    QSqlQuery query(QSqlDatabase::database(connectionName));
    ASSERT_TRUE(query.exec("INSERT INTO MAILINGS_LOG (ID_MAILINGS, LogDate, LogType, Error, LogText) "
                           "VALUES (1, '2027-01-01 00:00:00', 'MailSend', 0, 'durante')"));
    const int added = query.lastInsertId().toInt();
    log.refreshGrown();
    ASSERT_TRUE(refreshed.wait(10000));
    EXPECT_FALSE(log.isCounting());
    EXPECT_EQ(log.rowCount(), totalRows + 1);
    EXPECT_EQ(log.countedUpTo().toInt(), added);
    EXPECT_EQ(log.keyForRow(totalRows).toInt(), added);
    EXPECT_TRUE(log.lastError().isEmpty()) << log.lastError().toStdString();
    ASSERT_TRUE(query.exec("DELETE FROM MAILINGS_LOG WHERE LogText = 'durante'"));
    EXPECT_EQ(refreshed.count(), 1);
}

TEST_F(LazyTableModelTest, BackgroundCountFailureEmptiesTheModelAndNamesTheFile)
{
    QSignalSpy refreshed(model.get(), &LazyTableModel::refreshed);
    model->refreshInBackground("Data Source=" + dir->filePath("missing.sqlite"));
    ASSERT_TRUE(refreshed.wait(10000));
    EXPECT_EQ(model->rowCount(), 0);
    EXPECT_TRUE(model->lastError().contains("missing.sqlite")) << model->lastError().toStdString();

    // A table the file does not hold.
    LazyTableModel missing(connectionName, "NO_SUCH_TABLE", "ID");
    QSignalSpy missingRefreshed(&missing, &LazyTableModel::refreshed);
    missing.refreshInBackground(connectionString());
    ASSERT_TRUE(missingRefreshed.wait(10000));
    EXPECT_EQ(missing.rowCount(), 0);
    EXPECT_TRUE(missing.lastError().contains("NO_SUCH_TABLE")) << missing.lastError().toStdString();
}

TEST_F(LazyTableModelTest, OnlyTheLastCountAskedIsShown)
{
    // Each failing count below would empty the model: only a newer count may replace its answer.
    QSignalSpy refreshed(model.get(), &LazyTableModel::refreshed);
    const QString failing = "Data Source=" + dir->filePath("missing.sqlite");

    model->refreshInBackground(failing);
    model->refreshInBackground(connectionString());
    ASSERT_TRUE(refreshed.wait(10000));
    EXPECT_EQ(model->rowCount(), totalRows);
    EXPECT_TRUE(model->lastError().isEmpty()) << model->lastError().toStdString();

    // A count on the caller's thread is newer than one in flight.
    model->refreshInBackground(failing);
    model->refresh();
    EXPECT_TRUE(QTest::qWaitFor([this] { return !model->isCounting(); }, 10000));
    QCoreApplication::processEvents();
    EXPECT_EQ(model->rowCount(), totalRows);

    // Cancelled: waited for and dropped; a model destroyed while counting waits for its thread too.
    model->refreshInBackground(failing);
    model->cancelBackgroundCount();
    EXPECT_FALSE(model->isCounting());
    QCoreApplication::processEvents();
    EXPECT_EQ(model->rowCount(), totalRows);
    // Cancelled while it counts the table itself: cut short, and nothing shown.
    model->refreshInBackground(connectionString());
    model->cancelBackgroundCount();
    QCoreApplication::processEvents();
    EXPECT_EQ(model->rowCount(), totalRows);
    EXPECT_TRUE(model->lastError().isEmpty()) << model->lastError().toStdString();
    EXPECT_EQ(refreshed.count(), 1);
    model->refreshInBackground(connectionString());
    model.reset();
}

// A billion rows made on the fly: counting them takes minutes.
static void createEndlessLog()
{
    QSqlQuery query(QSqlDatabase::database(connectionName));
    ASSERT_TRUE(query.exec("CREATE VIEW IF NOT EXISTS ENDLESS_LOG AS WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL "
                           "SELECT x + 1 FROM c WHERE x < 1000000000) SELECT x AS ID_MAILINGS_LOG FROM c"))
        << query.lastError().text().toStdString();
}

TEST_F(LazyTableModelTest, CancelCutsShortACountThatWouldRunForMinutes)
{
    // Uncancelled, this count would outlast the test's time limit.
    ASSERT_NO_FATAL_FAILURE(createEndlessLog());
    LazyTableModel endless(connectionName, "ENDLESS_LOG", "ID_MAILINGS_LOG");
    QSignalSpy refreshed(&endless, &LazyTableModel::refreshed);
    // Before the count starts and while it runs: the same answer either way.
    for (const int afterMs : {0, 1, 50}) {
        endless.refreshInBackground(connectionString());
        QTest::qWait(afterMs);
        endless.cancelBackgroundCount();
        EXPECT_FALSE(endless.isCounting());
        QCoreApplication::processEvents();
        EXPECT_EQ(refreshed.count(), 0);
        EXPECT_TRUE(endless.lastError().isEmpty()) << endless.lastError().toStdString();
    }
}

TEST_F(LazyTableModelTest, ACountDroppedForANewerOneDoesNotHoldItBack)
{
    ASSERT_NO_FATAL_FAILURE(createEndlessLog());
    BackgroundRowCount count;
    QSignalSpy counted(&count, &BackgroundRowCount::counted);
    QSignalSpy failed(&count, &BackgroundRowCount::failed);
    count.start(connectionString(), "ENDLESS_LOG", "ID_MAILINGS_LOG");
    QTest::qWait(20);
    // Dropped without waiting (a newer count is made in the foreground), then one asked again.
    count.cancel(false);
    count.start(connectionString(), "MAILINGS_LOG", "ID_MAILINGS_LOG");
    // Run to its end, the dropped count would hold the new one for minutes.
    QTRY_COMPARE_WITH_TIMEOUT(counted.count(), 1, 60000);
    EXPECT_EQ(counted.first().at(0).toLongLong(), totalRows);
    EXPECT_EQ(failed.count(), 0);
    EXPECT_FALSE(count.isPending());
}
