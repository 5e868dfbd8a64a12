/*
 * Drives the mailing-list windows against a running MariaDB server whose port, user and password
 * are read from files in a state folder. The tests check that MySQL lists connect, preview, edit
 * their recipients on the server and keep their password only as a secret-store reference. Each
 * test queues an editor step in editorSteps, then triggers the lists window's insert or edit
 * action; the editor that action shows runs the step. Message dialogs are answered from answers
 * and recorded in messages. The last test points a list at a local TCP server that never answers
 * and uses a timer to cancel the editor's progress dialog.
 */
#include "audience/lists/ListWork.h"
#include "audience/lists/TFormListasCorreoEdit.h"
#include "audience/lists/TQvDBFormListListasCorreo.h"
#include "framework/DataSource.h"
#include "platform/db/ClientDataSet.h"
#include "platform/secrets/SecretStore.h"
#include "platform/sources/ListSource.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/EditableRecordSetModel.h"
#include "platform/ui/RecordNavigator.h"
#include "tests/audience/ListsFixture.h"
#include "tests/common/TestPaths.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QToolButton>
#include <QUuid>

namespace
{
using Editor = TFormListasCorreoEdit;

// Reads one setting of the MariaDB fixture from the state folder's mariadb subfolder, trimmed of
// surrounding whitespace; a missing or unreadable file gives an empty string.
QString stateValue(const char* name)
{
    QFile f(testpaths::stateDir() + QStringLiteral("/mariadb/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

// Item texts of a combo in their order, so a test can check that a name is among them.
QStringList itemsOf(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

class ListsMySqlTest : public ListsFixture
{
protected:
    void SetUp() override
    {
        ListsFixture::SetUp();
        // An assertion in SetUp stops the test before its body, so no test runs against a server
        // whose port file is empty or absent.
        ASSERT_FALSE(stateValue("port").isEmpty()) << "the mariadb fixture is not running";
    }
};

TEST_F(ListsMySqlTest, ServerDatabaseTableAndAPasswordThatStaysOutOfTheDatabase)
{
    // Kept for the second showing, where typing the same password again must still produce a new
    // reference.
    const QString password = stateValue("password");
    TQvDBFormListListasCorreo* lists = openLists();
    // Runs when DataSetInsert1 below shows the editor; capturing by reference is valid because the
    // step runs inside that trigger, within this test.
    editorSteps.push_back([&](Editor& e) {
        ClientDataSet& record = *e.DataSourceMaster->dataSet();
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Clientes MySQL"));
        choose(child<QComboBox>(&e, "cxDBComboTipo"), QStringLiteral("MySQL"));
        // Choosing MySQL swaps the ADO panel for the MySQL one and leaves the ADO configuration
        // button disabled.
        EXPECT_FALSE(child<QGroupBox>(&e, "PanelMySQL")->isHidden());
        EXPECT_TRUE(child<QGroupBox>(&e, "PanelADO")->isHidden());
        EXPECT_FALSE(child<QPushButton>(&e, "cxButtonConfigurar")->isEnabled());
        type(child<QLineEdit>(&e, "cxDBTextEditServer"), QStringLiteral("127.0.0.1"));
        type(child<QLineEdit>(&e, "cxDBTextEditPort"), stateValue("port"));
        type(child<QLineEdit>(&e, "cxDBTextEditUser"), stateValue("user"));
        type(child<QLineEdit>(&e, "cxDBTextEditPass"), password);
        // What is typed is not in the record.
        EXPECT_EQ(record.text(QStringLiteral("Pass")), QString());

        press(&e, "cxButtonMySQLConnect");
        // The successful connect reports through exactly one message dialog; the count is checked
        // again after the editor closes to prove that saving raised nothing more.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.last().text,
                  QStringLiteral("La conexión se ha establecido con éxito. Seleccione la base de datos a usar."));
        auto* databases = child<QComboBox>(&e, "cxDBComboDB");
        EXPECT_TRUE(itemsOf(databases).contains(QStringLiteral("corvane_lists")));
        // "Ver" waits for a database and a statement.
        e.actionUpdater()->updateNow();
        EXPECT_FALSE(e.ActionAbrir->isEnabled());
        choose(databases, QStringLiteral("corvane_lists"));

        auto* tables = child<QComboBox>(&e, "cxDBComboTables");
        // The table names are checked only after the list is dropped down, as a user opens it; a
        // name with a blank is among them.
        dropDown(tables);
        EXPECT_TRUE(itemsOf(tables).contains(QStringLiteral("Asset Items")));
        // Picking a table fills the record: a backtick-quoted SELECT, every column name followed
        // by CRLF (the last one too) and Email as the address field.
        choose(tables, QStringLiteral("clientes"));
        EXPECT_EQ(record.text(QStringLiteral("SQLText")), QStringLiteral("SELECT * FROM `clientes`"));
        EXPECT_EQ(record.text(QStringLiteral("FieldList")),
                  QStringLiteral("Id\r\nEmail\r\nNombre\r\nDirección postal\r\nAlta\r\nSaldo\r\n"));
        EXPECT_EQ(record.text(QStringLiteral("EmailField")), QStringLiteral("Email"));
        e.actionUpdater()->updateNow();
        EXPECT_TRUE(e.ActionAbrir->isEnabled());
        // "Ver" reads the rows; the four rows of the clientes table show in LabelRows.
        e.ActionAbrir->trigger();
        EXPECT_EQ(child<QLabel>(&e, "LabelRows")->text(), QStringLiteral("4"));
        press(&e, "ButtonAceptar");
    });
    // Shows the editor, which runs the step queued above.
    lists->DataSetInsert1->trigger();
    EXPECT_EQ(messages.size(), 1) << messages.last().text.toStdString();

    // The program's own database must hold exactly the one list just saved.
    RecordSet stored = m_db.query(QStringLiteral("SELECT * FROM MAILLISTS"));
    ASSERT_EQ(stored.recordCount(), 1);
    stored.first();
    const QString reference = stored.text(QStringLiteral("Pass"));
    // Pass holds a reference that resolves back to the typed password, and the raw password bytes
    // appear in no database file of the data folder.
    EXPECT_TRUE(SecretStore::isReference(reference)) << reference.toStdString();
    EXPECT_EQ(SecretStore::get(reference), password);
    EXPECT_EQ(stored.text(QStringLiteral("DBName")), QStringLiteral("corvane_lists"));
    EXPECT_FALSE(databaseBytes().contains(password.toUtf8()));

    // The sender connects with the reference the row keeps.
    SourceContext context;
    context.dataFolder = m_dir.path();
    EXPECT_EQ(ListSource::open(MailListRow::fromRecord(stored), context).recordCount(), 4);

    // Opened again, the editor connects at once and shows the rows; the box shows no password.
    lists->actionUpdater()->updateNow();
    editorSteps.push_back([&](Editor& e) {
        // With its connection settings complete, the editor opens on the data page.
        EXPECT_EQ(child<QTabWidget>(&e, "cxPageControl1")->currentIndex(), Editor::PageDatos);
        EXPECT_EQ(child<QLabel>(&e, "LabelRows")->text(), QStringLiteral("4"));
        EXPECT_EQ(child<QLineEdit>(&e, "cxDBTextEditPass")->text(), QString());
        // A new password replaces the old one; the old one is forgotten once saved.
        type(child<QLineEdit>(&e, "cxDBTextEditPass"), password);
        press(&e, "ButtonAceptar");
    });
    lists->DataSetEdit1->trigger();
    EXPECT_EQ(messages.size(), 1) << messages.last().text.toStdString();
    const QString newReference = value(QStringLiteral("SELECT Pass FROM MAILLISTS")).toString();
    // Saving a retyped password stores a new reference, and the old one no longer resolves: get
    // throws for it.
    EXPECT_NE(newReference, reference);
    EXPECT_EQ(SecretStore::get(newReference), password);
    EXPECT_THROW(SecretStore::get(reference), std::exception);
    EXPECT_FALSE(databaseBytes().contains(password.toUtf8()));
}
// The fixture's server listens on a port of its own, never MySQL's default: the preview reaches it.
TEST_F(ListsMySqlTest, OpenListDataConnectsOnTheListsPort)
{
    // A check against 3306 makes the test prove that the row's own port is used.
    ASSERT_NE(stateValue("port"), QStringLiteral("3306"));
    // The row is written directly, its Pass holding a secret-store reference as the editor would
    // save it.
    m_db.execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, ServerName, ServerPort, "
                                "UserName, Pass, DBName, SQLText, EmailField) VALUES (1, 'Clientes', 'MySQL', "
                                "'127.0.0.1', ?, ?, ?, 'corvane_lists', 'SELECT * FROM clientes', 'Email')"),
                 {stateValue("port").toInt(), stateValue("user"), SecretStore::put(stateValue("password"))});
    // A window that is never shown: OpenListData alone fills target with the list's rows.
    TQvDBFormListListasCorreo lists;
    DataSource target;
    lists.OpenListData(1, &target);
    ASSERT_NE(target.recordSet(), nullptr);
    EXPECT_EQ(target.recordSet()->recordCount(), 4);
}
// A MySQL list's rows are changed on the server, each through a statement keyed by the table's
// primary key; the key the server gives a new row shows at once.
TEST_F(ListsMySqlTest, RecipientsAreInsertedChangedAndDeletedOnTheServer)
{
    // A fresh table per run (twelve characters of a UUID), so runs sharing corvane_scratch never
    // meet; the connection name follows it so it is unique too.
    const QString table = QStringLiteral("socios_") + QUuid::createUuid().toString(QUuid::Id128).left(12);
    const QString connection = QStringLiteral("check-") + table;
    {
        // A separate Qt connection with the server's own credentials creates the table and later
        // reads back what the editor wrote.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QMYSQL"), connection);
        db.setHostName(QStringLiteral("127.0.0.1"));
        db.setPort(stateValue("port").toInt());
        db.setUserName(stateValue("user"));
        db.setPassword(stateValue("password"));
        db.setDatabaseName(QStringLiteral("corvane_scratch"));
        ASSERT_TRUE(db.open()) << db.lastError().text().toStdString();
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE %1 (Id INT AUTO_INCREMENT PRIMARY KEY, Email VARCHAR(255), "
                                          "Nombre VARCHAR(255))")
                               .arg(table)));
        // Explicit Ids 1 and 2 leave the AUTO_INCREMENT at 3, the key the posted new row must
        // show.
        ASSERT_TRUE(
            q.exec(QStringLiteral("INSERT INTO %1 VALUES (1, 'ana@example.org', 'Ana'), (2, 'bo@example.org', 'Bo')")
                       .arg(table)));
    }
    // ORDER BY Id keeps the model's rows in key order, so the new row is the third.
    m_db.execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, ServerName, ServerPort, "
                                "UserName, Pass, DBName, SQLText, EmailField) VALUES (1, 'Socios', 'MySQL', "
                                "'127.0.0.1', ?, ?, ?, 'corvane_scratch', ?, 'Email')"),
                 {stateValue("port").toInt(),
                  stateValue("user"),
                  SecretStore::put(stateValue("password")),
                  QStringLiteral("SELECT * FROM `%1` ORDER BY Id").arg(table)});
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        ASSERT_EQ(child<QLabel>(&e, "LabelRows")->text(), QStringLiteral("2"));
        EditableRecordSetModel* model = e.previewModel();
        ASSERT_FALSE(model->isReadOnly());
        auto* navigator = child<RecordNavigator>(&e, "dxBarDatos");
        auto* view = child<QTableView>(&e, "cxGridLista");

        const int row = insertRow(&e);
        // Only Email is set; Nombre stays unset and reads back as empty on the server.
        EXPECT_FALSE(model->flags(model->index(row, 0)) & Qt::ItemIsEditable); // the server's autonumber
        ASSERT_TRUE(model->setData(model->index(row, 1), QStringLiteral("chen@example.org")));
        navigator->postButton()->click();
        // After posting, the new row shows the server-given key 3 at once, without a reload.
        EXPECT_EQ(model->data(model->index(2, 0)).toString(), QStringLiteral("3"));

        view->setCurrentIndex(model->index(1, 2));
        ASSERT_TRUE(model->setData(model->index(1, 2), QStringLiteral("Bo Ståhl")));
        navigator->postButton()->click();

        // Deleting Ana: mrYes answers the confirmation, and LabelRows goes from 3 back to 2.
        view->setCurrentIndex(model->index(0, 0));
        answers.push_back(mrYes);
        navigator->deleteButton()->click();
        EXPECT_EQ(child<QLabel>(&e, "LabelRows")->text(), QStringLiteral("2"));
        // Cancel closes the editor; the changes already posted stay on the server, as the read
        // below checks.
        press(&e, "ButtonCancelar");
    });
    lists->DataSetEdit1->trigger();
    QStringList rows;
    {
        // The handles live in this block so they are gone before removeDatabase, which Qt warns
        // about while a connection is still in use.
        QSqlDatabase db = QSqlDatabase::database(connection);
        QSqlQuery q(QStringLiteral("SELECT Id, Email, Nombre FROM %1 ORDER BY Id").arg(table), db);
        while (q.next()) {
            rows << QStringLiteral("%1|%2|%3").arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
        }
        QSqlQuery(QStringLiteral("DROP TABLE %1").arg(table), db);
    }
    QSqlDatabase::removeDatabase(connection);
    // Ana deleted, Bo renamed, and the new row with key 3 and an empty name.
    EXPECT_EQ(rows, (QStringList{"2|bo@example.org|Bo Ståhl", "3|chen@example.org|"}));
}

