// The list editor's recipients grid edits the rows in the table the list reads, or says why not.
#include "audience/lists/TFormListasCorreoEdit.h"
#include "audience/lists/TQvDBFormListListasCorreo.h"
#include "platform/ui/ActionUpdater.h"
#include "platform/ui/EditableRecordSetModel.h"
#include "platform/ui/RecordNavigator.h"
#include "tests/audience/ListsFixture.h"

#include <QLabel>
#include <QPlainTextEdit>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTabWidget>
#include <QTableView>
#include <QTest>
#include <QToolButton>

namespace
{
using Editor = TFormListasCorreoEdit;

class RecipientsEditingTest : public ListsFixture
{
protected:
    // A SQLite file with a table of three people, read by the list through `connection`.
    QString makeSource(const QString& file)
    {
        const QString name = path(file);
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("fuente"));
            db.setDatabaseName(name);
            EXPECT_TRUE(db.open());
            QSqlQuery q(db);
            for (const char* sql :
                 {"CREATE TABLE Personas (Id INTEGER PRIMARY KEY, Nombre TEXT, Email TEXT)",
                  "INSERT INTO Personas VALUES (1, 'Ana', 'ana@example.org'), (2, 'Bo', 'bo@example.org'), "
                  "(3, 'Chen', 'chen@example.org')",
                  "CREATE TABLE Bajas (Email TEXT)"}) {
                EXPECT_TRUE(q.exec(QString::fromUtf8(sql))) << q.lastError().text().toStdString();
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("fuente"));
        return name;
    }

    void addList(const QString& kind, const QString& connection, const QString& sql)
    {
        m_db.execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, DBConnectionString, "
                                    "SQLText, EmailField) VALUES (1, 'Personas', ?, ?, ?, 'Email')"),
                     {kind, connection, sql});
    }

    QStringList people(const QString& file)
    {
        QStringList lines;
        {
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("lectura"));
            db.setDatabaseName(file);
            EXPECT_TRUE(db.open());
            QSqlQuery q(QStringLiteral("SELECT Id, Nombre, Email FROM Personas ORDER BY Id"), db);
            while (q.next()) {
                lines << QStringLiteral("%1|%2|%3")
                             .arg(q.value(0).toString(), q.value(1).toString(), q.value(2).toString());
            }
        }
        QSqlDatabase::removeDatabase(QStringLiteral("lectura"));
        return lines;
    }

    static QString rowsShown(Editor& e)
    {
        return child<QLabel>(&e, "LabelRows")->text();
    }

    // Changes row `row` in column `column` as the user does, and accepts it.
    static void change(Editor& e, int row, int column, const QString& text)
    {
        EditableRecordSetModel* model = e.previewModel();
        child<QTableView>(&e, "cxGridLista")->setCurrentIndex(model->index(row, column));
        ASSERT_TRUE(model->setData(model->index(row, column), text));
        child<RecordNavigator>(&e, "dxBarDatos")->postButton()->click();
        EXPECT_FALSE(model->isEditing());
    }
};

// An ODBC list (the SQLite3 ODBC driver) whose SELECT filters and orders its one table.
TEST_F(RecipientsEditingTest, OdbcRowsAreInsertedChangedAndDeletedInTheirTable)
{
    const QString file = makeSource(QStringLiteral("personas.sqlite"));
    addList(QStringLiteral("..."),
            QStringLiteral("DRIVER={SQLite3};Database=%1;").arg(file),
            QStringLiteral("SELECT Id, Email, Nombre FROM Personas WHERE Email LIKE '%@example.org' ORDER BY Id"));
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        ASSERT_EQ(rowsShown(e), QStringLiteral("3"));
        EditableRecordSetModel* model = e.previewModel();
        ASSERT_FALSE(model->isReadOnly());
        EXPECT_TRUE(child<QLabel>(&e, "LabelReadOnly")->isHidden());
        change(e, 1, 2, QStringLiteral("Bo Ståhl"));

        // A new row: the driver does not tell the key SQLite gives it, so the rows are read again.
        auto* navigator = child<RecordNavigator>(&e, "dxBarDatos");
        const int row = insertRow(&e);
        ASSERT_TRUE(model->setData(model->index(row, 1), QStringLiteral("dee@example.org")));
        ASSERT_TRUE(model->setData(model->index(row, 2), QStringLiteral("Dee")));
        navigator->postButton()->click();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return model->rowCount() == 4 && model->data(model->index(3, 0)).toString() == QStringLiteral("4"); },
            30000));
        EXPECT_EQ(rowsShown(e), QStringLiteral("4"));

        child<QTableView>(&e, "cxGridLista")->setCurrentIndex(model->index(0, 0));
        answers.push_back(mrYes);
        navigator->deleteButton()->click();
        EXPECT_EQ(rowsShown(e), QStringLiteral("3"));
        press(&e, "ButtonCancelar");
    });
    lists->DataSetEdit1->trigger();
    EXPECT_EQ(messages.size(), 1) << messages.last().text.toStdString(); // the question before deleting
    EXPECT_EQ(people(file),
              (QStringList{"2|Bo Ståhl|bo@example.org", "3|Chen|chen@example.org", "4|Dee|dee@example.org"}));
}

