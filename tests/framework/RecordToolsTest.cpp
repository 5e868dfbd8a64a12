/*
 * Tests for the record tools: CopyRecords, which copies the current record and its nested detail
 * records into a target under a new key value; SetTempAutoIncKeys, which gives new records
 * temporary negative keys; SetEditFormLocked, which disables an editor's input controls into a
 * saved list and restores them from it; and BindDataSources, which rebinds an editor's data
 * sources to its list window's datasets. The anonymous namespace builds the shared fixture of two
 * orders, P1 and P2, with three lines each.
 */
#include "platform/db/ClientDataSet.h"
#include "platform/db/DataSetProvider.h"
#include "platform/db/DbError.h"
#include "tests/framework/FrameworkFixture.h"

#include <QComboBox>

namespace
{
// Builds a field definition with only a name and a type; the third member of def is left at 0.
ClientField plain(const QString& name, QMetaType::Type type = QMetaType::QString)
{
    ClientField f;
    f.def = {name, type, 0};
    return f;
}

// An order with its lines nested under it, as a master/detail client dataset holds them.
std::unique_ptr<ClientDataSet> ordersWithLines()
{
    auto lineFields = std::make_shared<QList<ClientField>>(
        QList<ClientField>{plain("ORDER_ID"), plain("LineNo", QMetaType::Int), plain("Product")});
    // Giving the field a nested field list is what makes nestedDataSet("Lines") return a detail
    // dataset for each order.
    ClientField lines = plain("Lines");
    lines.nested = lineFields;
    ClientField computed = plain("Total", QMetaType::Double);
    // The calculated Total field has no stored value, so the fixture also covers records that
    // carry a field that cannot be copied.
    computed.calculated = true;
    auto orders = std::make_unique<ClientDataSet>();
    orders->createDataSet({plain("ORDER_ID"), plain("Customer"), lines, computed});
    for (const char* id : {"P1", "P2"}) {
        orders->append();
        orders->setText("ORDER_ID", id);
        orders->setText("Customer", QStringLiteral("cliente %1").arg(id));
        // The detail pointer is taken while the order is still being appended, and its lines are
        // appended only after the order is posted.
        ClientDataSet* detail = orders->nestedDataSet("Lines");
        orders->post();
        for (int n = 1; n <= 3; ++n) {
            detail->append();
            detail->setText("ORDER_ID", id);
            detail->setValue("LineNo", n);
            detail->setText("Product", QStringLiteral("prod %1").arg(n));
            detail->post();
        }
        // The detail cursor is moved back to the first line before the loop goes on to the next
        // order.
        detail->first();
    }
    return orders;
}
} // namespace

TEST(CopyRecords, CopiesTheRecordWithItsNestedLinesUnderTheNewKey)
{
    auto orders = ordersWithLines();
    orders->last(); // copying starts at the current record
    // The clone is a second cursor over the same data, so the record is read from and written into
    // the same dataset.
    auto source = orders->cloneCursor();
    CopyRecords(*source, *orders, "ORDER_ID", "P9");
    // The copy is one record added to P1 and P2.
    ASSERT_EQ(orders->recordCount(), 3);
    EXPECT_EQ(orders->text("ORDER_ID"), "P9");
    // Customer comes from P2 because the cursor was moved to the last record before the clone was
    // made.
    EXPECT_EQ(orders->text("Customer"), "cliente P2");
    ClientDataSet* lines = orders->nestedDataSet("Lines");
    ASSERT_EQ(lines->recordCount(), 3);
    QList<int> numbers;
    // The order of the copied lines is not assumed, which is why the line numbers are sorted
    // before they are compared.
    for (lines->first(); !lines->eof(); lines->next()) {
        EXPECT_EQ(lines->text("ORDER_ID"), "P9");
        EXPECT_EQ(lines->text("Product"), QStringLiteral("prod %1").arg(lines->value("LineNo").toInt()));
        numbers << lines->value("LineNo").toInt();
    }
    std::sort(numbers.begin(), numbers.end());
    EXPECT_EQ(numbers, (QList<int>{1, 2, 3}));
    // 2 appended orders plus their 6 lines, plus the 1 copied order and its 3 copied lines, gives
    // 12 pending changes.
    EXPECT_EQ(orders->changeCount(), 2 + 6 + 1 + 3); // appended ones are still pending too
    // The source record is untouched.
    orders->setRecNo(3);
    // P2 is at record 3 because the copy is inserted at the current position, which moves P2 down
    // by one.
    EXPECT_EQ(orders->text("ORDER_ID"), "P2");
    EXPECT_EQ(orders->nestedDataSet("Lines")->recordCount(), 3);
}

TEST(CopyRecords, TargetWithoutTheKeyFieldFailsAndStaysInInsertState)
{
    auto orders = ordersWithLines();
    ClientDataSet target;
    target.createDataSet({plain("Customer")});
    // The target has no ORDER_ID field, so the key cannot be set and CopyRecords throws.
    EXPECT_THROW(CopyRecords(*orders, target, "ORDER_ID", "P9"), DbError);
    // The insert begun on the target is not cancelled when the copy fails.
    EXPECT_EQ(target.state(), ClientDataSet::State::Insert);
}

