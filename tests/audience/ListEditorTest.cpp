/*
 * Drives the mail-list editor end to end through its own widgets. Each test opens the lists window
 * from ListsFixture, queues editorSteps that act on the editor once it shows, triggers an insert,
 * edit or delete action, then checks the MAILLISTS rows, the messages shown and the stored
 * secrets. Answers for dialogs must be queued before the press that raises them: fileAnswers for
 * file dialogs, answers for question boxes, answerConnectionDialog for the connection dialog. The
 * suites cover file sources, ODBC and server strings, contacts, blank-list creation and its
 * refusals, and OpenListData on a hidden window. The last test checks StructureGrid on its own.
 */
#include "audience/lists/ConnectionStringDialog.h"
#include "audience/lists/StructureGrid.h"
#include "audience/lists/TFormListasCorreoEdit.h"
#include "audience/lists/TQvDBFormListListasCorreo.h"
#include "framework/DataSource.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/ConnectionString.h"
#include "platform/secrets/SecretError.h"
#include "platform/secrets/SecretStore.h"
#include "platform/sources/ContactsSource.h"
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
#include <QProcess>
#include <QPushButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTcpServer>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <xlsxwriter.h>

namespace
{
using Editor = TFormListasCorreoEdit;

// The editor's master record holds what the editor has stored so far (DBConnectionString,
// FieldList, EmailField and others), so tests read it before anything is posted to MAILLISTS.
ClientDataSet& recordOf(Editor& editor)
{
    return *editor.DataSourceMaster->dataSet();
}

QTabWidget* pages(Editor& editor)
{
    // Found by object name. findChild gives null if the page control is renamed.
    return editor.findChild<QTabWidget*>(QStringLiteral("cxPageControl1"));
}

QString memoText(Editor& editor)
{
    // Reads the SQL memo as the user sees it, which is what is checked against SQLText after
    // saving.
    return editor.findChild<QPlainTextEdit*>(QStringLiteral("cxDBMemoSQL"))->toPlainText();
}

// Keeps the combo's order, so the email combo can be joined and compared with FieldList line for
// line.
QStringList itemsOf(QComboBox* combo)
{
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
    }
    return items;
}

// Answers the next connection-string dialog once it is on screen.
void answerConnectionDialog(std::function<void(ConnectionStringDialog&)> answer)
{
    // A zero-delay timer runs only once the event loop turns, which here is inside the dialog's
    // modal loop started by the following press. The lambda then finds that dialog. A failed
    // ASSERT_NE returns only from this lambda.
    QTimer::singleShot(0, [answer] {
        // The active modal widget is the dialog opened by the press, since the editor itself is
        // shown modally beneath it.
        auto* dialog = qobject_cast<ConnectionStringDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        answer(*dialog);
    });
}

// Two recipients; in the first row two columns hold an at sign.
const char* const XlsScript = R"(
import sys, xlwt
book = xlwt.Workbook(encoding='utf-8')
s = book.add_sheet('Clientes')
for r, row in enumerate([['Nombre', 'Email', 'Ciudad', 'Alternativo'],
                         ['Ana', 'ana@example.org', 'Madrid', 'ana@work.example'],
                         ['Bo', 'bo@example.org', 'Luleå', '']]):
    for c, v in enumerate(row):
        s.write(r, c, v)
book.save(sys.argv[1])
)";

// Writes the same three rows as XlsScript through libxlsxwriter. Null cells are skipped, so the
// second recipient's Alternativo cell is absent rather than an empty string.
void writeXlsx(const QString& file)
{
    lxw_workbook* book = workbook_new(file.toUtf8().constData());
    ASSERT_NE(book, nullptr);
    lxw_worksheet* sheet = workbook_add_worksheet(book, "Clientes");
    const char* rows[3][4] = {{"Nombre", "Email", "Ciudad", "Alternativo"},
                              {"Ana", "ana@example.org", "Madrid", "ana@work.example"},
                              {"Bo", "bo@example.org", "Luleå", nullptr}};
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 4; ++c) {
            if (rows[r][c]) {
                worksheet_write_string(sheet, r, c, rows[r][c], nullptr);
            }
        }
    }
    // The file is written only on close, so the editor can read it only after this succeeds.
    ASSERT_EQ(workbook_close(book), LXW_NO_ERROR);
}

// One file source for FileListTest: what is put in the data folder, what the user chooses, and
// what the editor must store.
struct FileCase
{
    // Used as the test name by the name generator and by PrintTo.
    const char* name;
    // The entry chosen in cxDBComboTipo and the DBType expected in MAILLISTS. It also selects
    // which file-dialog title is expected.
    const char* kind;
    const char* file;     // created in the data folder under this name
    const char* fixture;  // Access fixture copied, or null for a workbook written here
    const char* provider; // the provider the stored string names
    // The entry chosen in cxDBComboTables and the TableName expected after saving.
    const char* table;
    // Expected both in the SQL memo and in SQLText after saving.
    const char* select;
    const char* firstFields; // start of FieldList
    const char* email;       // the guess; empty when no column of the first row holds an at sign
    // The row count LabelRows must show when the saved list is opened again.
    int rows;
};

// gtest prints a parameter through this overload in failure output, so a case shows by its name.
void PrintTo(const FileCase& c, std::ostream* os)
{
    *os << c.name;
}

// The parameter decides how makeSource builds the file. The fixture supplies the data folder, the
// lists window and the queued answers.
class FileListTest : public ListsFixture, public ::testing::WithParamInterface<FileCase>
{
protected:
    // Builds the source in the data folder in one of three ways. An Access fixture is copied. An
    // .xlsx is written here. Anything else runs python3 with XlsScript. Returns the path the file
    // dialog is to answer with.
    QString makeSource()
    {
        const FileCase& c = GetParam();
        const QString file = path(QString::fromUtf8(c.file));
        if (c.fixture) {
            EXPECT_TRUE(
                QFile::copy(testpaths::fixturesDir() + QStringLiteral("/access/") + QLatin1String(c.fixture), file));
            // Owner read/write is set so the copy can be opened whatever permissions the fixture
            // file itself carries.
            QFile::setPermissions(file, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        } else if (file.endsWith(QLatin1String(".xlsx"))) {
            writeXlsx(file);
        } else {
            QProcess python;
            // The script receives the target path as its first argument (sys.argv[1]).
            python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QLatin1String(XlsScript), file});
            // Waits up to 60 seconds. On a non-zero exit the script's stderr is added to the
            // failure.
            EXPECT_TRUE(python.waitForFinished(60000));
            EXPECT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
        }
        return file;
    }
};

