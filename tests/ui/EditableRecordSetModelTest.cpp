#include "platform/ui/EditableRecordSetModel.h"

#include "platform/db/Connection.h"
#include "platform/db/DbError.h"
#include "platform/ui/RecordNavigator.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QSignalSpy>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <gtest/gtest.h>

namespace
{
// A real SQLite table: an autonumber key, a text that must not be empty, a number, a date.
class EditableModelTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // An empty file is an empty database.
        QFile(m_dir.filePath(QStringLiteral("t.sqlite"))).open(QIODevice::WriteOnly);
        m_db.open(QStringLiteral("Provider=SQLite;Data Source=%1").arg(m_dir.filePath(QStringLiteral("t.sqlite"))));
        m_db.execute(QStringLiteral("CREATE TABLE PEOPLE (Id INTEGER PRIMARY KEY AUTOINCREMENT, "
                                    "Email VARCHAR(255) NOT NULL CHECK (Email <> ''), Age INTEGER, Seen DATETIME, "
                                    "Note VARCHAR(50))"));
        m_db.execute(QStringLiteral("INSERT INTO PEOPLE (Email, Age) VALUES ('ana@example.org', 30), "
                                    "('bo@example.org', 41)"));
        m_set = m_db.openUpdatable(QStringLiteral("SELECT * FROM PEOPLE ORDER BY Id"));
        m_model.setRecordSet(&m_set);
    }

    QString stored(int id, const char* column)
    {
        return m_db.scalar(QStringLiteral("SELECT %1 FROM PEOPLE WHERE Id = ?").arg(QLatin1String(column)), {id})
            .toString();
    }
    int count()
    {
        return m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM PEOPLE")).toInt();
    }
    int column(const char* field) const
    {
        for (int c = 0; c < m_model.columnCount(); ++c) {
            if (m_model.headerData(c, Qt::Horizontal).toString() == QLatin1String(field)) {
                return c;
            }
        }
        return -1;
    }
    bool set(int row, const char* field, const QVariant& value)
    {
        return m_model.setData(m_model.index(row, column(field)), value);
    }

    QTemporaryDir m_dir;
    Connection m_db;
    RecordSet m_set;
    EditableRecordSetModel m_model;
};

TEST_F(EditableModelTest, TypedCellsAreWrittenWhenTheRowIsPostedOrLeft)
{
    ASSERT_TRUE(set(0, "Email", QStringLiteral("ana@example.com")));
    EXPECT_EQ(m_model.editingRow(), 0);
    EXPECT_EQ(m_model.data(m_model.index(0, column("Email"))).toString(), QStringLiteral("ana@example.com"));
    EXPECT_EQ(stored(1, "Email"), QStringLiteral("ana@example.org")); // not yet
    // An emptied number cell is no number at all, not an error.
    ASSERT_TRUE(set(0, "Age", QStringLiteral(" ")));
    // Moving to the other row posts the first.
    ASSERT_TRUE(m_model.setCurrentRow(1));
    EXPECT_FALSE(m_model.isEditing());
    EXPECT_EQ(stored(1, "Email"), QStringLiteral("ana@example.com"));
    EXPECT_TRUE(m_db.scalar(QStringLiteral("SELECT Age FROM PEOPLE WHERE Id = 1")).isNull());

    ASSERT_TRUE(set(1, "Note", QStringLiteral("vip")));
    ASSERT_TRUE(m_model.post());
    EXPECT_EQ(stored(2, "Note"), QStringLiteral("vip"));
}

TEST_F(EditableModelTest, NewRowsGetTheirAutonumberAndBeforePostRunsFirst)
{
    QStringList seen;
    m_model.beforePost = [&seen](RecordSet& row) {
        seen << row.text(QStringLiteral("Email"));
        row.setValue(QStringLiteral("Note"), QStringLiteral("alta"));
    };
    QSignalSpy inserted(&m_model, &QAbstractItemModel::rowsInserted);
    ASSERT_TRUE(m_model.append());
    EXPECT_EQ(inserted.count(), 1);
    EXPECT_EQ(m_model.rowCount(), 3);
    EXPECT_EQ(m_model.editingRow(), 2);
    ASSERT_TRUE(set(2, "Email", QStringLiteral("chen@example.org")));
    ASSERT_TRUE(m_model.post());
    EXPECT_EQ(seen, QStringList{QStringLiteral("chen@example.org")});
    EXPECT_EQ(count(), 3);
    EXPECT_EQ(m_model.rowCount(), 3);
    const int id = m_model.data(m_model.index(2, column("Id")), Qt::EditRole).toInt();
    EXPECT_GT(id, 2);
    EXPECT_EQ(stored(id, "Note"), QStringLiteral("alta"));

    // A new row dropped before posting leaves nothing behind.
    ASSERT_TRUE(m_model.append());
    m_model.cancel();
    EXPECT_EQ(m_model.rowCount(), 3);
    EXPECT_EQ(count(), 3);
}

