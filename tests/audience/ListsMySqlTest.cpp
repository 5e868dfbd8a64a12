#include "audience/lists/TFormListasCorreoEdit.h"
#include "audience/lists/TQvDBFormListListasCorreo.h"
#include "framework/DataSource.h"
#include "platform/db/ClientDataSet.h"
#include "platform/secrets/SecretStore.h"
#include "platform/sources/ListSource.h"
#include "platform/ui/ActionUpdater.h"
#include "tests/audience/ListsFixture.h"
#include "tests/common/TestPaths.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>

namespace
{
using Editor = TFormListasCorreoEdit;

QString stateValue(const char* name)
{
    QFile f(testpaths::stateDir() + QStringLiteral("/mariadb/") + QLatin1String(name));
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readAll()).trimmed() : QString();
}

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
        ASSERT_FALSE(stateValue("port").isEmpty()) << "the mariadb fixture is not running";
    }
};

TEST_F(ListsMySqlTest, ServerDatabaseTableAndAPasswordThatStaysOutOfTheDatabase)
{
    const QString password = stateValue("password");
    TQvDBFormListListasCorreo* lists = openLists();
    editorSteps.push_back([&](Editor& e) {
        ClientDataSet& record = *e.DataSourceMaster->dataSet();
        type(child<QLineEdit>(&e, "DBEditNombre"), QStringLiteral("Clientes MySQL"));
        choose(child<QComboBox>(&e, "cxDBComboTipo"), QStringLiteral("MySQL"));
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
        dropDown(tables);
        EXPECT_TRUE(itemsOf(tables).contains(QStringLiteral("Asset Items")));
        choose(tables, QStringLiteral("clientes"));
        EXPECT_EQ(record.text(QStringLiteral("SQLText")), QStringLiteral("SELECT * FROM `clientes`"));
        EXPECT_EQ(record.text(QStringLiteral("FieldList")),
                  QStringLiteral("Id\r\nEmail\r\nNombre\r\nDirección postal\r\nAlta\r\nSaldo\r\n"));
        EXPECT_EQ(record.text(QStringLiteral("EmailField")), QStringLiteral("Email"));
        e.actionUpdater()->updateNow();
        EXPECT_TRUE(e.ActionAbrir->isEnabled());
        e.ActionAbrir->trigger();
        EXPECT_EQ(child<QLabel>(&e, "LabelRows")->text(), QStringLiteral("4"));
        press(&e, "ButtonAceptar");
    });
    lists->DataSetInsert1->trigger();
    EXPECT_EQ(messages.size(), 1) << messages.last().text.toStdString();

    RecordSet stored = m_db.query(QStringLiteral("SELECT * FROM MAILLISTS"));
    ASSERT_EQ(stored.recordCount(), 1);
    stored.first();
    const QString reference = stored.text(QStringLiteral("Pass"));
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
    EXPECT_NE(newReference, reference);
    EXPECT_EQ(SecretStore::get(newReference), password);
    EXPECT_THROW(SecretStore::get(reference), std::exception);
    EXPECT_FALSE(databaseBytes().contains(password.toUtf8()));
}
// The fixture's server listens on a port of its own, never MySQL's default: the preview reaches it.
TEST_F(ListsMySqlTest, OpenListDataConnectsOnTheListsPort)
{
    ASSERT_NE(stateValue("port"), QStringLiteral("3306"));
    m_db.execute(QStringLiteral("INSERT INTO MAILLISTS (ID_MAILLISTS, ListName, DBType, ServerName, ServerPort, "
                                "UserName, Pass, DBName, SQLText, EmailField) VALUES (1, 'Clientes', 'MySQL', "
                                "'127.0.0.1', ?, ?, ?, 'corvane_lists', 'SELECT * FROM clientes', 'Email')"),
                 {stateValue("port").toInt(), stateValue("user"), SecretStore::put(stateValue("password"))});
    TQvDBFormListListasCorreo lists;
    DataSource target;
    lists.OpenListData(1, &target);
    ASSERT_NE(target.recordSet(), nullptr);
    EXPECT_EQ(target.recordSet()->recordCount(), 4);
}
} // namespace