// The test takes two passes: the first creates the list through the file dialog and saves it, the
// second reopens the saved list and checks its rows.
TEST_P(FileListTest, ChoosingTheFileAndTableFillsTheListAndItsRowsShowWhenOpened)
{
    const FileCase& c = GetParam();
    const QString file = makeSource();
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        // A new list opens on the blank list page.
        EXPECT_EQ(pages(e)->currentIndex(), Editor::PageCrear);
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Clientes"));
        choose(child<QComboBox>(&e, "cxDBComboTipo"), QLatin1String(c.kind));
        EXPECT_FALSE(child<QGroupBox>(&e, "PanelADO")->isHidden());
        EXPECT_TRUE(child<QGroupBox>(&e, "PanelMySQL")->isHidden());
        // Queued before the press, so the file dialog the press raises returns this file.
        fileAnswers.push_back({file, 1});
        press(&e, "cxButtonConfigurar");
        // Exactly one file dialog is raised. Its title depends on whether a database or a workbook
        // is asked for.
        ASSERT_EQ(fileRequests.size(), 1);
        EXPECT_EQ(fileRequests.last().title,
                  QLatin1String(c.kind) == QLatin1String("MS Access") ? QStringLiteral("Seleccione su base de datos")
                                                                      : QStringLiteral("Seleccione su archivo excel"));
        // Parsed rather than compared whole, so the provider and the data source are checked
        // whatever the order of the keys.
        const ConnectionString stored = ConnectionString::parse(recordOf(e).text(QStringLiteral("DBConnectionString")));
        EXPECT_EQ(stored.value(QStringLiteral("Provider")), QLatin1String(c.provider));
        EXPECT_EQ(stored.value(QStringLiteral("Data Source")), file);

        auto* tables = child<QComboBox>(&e, "cxDBComboTables");
        // The combo is dropped as a user would drop it, and the test then requires the table among
        // its items, printing all of them on failure.
        dropDown(tables);
        EXPECT_TRUE(itemsOf(tables).contains(QString::fromUtf8(c.table))) << itemsOf(tables).join(',').toStdString();
        choose(tables, QString::fromUtf8(c.table));
        // Choosing a table writes SELECT * FROM [table] into the memo. The table name is
        // bracketed, so names with spaces such as Asset Items stay one name.
        EXPECT_EQ(memoText(e), QString::fromUtf8(c.select));
        EXPECT_TRUE(recordOf(e).text(QStringLiteral("FieldList")).startsWith(QString::fromUtf8(c.firstFields)));
        // Each field in FieldList ends in CRLF, the last one included. For the workbooks that
        // gives Nombre, Email, Ciudad and Alternativo, each followed by CRLF.
        EXPECT_TRUE(recordOf(e).text(QStringLiteral("FieldList")).endsWith(QStringLiteral("\r\n")));
        // In the workbooks both Email and Alternativo hold an at sign in the first data row, and
        // the guess is Alternativo, the later column. The database fixtures have no such column,
        // so the guess is empty.
        EXPECT_EQ(recordOf(e).text(QStringLiteral("EmailField")), QString::fromUtf8(c.email));
        // The email combo offers exactly the fields of FieldList, in the same order.
        EXPECT_EQ(itemsOf(child<QComboBox>(&e, "cxDBComboEmail")).join(QStringLiteral("\r\n")) + QStringLiteral("\r\n"),
                  recordOf(e).text(QStringLiteral("FieldList")));
        press(&e, "ButtonAceptar");
    });
    // The insert shows the editor modally. The queued step runs inside it, and by the time trigger
    // returns the row has been saved.
    lists->DataSetInsert1->trigger();
    // A successful creation shows no message at all, so any message fails the test with its text.
    for (const MessageDialog::Request& m : messages) {
        ADD_FAILURE() << "message: " << m.text.toStdString();
    }
    EXPECT_EQ(value(QStringLiteral("SELECT SQLText FROM MAILLISTS")).toString(), QString::fromUtf8(c.select));
    EXPECT_EQ(value(QStringLiteral("SELECT DBType FROM MAILLISTS")).toString(), QLatin1String(c.kind));
    EXPECT_EQ(value(QStringLiteral("SELECT TableName FROM MAILLISTS")).toString(), QString::fromUtf8(c.table));

    // Opened again, the list shows its rows at once.
    const int rows = c.rows;
    // Brings the actions' enabled state up to date with the new row before DataSetEdit1 is
    // triggered.
    lists->actionUpdater()->updateNow();
    editorSteps.push_back([&](Editor& e) {
        // A saved list reopens on the data page, not on the blank-list page.
        EXPECT_EQ(pages(e)->currentIndex(), Editor::PageDatos);
        EXPECT_EQ(child<QLabel>(&e, "LabelRows")->text(), QString::number(rows));
        EXPECT_TRUE(child<QLabel>(&e, "LabelRows")->isVisible());
        // An editable grid would accept changes that have nowhere to go, since Access and Excel
        // sources are opened here for reading only. LabelReadOnly tells the user.
        EXPECT_TRUE(e.previewModel()->isReadOnly()); // a file source is only read, and the grid says so
        EXPECT_TRUE(child<QLabel>(&e, "LabelReadOnly")->text().contains(QStringLiteral("Access y Excel")))
            << child<QLabel>(&e, "LabelReadOnly")->text().toStdString();
        press(&e, "ButtonCancelar");
    });
    lists->DataSetEdit1->trigger();
    // Two showings, one for each queued step, so both steps ran.
    EXPECT_EQ(editorShowings, 2);
}