// A server that accepts the connection and never answers: the editor shows that it is working,
// and its cancel gives the window back without waiting for the connection's time limit.
TEST_F(ListsMySqlTest, OpeningAListOnAServerThatNeverAnswersCanBeCancelled)
{
    QTcpServer silent;
    // Listens on a free local port, accepts and never writes, so the MySQL handshake never gets
    // past its first step.
    ASSERT_TRUE(silent.listen(QHostAddress::LocalHost));
    QList<QTcpSocket*> waiting;
    QObject::connect(&silent, &QTcpServer::newConnection, [&] {
        // Taking each pending socket keeps it open, and the list's size counts the connections
        // that arrived.
        while (QTcpSocket* socket = silent.nextPendingConnection()) {
            waiting << socket; // held open, never answered
        }
    });
    // The port is the silent server's; Pass is an empty string, not a reference.
    m_db.execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, ServerName, ServerPort, "
                                "UserName, Pass, DBName, SQLText, EmailField) VALUES (1, 'Mudo', 'MySQL', "
                                "'127.0.0.1', ?, 'nadie', '', 'corvane_lists', 'SELECT * FROM clientes', 'Email')"),
                 {silent.serverPort()});
    // Every wait of the editor is cancelled once its dialog shows.
    int cancels = 0;
    int connectionsAtCancel = 0;
    QTimer canceller;
    // Every 20 ms, scans the top-level windows for the visible listWorkDialog, records how many
    // connections the server holds, and presses its button as a user would.
    QObject::connect(&canceller, &QTimer::timeout, [&] {
        for (QWidget* window : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(window);
            if (dialog && dialog->objectName() == QLatin1String("listWorkDialog") && dialog->isVisible()) {
                EXPECT_FALSE(dialog->labelText().isEmpty());
                connectionsAtCancel = static_cast<int>(waiting.size());
                ++cancels;
                QPushButton* button = dialog->findChild<QPushButton*>();
                ASSERT_NE(button, nullptr);
                button->click(); // as the user does
            }
        }
    });
    // Started before the lists window opens, so the timer is already running when the editor's
    // wait begins.
    canceller.start(20);
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        // By the time the editor is on screen, at least one wait was cancelled and no rows were
        // read.
        EXPECT_GE(cancels, 1);
        EXPECT_TRUE(child<QLabel>(&e, "LabelRows")->isHidden()); // no rows were read
        // The server still holds the connection: the editor did not wait for it to give up.
        EXPECT_GE(connectionsAtCancel, 1);
        for (QTcpSocket* socket : waiting) {
            EXPECT_EQ(socket->state(), QAbstractSocket::ConnectedState);
        }
        press(&e, "ButtonCancelar");
    });
    lists->DataSetEdit1->trigger();
    // Stopped once the editor has closed, so no later dialog is cancelled.
    canceller.stop();
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString(); // a cancel is no error
    // The abandoned reads end as soon as the server closes.
    for (QTcpSocket* socket : waiting) {
        socket->abort();
    }
    silent.close();
    // Gives the reads left behind by the cancel up to 60000 ms to end, now that their sockets are
    // closed.
    ListWork::waitForAbandoned(60000);
}
} // namespace