// A blank list keeps its rows editable whatever SELECT it is given over its one table; a SELECT
// over two tables, or a file list, says why its rows stay as they are.
TEST_F(RecipientsEditingTest, BlankListWithAWhereIsEditableAndAJoinSaysWhyNot)
{
    m_db.execute(QStringLiteral("CREATE TABLE \"CUSTOM_SOCIOS\" (\"Id\" INTEGER PRIMARY KEY AUTOINCREMENT, "
                                "\"Email\" VARCHAR(255), \"Nombre\" VARCHAR(255))"));
    m_db.execute(QStringLiteral("INSERT INTO CUSTOM_SOCIOS (Email, Nombre) VALUES ('ana@example.org', 'Ana'), "
                                "('bo@otra.example', 'Bo')"));
    addList(QStringLiteral("MS Access"),
            dataSourceString(),
            QStringLiteral("SELECT * FROM [CUSTOM_SOCIOS] WHERE Email LIKE '%@example.org'"));
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        ASSERT_EQ(rowsShown(e), QStringLiteral("1"));
        EditableRecordSetModel* model = e.previewModel();
        ASSERT_FALSE(model->isReadOnly());
        // The autonumber is the database's: a new row shows the one it got.
        auto* navigator = child<RecordNavigator>(&e, "dxBarDatos");
        const int row = insertRow(&e);
        EXPECT_FALSE(model->flags(model->index(row, 0)) & Qt::ItemIsEditable);
        ASSERT_TRUE(model->setData(model->index(row, 1), QStringLiteral("chen@example.org")));
        navigator->postButton()->click();
        EXPECT_EQ(model->data(model->index(1, 0)).toString(), QStringLiteral("3"));
        change(e, 0, 2, QStringLiteral("Ana Muñoz"));

        child<QTabWidget>(&e, "cxPageControl1")->setCurrentIndex(Editor::PageConfig);
        type(child<QPlainTextEdit>(&e, "cxDBMemoSQL"),
             QStringLiteral("SELECT s.* FROM [CUSTOM_SOCIOS] s JOIN MAILLISTS m ON m.ListName = s.Nombre"));
        // "Ver" follows the typed SELECT at the window's next idle moment.
        e.actionUpdater()->updateNow();
        ASSERT_TRUE(e.ActionAbrir->isEnabled());
        e.ActionAbrir->trigger();
        EXPECT_TRUE(model->isReadOnly());
        auto* reason = child<QLabel>(&e, "LabelReadOnly");
        EXPECT_FALSE(reason->isHidden());
        EXPECT_TRUE(reason->text().contains(QStringLiteral("varias tablas"))) << reason->text().toStdString();
        answers.push_back(mrNo);
        press(&e, "ButtonCancelar");
    });
    lists->DataSetEdit1->trigger();
    EXPECT_EQ(value(QStringLiteral("SELECT group_concat(Id || '|' || ifnull(Nombre, '') || '|' || Email, ';') FROM "
                                   "(SELECT * FROM CUSTOM_SOCIOS ORDER BY Id)"))
                  .toString(),
              QStringLiteral("1|Ana Muñoz|ana@example.org;2|Bo|bo@otra.example;3||chen@example.org"));
}
} // namespace