INSTANTIATE_TEST_SUITE_P(Sources,
                         FileListTest,
                         ::testing::Values(FileCase{"mdb",
                                                    "MS Access",
                                                    "Fechas.mdb",
                                                    "DateTestDatabase.mdb",
                                                    "Microsoft.Jet.OLEDB.4.0",
                                                    "DateTest",
                                                    "SELECT * FROM [DateTest]",
                                                    "IDCol\r\nDateTimeCol\r\nDateCol\r\nTimeCol\r\n",
                                                    "",
                                                    6},
                                           FileCase{"accdbInCapitals",
                                                    "MS Access",
                                                    "VENTAS.ACCDB",
                                                    "ASampleDatabase.accdb",
                                                    "Microsoft.ACE.OLEDB.12.0",
                                                    "Asset Items",
                                                    "SELECT * FROM [Asset Items]",
                                                    "Asset No\r\nAsset Category\r\n",
                                                    "",
                                                    65},
                                           FileCase{"xlsx",
                                                    "MS Excel",
                                                    "Clientes.xlsx",
                                                    nullptr,
                                                    "Microsoft.ACE.OLEDB.12.0",
                                                    "Clientes$",
                                                    "SELECT * FROM [Clientes$]",
                                                    "Nombre\r\nEmail\r\nCiudad\r\nAlternativo\r\n",
                                                    "Alternativo",
                                                    2},
                                           FileCase{"xls",
                                                    "MS Excel",
                                                    "Clientes.xls",
                                                    nullptr,
                                                    "Microsoft.Jet.OLEDB.4.0",
                                                    "Clientes$",
                                                    "SELECT * FROM [Clientes$]",
                                                    "Nombre\r\nEmail\r\nCiudad\r\nAlternativo\r\n",
                                                    "Alternativo",
                                                    2}),
                         [](const ::testing::TestParamInfo<FileCase>& info) { return std::string(info.param.name); });

// Plain fixture for the tests that take no parameter. BlankListOverAnEmptyTable also derives from
// it.
class ListEditorTest : public ListsFixture
{
};

TEST_F(ListEditorTest, AFileOfAnotherKindKeepsTheStringAndReopensIt)
{
    // The fixture is copied into the data folder. The returned path is what the good file-dialog
    // answer uses.
    const QString mdb = copyAccessFixture(QStringLiteral("DateTestDatabase.mdb"));
    // An empty text file: chosen in the file dialog, it cannot be opened as a database.
    QFile(path(QStringLiteral("lista.txt"))).open(QIODevice::WriteOnly);
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Otra"));
        choose(child<QComboBox>(&e, "cxDBComboTipo"), QStringLiteral("MS Access"));
        // No string yet: reopening the empty one fails, and nothing is stored.
        fileAnswers.push_back({path(QStringLiteral("lista.txt")), 1});
        press(&e, "cxButtonConfigurar");
        // A single error message is shown for the unopenable file.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.last().type, DialogType::Error);
        EXPECT_EQ(recordOf(e).text(QStringLiteral("DBConnectionString")), QString());

        fileAnswers.push_back({mdb, 1});
        press(&e, "cxButtonConfigurar");
        // The string stored from the good file, kept to show that later failures leave it as it
        // was.
        const QString good = recordOf(e).text(QStringLiteral("DBConnectionString"));
        fileAnswers.push_back({path(QStringLiteral("lista.txt")), 1});
        press(&e, "cxButtonConfigurar");
        EXPECT_EQ(recordOf(e).text(QStringLiteral("DBConnectionString")), good);
        // Choosing the text file over a good string keeps that string and adds no second message.
        EXPECT_EQ(messages.size(), 1);
        // A cancelled dialog changes nothing either.
        press(&e, "cxButtonConfigurar");
        EXPECT_EQ(recordOf(e).text(QStringLiteral("DBConnectionString")), good);
        answers.push_back(mrNo); // "¿Desea guardar los cambios?"
        press(&e, "ButtonCancelar");
    });
    lists->DataSetInsert1->trigger();
    // Answering No to the save question discards the new record, so nothing is saved.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM MAILLISTS")).toInt(), 0);
}

TEST_F(ListEditorTest, KindChangeSwapsThePanelsAndKeepsTheMySqlFields)
{
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Cambio"));
        choose(child<QComboBox>(&e, "cxDBComboTipo"), QStringLiteral("MySQL"));
        type(child<QLineEdit>(&e, "cxDBTextEditServer"), QStringLiteral("db.example.org"));
        // For MySQL the configure button is disabled and the MySQL panel takes the ADO panel's
        // place.
        EXPECT_FALSE(child<QPushButton>(&e, "cxButtonConfigurar")->isEnabled());
        choose(child<QComboBox>(&e, "cxDBComboTipo"), QStringLiteral("MS Access"));
        EXPECT_TRUE(child<QGroupBox>(&e, "PanelMySQL")->isHidden());
        EXPECT_FALSE(child<QGroupBox>(&e, "PanelADO")->isHidden());
        EXPECT_TRUE(child<QPushButton>(&e, "cxButtonConfigurar")->isEnabled());
        // Switching the kind hides the MySQL fields but keeps their values in the record.
        EXPECT_EQ(recordOf(e).text(QStringLiteral("ServerName")), QStringLiteral("db.example.org"));
        press(&e, "ButtonAceptar");
    });
    lists->DataSetInsert1->trigger();
    // The hidden server name is saved with the record.
    EXPECT_EQ(value(QStringLiteral("SELECT ServerName FROM MAILLISTS")).toString(), QStringLiteral("db.example.org"));
    EXPECT_TRUE(messages.isEmpty());
    // The list shows the name and the kind; the key stays hidden whatever reloads the rows.
    lists->ActionRefrescarExecute();
    // Column 0 holds the key, column 1 the list name and column 2 the kind, after a refresh as
    // well.
    EXPECT_TRUE(lists->cxGrid1()->isColumnHidden(0));
    EXPECT_EQ(lists->cxGrid1()->model()->index(0, 1).data().toString(), QStringLiteral("Cambio"));
    EXPECT_EQ(lists->cxGrid1()->model()->index(0, 2).data().toString(), QStringLiteral("MS Access"));
}