TEST_F(EditableModelTest, RefusedPostsKeepWhatWasTypedAndSayWhy)
{
    QSignalSpy errors(&m_model, &EditableRecordSetModel::errorOccurred);
    // The database refuses an empty address.
    ASSERT_TRUE(m_model.append());
    ASSERT_TRUE(set(2, "Age", 7));
    EXPECT_FALSE(m_model.post());
    EXPECT_EQ(errors.count(), 1);
    EXPECT_EQ(m_model.editingRow(), 2);
    EXPECT_EQ(m_model.data(m_model.index(2, column("Age"))).toString(), QStringLiteral("7"));
    // Leaving the row is refused as well; the row stays being inserted.
    EXPECT_FALSE(m_model.setCurrentRow(0));
    EXPECT_EQ(m_model.editingRow(), 2);
    EXPECT_EQ(count(), 2);

    // A value that is no number never reaches the buffer.
    m_model.cancel();
    EXPECT_FALSE(set(0, "Age", QStringLiteral("treinta")));
    EXPECT_EQ(errors.count(), 3);

    // beforePost refusing is told the same way.
    m_model.cancel();
    m_model.beforePost = [](RecordSet&) { throw DbError(QStringLiteral("dirección no válida")); };
    ASSERT_TRUE(set(1, "Note", QStringLiteral("x")));
    EXPECT_FALSE(m_model.post());
    EXPECT_EQ(errors.last().at(0).toString(), QStringLiteral("dirección no válida"));
    EXPECT_EQ(stored(2, "Note"), QString());
}

TEST_F(EditableModelTest, DeletingRemovesTheRowFromTheTable)
{
    // A row being changed goes without its changes being written.
    ASSERT_TRUE(set(0, "Email", QStringLiteral("cambiado@example.org")));
    ASSERT_TRUE(m_model.removeRow(0));
    EXPECT_EQ(count(), 1);
    EXPECT_EQ(m_model.rowCount(), 1);
    EXPECT_EQ(m_model.data(m_model.index(0, column("Email"))).toString(), QStringLiteral("bo@example.org"));

    // Deleting the row being inserted only drops it.
    ASSERT_TRUE(m_model.append());
    ASSERT_TRUE(m_model.removeRow(1));
    EXPECT_EQ(m_model.rowCount(), 1);
    EXPECT_EQ(count(), 1);
}

TEST_F(EditableModelTest, ReadOnlyGridsAndSetsRefuseChanges)
{
    // An autonumber key is the database's to give.
    m_model.setReadOnlyFields({QStringLiteral("id")});
    EXPECT_FALSE(m_model.flags(m_model.index(0, column("Id"))) & Qt::ItemIsEditable);
    EXPECT_FALSE(set(0, "Id", 99));
    EXPECT_TRUE(m_model.flags(m_model.index(0, column("Email"))) & Qt::ItemIsEditable);

    m_model.setReadOnly(true);
    EXPECT_FALSE(m_model.flags(m_model.index(0, 1)) & Qt::ItemIsEditable);
    EXPECT_FALSE(m_model.append());
    EXPECT_FALSE(set(0, "Email", QStringLiteral("x@example.org")));
    EXPECT_FALSE(m_model.removeRow(0));
    EXPECT_EQ(count(), 2);

    RecordSet readOnly = m_db.query(QStringLiteral("SELECT * FROM PEOPLE"));
    EditableRecordSetModel other;
    other.setRecordSet(&readOnly);
    EXPECT_TRUE(other.isReadOnly());
    EXPECT_FALSE(other.append());
}

// The navigator and a real view: typing into the cell editor, Aceptar, and a refused row that
// the view returns to.
TEST_F(EditableModelTest, NavigatorPostsWhatIsTypedInTheGrid)
{
    m_model.setColumns(
        {{QStringLiteral("Email"), QStringLiteral("Email")}, {QStringLiteral("Age"), QStringLiteral("Age")}});
    QTableView view;
    RecordNavigator navigator;
    QStringList errors;
    navigator.onError = [&errors](const QString& message) { errors << message; };
    navigator.attach(&view, &m_model);
    view.resize(600, 300);
    view.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));

    EXPECT_FALSE(navigator.postButton()->isEnabled());
    navigator.insertButton()->click();
    ASSERT_EQ(m_model.editingRow(), 2);
    EXPECT_TRUE(navigator.postButton()->isEnabled());
    // The cell editor of the first column is open: type into it.
    QApplication::processEvents();
    EXPECT_EQ(view.currentIndex(), m_model.index(2, 0));
    auto* editor = qobject_cast<QLineEdit*>(QApplication::focusWidget());
    ASSERT_NE(editor, nullptr);
    QTest::keyClicks(editor, QStringLiteral("dora@example.org"));
    navigator.postButton()->click();
    EXPECT_TRUE(errors.isEmpty()) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(m_model.isEditing());
    EXPECT_EQ(m_db.scalar(QStringLiteral("SELECT COUNT(*) FROM PEOPLE WHERE Email = 'dora@example.org'")).toInt(), 1);

    // A new row the database refuses: moving away brings the view back to it.
    navigator.insertButton()->click();
    QApplication::processEvents();
    navigator.cancelButton()->click();
    EXPECT_EQ(m_model.rowCount(), 3);
    ASSERT_TRUE(m_model.append());
    view.setCurrentIndex(m_model.index(0, 0));
    QTRY_COMPARE_WITH_TIMEOUT(view.currentIndex().row(), 3, 60000);
    EXPECT_EQ(errors.size(), 1) << errors.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(count(), 3);
}
} // namespace