TEST(CopyRecords, KeyIsMatchedWithItsExactCaseOtherFieldsWithAnyCase)
{
    ClientDataSet source;
    source.createDataSet({plain("Code"), plain("NAME")});
    source.append();
    source.setText("Code", "X1");
    source.setText("NAME", "n");
    source.post();
    source.first();
    ClientDataSet target;
    ClientField readOnly = plain("Extra");
    readOnly.readOnly = true;
    // The read-only Extra field has no counterpart in the source and must not stop the copy.
    target.createDataSet({plain("code"), plain("name"), readOnly});
    CopyRecords(source, target, "CODE", "K");
    // "Code" is not "CODE": copied as a plain value.
    EXPECT_EQ(target.text("code"), "X1");
    EXPECT_EQ(target.text("name"), "n");
}

TEST(SetTempAutoIncKeys, CountsDownAcrossCancelledRecords)
{
    ClientField id = plain("ID", QMetaType::Int);
    id.autoInc = true;
    ClientDataSet ds;
    ds.createDataSet({id, plain("Name")});
    // Hooking SetTempAutoIncKeys to OnNewRecord gives every appended record its temporary key.
    ds.OnNewRecord = [](ClientDataSet& d) { SetTempAutoIncKeys(d); };
    ds.append();
    EXPECT_EQ(ds.value("ID").toInt(), -1);
    ds.cancel();
    ds.append();
    // The counter is not reset by cancel, so the second append gets -2 and not -1 again.
    EXPECT_EQ(ds.value("ID").toInt(), -2);
    // Tag holds the last temporary key handed out.
    EXPECT_EQ(ds.Tag(), -2);
    // Setting the temporary key does not count as a user edit.
    EXPECT_FALSE(ds.modified());
}

TEST(SetEditFormLocked, LockAndRestoreFollowTheRules)
{
    TestItemEditor editor;
    auto* combo = new QComboBox(editor.group);
    // An empty object name checks that controls without a name are still disabled and restored.
    combo->setObjectName(QString()); // unnamed controls are restored too
    editor.ButtonOther->setEnabled(false);
    QStringList saved;
    // Passing false locks the form and records each control's name and enabled state into saved.
    SetEditFormLocked(&editor, saved, false);
    EXPECT_FALSE(editor.editName->isEnabled());
    EXPECT_FALSE(combo->isEnabled());
    // Container groups and the accept and cancel buttons stay enabled while the form is locked.
    EXPECT_TRUE(editor.group->isEnabled());
    EXPECT_TRUE(editor.ButtonAceptar->isEnabled());
    EXPECT_TRUE(editor.ButtonCancelar->isEnabled());
    EXPECT_TRUE(saved.contains("editName"));
    EXPECT_TRUE(saved.contains("editName=1"));
    // A control that was already disabled is saved with state 0, so restoring leaves it disabled.
    EXPECT_TRUE(saved.contains("editDisabled=0"));
    // Buttons get no saved state, because restoring enables them whatever their state was.
    EXPECT_FALSE(saved.contains("ButtonOther"));
    const QStringList copy = saved;
    SetEditFormLocked(&editor, saved, true);
    // Restoring reads the saved list and does not change it.
    EXPECT_EQ(saved, copy);
    EXPECT_TRUE(editor.editName->isEnabled());
    EXPECT_TRUE(combo->isEnabled());
    EXPECT_FALSE(editor.editDisabled->isEnabled());
    EXPECT_TRUE(editor.ButtonOther->isEnabled()); // buttons are enabled whatever they were
}

class BindDataSourcesTest : public FrameworkFixture
{
};

TEST_F(BindDataSourcesTest, EditorDataSourcesFollowTheirNamesakesOnly)
{
    auto* list = new TestListWindow;
    // The window is kept in the fixture's m_windows list.
    m_windows << list;
    TestItemEditor* editor = list->editor();
    EXPECT_EQ(editor->DataSourceMaster->dataSet(), list->ClientDataSetMaster());
    auto* own = new DataSource(editor);
    own->setObjectName("DataSourcePreview");
    auto* derived = new DerivedDataSource(editor);
    derived->setObjectName("datasourcemaster");
    ClientDataSet other;
    own->setDataSet(&other);
    editor->DataSourceMaster->setDataSet(&other);
    // Only the editor source named DataSourceMaster gets its dataset set back from the list; the
    // others keep what they had.
    BindDataSources(list);
    EXPECT_EQ(editor->DataSourceMaster->dataSet(), list->ClientDataSetMaster());
    EXPECT_EQ(own->dataSet(), &other);
    // The derived source, whose name differs only in case, is left unbound.
    EXPECT_EQ(derived->dataSet(), nullptr);
}