TEST_F(ListEditorTest, OdbcSourceThroughTheConnectionStringDialog)
{
    {
        // The block closes the database and the query before removeDatabase, which needs no object
        // still using the connection.
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuente"));
        db.setDatabaseName(path(QStringLiteral("fuente.sqlite")));
        ASSERT_TRUE(db.open());
        QSqlQuery q(db);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Personas (Nombre TEXT, Email TEXT)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Personas VALUES ('Ana', 'ana@example.org'), ('Bo', "
                                          "'bo@example.org'), ('Chen', 'chen@example.org')")));
    }
    QSqlDatabase::removeDatabase(QStringLiteral("fuente"));
    // An ODBC string that reaches the SQLite file made above through an SQLite3 ODBC driver.
    const QString odbc = QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(path(QStringLiteral("fuente.sqlite")));

    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Personas ODBC"));
        // This kind leads to the connection-string dialog instead of a file dialog.
        choose(child<QComboBox>(&e, "cxDBComboTipo"), QStringLiteral("..."));
        // Queued before the press that opens the dialog. It types the string and confirms.
        answerConnectionDialog([&](ConnectionStringDialog& d) {
            type(child<QPlainTextEdit>(&d, "odbcEdit"), odbc);
            press(&d, "okButton");
        });
        press(&e, "cxButtonConfigurar");
        // The string is stored exactly as typed in the dialog.
        EXPECT_EQ(recordOf(e).text(QStringLiteral("DBConnectionString")), odbc);
        auto* tables = child<QComboBox>(&e, "cxDBComboTables");
        dropDown(tables);
        choose(tables, QStringLiteral("Personas"));
        EXPECT_EQ(memoText(e), QStringLiteral("SELECT * FROM [Personas]"));
        EXPECT_EQ(recordOf(e).text(QStringLiteral("FieldList")), QStringLiteral("Nombre\r\nEmail\r\n"));
        // Email is the column whose first row holds an at sign, so it becomes the guess.
        EXPECT_EQ(recordOf(e).text(QStringLiteral("EmailField")), QStringLiteral("Email"));
        // The SQL edited by hand: OK reads the columns of the final statement.
        type(child<QPlainTextEdit>(&e, "cxDBMemoSQL"), QStringLiteral("SELECT Email FROM Personas"));
        press(&e, "ButtonAceptar");
    });
    lists->DataSetInsert1->trigger();
    EXPECT_TRUE(messages.isEmpty()) << messages.value(0).text.toStdString();
    // FieldList is rebuilt from the hand-edited statement, so only Email remains.
    EXPECT_EQ(value(QStringLiteral("SELECT FieldList FROM MAILLISTS")).toString(), QStringLiteral("Email\r\n"));

    lists->actionUpdater()->updateNow();
    editorSteps.push_back([&](Editor& e) {
        EXPECT_EQ(child<QLabel>(&e, "LabelRows")->text(), QStringLiteral("3"));
        // The text export writes .txt, comma-separated.
        fileAnswers.push_back({path(QStringLiteral("personas.xls")), 3});
        press(&e, "cxButton1");
        QFile exported(path(QStringLiteral("personas.txt")));
        EXPECT_TRUE(exported.open(QIODevice::ReadOnly));
        // Each line is a quoted value ending in CRLF: the header first, then one line per row. The
        // leading bytes are part of the expected file.
        EXPECT_EQ(
            exported.readAll(),
            QByteArray(
                "\xEF\xBB\xBF\"Email\"\r\n\"ana@example.org\"\r\n\"bo@example.org\"\r\n\"chen@example.org\"\r\n"));
        // A statement that fails keeps the editor open with the error told.
        type(child<QPlainTextEdit>(&e, "cxDBMemoSQL"), QStringLiteral("SELECT * FROM NoHay"));
        press(&e, "ButtonAceptar");
        // The editor stays open. The single message names the table that does not exist.
        EXPECT_TRUE(e.isVisible());
        ASSERT_EQ(messages.size(), 1);
        EXPECT_TRUE(messages.last().text.contains(QStringLiteral("NoHay"))) << messages.last().text.toStdString();
        answers.push_back(mrNo);
        press(&e, "ButtonCancelar");
    });
    lists->DataSetEdit1->trigger();
    // The failed statement was never saved and the edit was discarded with No, so SQLText keeps
    // the earlier statement.
    EXPECT_EQ(value(QStringLiteral("SELECT SQLText FROM MAILLISTS")).toString(),
              QStringLiteral("SELECT Email FROM Personas"));
}

TEST_F(ListEditorTest, SqlServerStringKeepsOnlyAReferenceToThePassword)
{
    // A free local port is taken and released, so the string names an address where nothing
    // answers.
    QTcpServer probe;
    ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
    // The server takes the host,port form used in the Data Source.
    const QString server = QStringLiteral("127.0.0.1,%1").arg(probe.serverPort());
    probe.close(); // nothing listens there: opening fails at once
    const QString password = QStringLiteral("Clave-Secreta-42");
    QString reference;

    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Ventas SQL"));
        choose(child<QComboBox>(&e, "cxDBComboTipo"), QStringLiteral("MS SQL Server"));
        // Cancel without a string: the dialog started from the default, nothing is stored.
        answerConnectionDialog([&](ConnectionStringDialog& d) {
            // With no string yet, the dialog opens with an empty server field.
            EXPECT_TRUE(child<QLineEdit>(&d, "serverEdit")->text().isEmpty());
            press(&d, "cancelButton");
        });
        press(&e, "cxButtonConfigurar");
        // Cancelling without a string stores nothing and shows no message.
        EXPECT_EQ(recordOf(e).text(QStringLiteral("DBConnectionString")), QString());
        EXPECT_TRUE(messages.isEmpty());

        answerConnectionDialog([&](ConnectionStringDialog& d) {
            type(child<QLineEdit>(&d, "serverEdit"), server);
            type(child<QLineEdit>(&d, "databaseEdit"), QStringLiteral("Ventas"));
            type(child<QLineEdit>(&d, "userEdit"), QStringLiteral("sa"));
            type(child<QLineEdit>(&d, "passwordEdit"), password);
            press(&d, "okButton");
        });
        press(&e, "cxButtonConfigurar");
        // Stored, then opened: the server is not there.
        ASSERT_EQ(messages.size(), 1);
        EXPECT_FALSE(messages.last().text.contains(password));
        const QString stored = recordOf(e).text(QStringLiteral("DBConnectionString"));
        EXPECT_TRUE(stored.startsWith(QStringLiteral("Provider=SQLOLEDB.1;Persist Security Info=False;")))
            << stored.toStdString();
        const ConnectionString parts = ConnectionString::parse(stored);
        EXPECT_EQ(parts.value(QStringLiteral("Data Source")), server);
        EXPECT_EQ(parts.value(QStringLiteral("Initial Catalog")), QStringLiteral("Ventas"));
        EXPECT_EQ(parts.value(QStringLiteral("User ID")), QStringLiteral("sa"));
        // The Password key holds a SecretStore reference instead of the password. The reference
        // resolves to what was typed, and the password itself appears nowhere in the string.
        reference = parts.value(QStringLiteral("Password"));
        EXPECT_TRUE(SecretStore::isReference(reference));
        EXPECT_EQ(SecretStore::get(reference), password);
        EXPECT_FALSE(stored.contains(password));
        // The read-only connection-string box shows the stored string, with the reference and not
        // the password.
        EXPECT_EQ(child<QPlainTextEdit>(&e, "cxDBTextEditConnectionString")->toPlainText(), stored);

        // Cancel over an existing string stores the same string again.
        answerConnectionDialog([&](ConnectionStringDialog& d) {
            // Reopening the dialog does not put the secret back into the password field.
            EXPECT_EQ(child<QLineEdit>(&d, "passwordEdit")->text(), QString());
            press(&d, "cancelButton");
        });
        press(&e, "cxButtonConfigurar");
        EXPECT_EQ(recordOf(e).text(QStringLiteral("DBConnectionString")), stored);
        press(&e, "ButtonAceptar");
    });
    lists->DataSetInsert1->trigger();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM MAILLISTS")).toInt(), 1);
    // The settings database file never holds the password bytes, only the reference, which still
    // resolves.
    EXPECT_FALSE(databaseBytes().contains(password.toUtf8()));
    EXPECT_EQ(SecretStore::get(reference), password);

    // Deleting the list forgets its password.
    lists->actionUpdater()->updateNow();
    // The delete goes through a showing of the editor, which this step accepts with OK.
    editorSteps.push_back([&](Editor& e) { press(&e, "ButtonAceptar"); });
    lists->DataSetDelete1->trigger();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM MAILLISTS")).toInt(), 0);
    // Once the list is deleted its secret is gone, and resolving the reference throws SecretError.
    EXPECT_THROW(SecretStore::get(reference), SecretError);
}

TEST_F(ListEditorTest, ContactsAreImportedAndTheLastContactGuessesTheColumn)
{
    // The OutlookFields setting decides the contact columns. The third name is kept in FieldList
    // although it is not a property.
    m_db.execute(QStringLiteral("UPDATE SETTINGS SET OutlookFields = ?"),
                 {QStringLiteral("FullName\r\nEmail1Address\r\nNoEsUnaPropiedad")});
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Contactos"));
        choose(child<QComboBox>(&e, "cxDBComboTipo"), QStringLiteral("MS Outlook"));
        // For contacts the ADO panel is hidden. Configuring reads contacts.vcf from the data
        // folder.
        EXPECT_TRUE(child<QGroupBox>(&e, "PanelADO")->isHidden());
        // Without a contacts file: the message, no contacts, the column kept.
        press(&e, "cxButtonConfigurar");
        ASSERT_EQ(messages.size(), 1);
        // The message names the expected file in the data folder, and no email column is set.
        EXPECT_EQ(messages.last().text, ContactsSource::missingFileMessage(path(QStringLiteral("contacts.vcf"))));
        EXPECT_EQ(recordOf(e).text(QStringLiteral("EmailField")), QString());

        QFile vcf(path(QStringLiteral("contacts.vcf")));
        ASSERT_TRUE(vcf.open(QIODevice::WriteOnly));
        // Two vCards. In the last one both the full name and the email hold an at sign.
        vcf.write("BEGIN:VCARD\r\nVERSION:3.0\r\nFN:Ana\r\nEMAIL:ana@example.org\r\nEND:VCARD\r\n"
                  "BEGIN:VCARD\r\nVERSION:3.0\r\nFN:bo@casa\r\nEMAIL:bo@example.org\r\nEND:VCARD\r\n");
        vcf.close();
        press(&e, "cxButtonConfigurar");
        // Now the file exists, so configuring adds no message.
        EXPECT_EQ(messages.size(), 1);
        EXPECT_EQ(recordOf(e).text(QStringLiteral("FieldList")),
                  QStringLiteral("FullName\r\nEmail1Address\r\nNoEsUnaPropiedad\r\n"));
        // The guess is Email1Address: in the last contact it is the later of the two columns
        // holding an at sign.
        EXPECT_EQ(recordOf(e).text(QStringLiteral("EmailField")), QStringLiteral("Email1Address"));
        // The table combo is disabled, since contacts have no tables to choose from.
        EXPECT_FALSE(child<QComboBox>(&e, "cxDBComboTables")->isEnabled());
        // Refreshes the enabled states so that ActionAbrir reflects the stored configuration
        // before it is triggered.
        e.actionUpdater()->updateNow();
        EXPECT_TRUE(e.ActionAbrir->isEnabled());
        e.ActionAbrir->trigger();
        EXPECT_EQ(child<QLabel>(&e, "LabelRows")->text(), QStringLiteral("2"));
        // Contacts are held in memory, where the navigator may change them.
        EXPECT_FALSE(e.previewModel()->isReadOnly());
        press(&e, "ButtonAceptar");
    });
    lists->DataSetInsert1->trigger();
    EXPECT_EQ(value(QStringLiteral("SELECT EmailField FROM MAILLISTS")).toString(), QStringLiteral("Email1Address"));
}

TEST_F(ListEditorTest, BlankListIsCreatedLinkedAndFilledAtOnce)
{
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Clientes 2015"));
        // Yes answers the question asking whether a new list without data should be created (its
        // text is checked below).
        answers.push_back(mrYes);
        press(&e, "cxButtonCrearLista");
    });
    // Creating the list closes the editor and shows it again at once, so this step runs on the
    // second showing.
    editorSteps.push_back([&](Editor& e) {
        // Opened again at once, for editing, on the empty recipients page.
        EXPECT_EQ(e.FormMode, FormModeEdit);
        EXPECT_FALSE(pages(e)->isTabVisible(Editor::PageCrear));
        EXPECT_EQ(pages(e)->currentIndex(), Editor::PageDatos);
        EXPECT_EQ(child<QLabel>(&e, "LabelRows")->text(), QStringLiteral("0"));
        EditableRecordSetModel* model = e.previewModel();
        ASSERT_FALSE(model->isReadOnly());
        // Values for columns 1 to 3. Column 0 is the Id that the table numbers itself.
        const QStringList people[] = {{"ana@example.org", "Ana", "Muñoz S.A."}, {"bo@example.org", "Bo", ""}};
        for (const QStringList& person : people) {
            // insertRow gives the new row's index. A negative value fails the test.
            const int row = insertRow(&e);
            ASSERT_GE(row, 0);
            for (int c = 0; c < person.size(); ++c) {
                ASSERT_TRUE(model->setData(model->index(row, c + 1), person.at(c)));
            }
        }
        // The second recipient is posted by OK.
        EXPECT_EQ(child<QLabel>(&e, "LabelRows")->text(), QStringLiteral("1"));
        press(&e, "ButtonAceptar");
    });
    lists->DataSetInsert1->trigger();
    EXPECT_EQ(editorShowings, 2);
    // The creation question is the only message shown.
    ASSERT_GE(messages.size(), 1);
    EXPECT_EQ(messages.first().text,
              QStringLiteral("¿Desea crear una lista de correo nueva sin datos?.Si ya dispone de una lista de correo "
                             "pulse configuración avanzada para crear un vínculo a su lista."));
    EXPECT_EQ(messages.size(), 1) << messages.last().text.toStdString();

    RecordSet columns = m_db.query(QStringLiteral("SELECT name FROM pragma_table_info('CUSTOM_CLIENTES_2015')"));
    QStringList names;
    for (int n = 1; n <= columns.recordCount(); ++n) {
        names << columns.row(n).value(0).toString();
    }
    // The list name is turned into the table name with CUSTOM_ in front, in capitals and with
    // spaces made underscores: Clientes 2015 becomes CUSTOM_CLIENTES_2015. The columns are Id,
    // then the structure rows.
    EXPECT_EQ(names, (QStringList{"Id", "Email", "Nombre", "Empresa"}));

    RecordSet stored = m_db.query(QStringLiteral("SELECT * FROM MAILLISTS"));
    ASSERT_EQ(stored.recordCount(), 1);
    stored.first();
    EXPECT_EQ(stored.text(QStringLiteral("DBType")), QStringLiteral("MS Access"));
    // A blank list points at the program's own database through dataSourceString(), under the
    // Access kind.
    EXPECT_EQ(stored.text(QStringLiteral("DBConnectionString")), dataSourceString());
    EXPECT_EQ(stored.text(QStringLiteral("TableName")), QStringLiteral("CUSTOM_CLIENTES_2015"));
    EXPECT_EQ(stored.text(QStringLiteral("SQLText")), QStringLiteral("SELECT * FROM [CUSTOM_CLIENTES_2015]"));
    EXPECT_EQ(stored.text(QStringLiteral("EmailField")), QStringLiteral("Email"));
    EXPECT_EQ(stored.text(QStringLiteral("FieldList")), QStringLiteral("Id\r\nEmail\r\nNombre\r\nEmpresa\r\n"));

    // The sender reads the typed recipients back from the list as stored.
    SourceContext context;
    context.dataFolder = m_dir.path();
    // The sender opens the list from the stored row, with the data folder as the only context.
    // Both typed recipients come back, the second one posted by OK.
    RecordSet recipients = ListSource::open(MailListRow::fromRecord(stored), context);
    ASSERT_EQ(recipients.recordCount(), 2);
    recipients.first();
    EXPECT_EQ(recipients.text(QStringLiteral("Email")), QStringLiteral("ana@example.org"));
    EXPECT_EQ(recipients.text(QStringLiteral("Empresa")), QStringLiteral("Muñoz S.A."));
    recipients.next();
    EXPECT_EQ(recipients.text(QStringLiteral("Nombre")), QStringLiteral("Bo"));
}

TEST_F(ListEditorTest, BlankListsThatCannotBeMadeAreRefusedWithoutAnything)
{
    // A table of that name that holds rows, whatever made it.
    m_db.execute(QStringLiteral("CREATE TABLE custom_Clientes (x TEXT)"));
    m_db.execute(QStringLiteral("INSERT INTO custom_Clientes VALUES ('ana@example.org')"));
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        // Without a name.
        press(&e, "cxButtonCrearLista");
        ASSERT_EQ(messages.size(), 1);
        EXPECT_EQ(messages.last().text, QStringLiteral("Especifique un nombre para la lista."));

        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("clientes"));
        // No and Cancel each answer the creation question and make nothing. Each press shows one
        // message, giving three in all, and the editor stays open.
        for (int answer : {mrNo, mrCancel}) {
            answers.push_back(answer);
            press(&e, "cxButtonCrearLista");
        }
        EXPECT_EQ(messages.size(), 3);
        EXPECT_TRUE(e.isVisible());

        // The table's name is taken, whatever its letter case.
        answers.push_back(mrYes);
        press(&e, "cxButtonCrearLista");
        EXPECT_EQ(messages.last().text, QStringLiteral("El nombre ya existe."));

        // A name with a control character is refused before anything runs.
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Otra"));
        auto* grid = child<StructureGrid>(&e, "cxGridStruct");
        // Row 1 of the structure grid holds the second column's name. A tab inside it is refused
        // by name.
        grid->setCell(1, 0, QStringLiteral("Nombre\tcompleto"));
        answers.push_back(mrYes);
        press(&e, "cxButtonCrearLista");
        EXPECT_EQ(messages.last().text,
                  QStringLiteral("El nombre \"Nombre\tcompleto\" contiene caracteres no permitidos."));

        // The database refuses two columns of one name: told, nothing made.
        grid->setCell(1, 0, QStringLiteral("EMAIL"));
        answers.push_back(mrYes);
        const qsizetype before = messages.size();
        press(&e, "cxButtonCrearLista");
        // This failure shows two more messages, the last one an error. The editor stays open and
        // the create button stays enabled.
        ASSERT_EQ(messages.size(), before + 2);
        EXPECT_EQ(messages.last().type, DialogType::Error);
        EXPECT_TRUE(e.isVisible());
        EXPECT_TRUE(child<QPushButton>(&e, "cxButtonCrearLista")->isEnabled());
        answers.push_back(mrNo);
        press(&e, "ButtonCancelar");
    });
    lists->DataSetInsert1->trigger();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM MAILLISTS")).toInt(), 0);
    // Only the table made before the test exists: no refused attempt left a table behind.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'CUSTOM%'")).toInt(), 1);
}

// A creation whose list row was never saved (the program killed after the table was made, or the
// save failed) leaves an empty table that no list uses: the same name is taken over, not refused
// for good. An empty table that a list uses is that list's, and is refused.
struct LeftTable
{
    // Used as the test name by PrintTo.
    const char* name;
    // Whether a MAILLISTS row already names the table.
    bool usedByAList;
    // The expected outcome: the new list takes the table over, or the name is refused.
    bool takenOver;
};

// Prints the case by name in gtest output.
void PrintTo(const LeftTable& c, std::ostream* os)
{
    *os << c.name;
}

// Parametrised over LeftTable. It keeps the fixture of the unparametrised tests.
class BlankListOverAnEmptyTable : public ListEditorTest, public ::testing::WithParamInterface<LeftTable>
{
};

TEST_P(BlankListOverAnEmptyTable, IsTakenOverOnlyWhenNoListUsesIt)
{
    // Created in lower case, with a column that a blank list never makes, and left empty.
    m_db.execute(QStringLiteral("CREATE TABLE \"custom_clientes_2015\" (\"Id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "\"Viejo\" VARCHAR(255))"));
    if (GetParam().usedByAList) {
        // Row 7 names the table in capitals, the form the editor itself stores.
        m_db.execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, TableName) "
                                    "VALUES (7, 'Clientes 2015', 'MS Access', 'CUSTOM_CLIENTES_2015')"));
    }
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Clientes 2015"));
        answers.push_back(mrYes);
        press(&e, "cxButtonCrearLista");
        // When refused, the editor is still open. It is closed with Cancel and No, so nothing is
        // saved.
        if (e.isVisible()) {
            answers.push_back(mrNo);
            press(&e, "ButtonCancelar");
        }
    });
    const bool takenOver = GetParam().takenOver;
    // When the table is taken over, the editor reopens on the new list and the second step accepts
    // it.
    if (takenOver) {
        // Opened again at once on the new list.
        editorSteps.push_back([&](Editor& e) { press(&e, "ButtonAceptar"); });
    }
    lists->DataSetInsert1->trigger();

    const bool refused = std::any_of(messages.begin(), messages.end(), [](const MessageDialog::Request& m) {
        return m.text == QStringLiteral("El nombre ya existe.");
    });
    EXPECT_EQ(refused, !takenOver);
    // Exactly one list names the table: the new one or row 7, never both.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM MAILLISTS WHERE TableName = 'CUSTOM_CLIENTES_2015'")).toInt(),
              1);
    RecordSet columns = m_db.query(QStringLiteral("SELECT name FROM pragma_table_info('CUSTOM_CLIENTES_2015')"));
    QStringList names;
    for (int n = 1; n <= columns.recordCount(); ++n) {
        names << columns.row(n).value(0).toString();
    }
    // Taking over replaces the old table with the blank-list structure. A refusal keeps Id and
    // Viejo untouched.
    const QStringList expected =
        takenOver ? QStringList{"Id", "Email", "Nombre", "Empresa"} : QStringList{"Id", "Viejo"};
    EXPECT_EQ(names, expected);
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name LIKE 'CUSTOM%'")).toInt(), 1);
}

INSTANTIATE_TEST_SUITE_P(Cases,
                         BlankListOverAnEmptyTable,
                         ::testing::Values(LeftTable{"leftWithoutItsList", false, true},
                                           LeftTable{"ofAnExistingList", true, false}));

TEST_F(ListEditorTest, HostileColumnNamesAreQuotedAndRowsWithoutNameOrTypeLeftOut)
{
    // A column name holding a double quote, a closing parenthesis and further SQL, which must end
    // up as a single column name.
    const QString hostile = QStringLiteral("Nombre\" TEXT); DROP TABLE MAILLISTS; --");
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Raros (1)"));
        auto* grid = child<StructureGrid>(&e, "cxGridStruct");
        grid->setCell(1, 0, hostile);
        // Row 2 keeps its type but loses its name, and row 3 gets a name but no type. Both rows
        // are left out, so the columns are Id, Email and the odd name.
        grid->setCell(2, 0, QString());                // a type without a name
        grid->setCell(3, 0, QStringLiteral("Ciudad")); // a name without a type
        answers.push_back(mrYes);
        press(&e, "cxButtonCrearLista");
        // A successful creation closes the editor. It is shown again for the second step.
        EXPECT_FALSE(e.isVisible());
    });
    editorSteps.push_back([&](Editor& e) { press(&e, "ButtonAceptar"); });
    lists->DataSetInsert1->trigger();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM MAILLISTS")).toInt(), 1);
    // Raros (1) becomes CUSTOM_RAROS_(1). Only the space is replaced; the parentheses stay.
    RecordSet columns = m_db.query(QStringLiteral("SELECT name FROM pragma_table_info('CUSTOM_RAROS_(1)')"));
    QStringList names;
    for (int n = 1; n <= columns.recordCount(); ++n) {
        names << columns.row(n).value(0).toString();
    }
    // The whole odd name survives as one column, so its text never ran as SQL.
    EXPECT_EQ(names, (QStringList{"Id", "Email", hostile}));
    // A name with "]" could not be bracketed in the list's SELECT: refused.
    editorSteps.push_back([&](Editor& e) {
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("a]b"));
        answers.push_back(mrYes);
        press(&e, "cxButtonCrearLista");
        // a]b becomes CUSTOM_A]B, which is refused, and the list count stays at one.
        EXPECT_EQ(messages.last().text, QStringLiteral("El nombre \"CUSTOM_A]B\" contiene caracteres no permitidos."));
        answers.push_back(mrNo);
        press(&e, "ButtonCancelar");
    });
    lists->DataSetInsert1->trigger();
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM MAILLISTS")).toInt(), 1);
}

TEST_F(ListEditorTest, OpenListDataAttachesOneListsRowsAndKeepsItsFilter)
{
    // The Data Source in the rows below names this copy without a folder.
    copyAccessFixture(QStringLiteral("DateTestDatabase.mdb"));
    // Two lists on the same file: list 1 filters to IDCol <= 3, list 2 selects two columns and all
    // rows.
    for (int id : {1, 2}) {
        m_db.execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, DBConnectionString, "
                                    "SQLText, EmailField) VALUES (?, ?, 'MS Access', ?, ?, 'ShortTextCol')"),
                     {id,
                      QStringLiteral("Lista %1").arg(id),
                      QStringLiteral("Provider=Microsoft.Jet.OLEDB.4.0;Data Source=DateTestDatabase.mdb"),
                      id == 1 ? QStringLiteral("SELECT * FROM DateTest WHERE IDCol <= 3")
                              : QStringLiteral("SELECT IDCol, ShortTextCol FROM DateTest")});
    }
    // A hidden, never shown window, as the campaign editor keeps it.
    TQvDBFormListListasCorreo lists;
    DataSource target;
    // The filter gives three rows. QueryMaster holds only list 1, and a refresh keeps it filtered
    // to that one list.
    lists.OpenListData(1, &target);
    ASSERT_NE(target.recordSet(), nullptr);
    EXPECT_EQ(target.recordSet()->recordCount(), 3);
    EXPECT_EQ(lists.QueryMaster().recordCount(), 1);
    lists.ActionRefrescarExecute();
    EXPECT_EQ(lists.QueryMaster().recordCount(), 1);
    EXPECT_EQ(lists.QueryMaster().text(QStringLiteral("ListName")), QStringLiteral("Lista 1"));

    lists.OpenListData(2, &target);
    // List 2 replaces target's record set: all six rows, with its two selected columns.
    EXPECT_EQ(target.recordSet()->recordCount(), 6);
    EXPECT_EQ(target.recordSet()->fieldCount(), 2);
    RecordSet* before = target.recordSet();
    DataSource untouched;
    // An unknown id attaches nothing and leaves the record set that target already had.
    lists.OpenListData(99, &untouched);
    EXPECT_EQ(untouched.recordSet(), nullptr);
    EXPECT_EQ(target.recordSet(), before);
}
} // namespace

namespace
{
TEST(StructureGridTest, RowZeroIsFixedAndRowsAreAppendedAtTheEnd)
{
    StructureGrid grid;
    // Twenty rows: the three names fill rows 0 to 2 with the given type, and the rest are blank
    // pairs.
    grid.reset(
        20, {QStringLiteral("Email"), QStringLiteral("Nombre"), QStringLiteral("Empresa")}, QStringLiteral("Texto"));
    grid.show();
    EXPECT_EQ(grid.rowCount(), 20);
    EXPECT_EQ(grid.structure().at(2), (QPair<QString, QString>{"Empresa", "Texto"}));
    EXPECT_EQ(grid.structure().at(3), (QPair<QString, QString>{"", ""}));
    // Row 0 is locked in both columns. The rows below it are editable.
    EXPECT_FALSE(grid.item(0, 0)->flags() & Qt::ItemIsEditable);
    EXPECT_FALSE(grid.item(0, 1)->flags() & Qt::ItemIsEditable);
    EXPECT_TRUE(grid.item(1, 0)->flags() & Qt::ItemIsEditable);

    // Ctrl+Delete removes the current row, but never row 0.
    grid.setCurrentCell(0, 0);
    // Ctrl+Delete on row 0 does nothing. On row 1 it removes Nombre, so Empresa moves up to row 1.
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid.rowCount(), 20);
    grid.setCurrentCell(1, 0);
    QTest::keyClick(&grid, Qt::Key_Delete, Qt::ControlModifier);
    EXPECT_EQ(grid.rowCount(), 19);
    EXPECT_EQ(grid.structure().at(1).first, QStringLiteral("Empresa"));
    // Down on the last row appends an empty one.
    grid.setCurrentCell(18, 0);
    QTest::keyClick(&grid, Qt::Key_Down);
    EXPECT_EQ(grid.rowCount(), 20);
    EXPECT_EQ(grid.currentRow(), 19);
}
} // namespace
