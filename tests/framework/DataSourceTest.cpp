#include "platform/db/ClientDataSet.h"
#include "platform/db/DbError.h"
#include "tests/framework/FrameworkFixture.h"

#include <QComboBox>
#include <QDateTimeEdit>
#include <QSpinBox>
#include <QTest>

// The widget binder: controls show the current record and write what the user changes.
class DataSourceBinder : public ::testing::Test
{
protected:
    void SetUp() override
    {
        auto field = [](const char* name, QMetaType::Type type) {
            ClientField f;
            f.def = {QString::fromLatin1(name), type, 0};
            return f;
        };
        ds.createDataSet({field("Name", QMetaType::QString),
                          field("Qty", QMetaType::Int),
                          field("Kind", QMetaType::QString),
                          field("Done", QMetaType::Bool),
                          field("When", QMetaType::QDateTime),
                          field("Notes", QMetaType::QString)});
        ds.append();
        ds.setValue("Name", "primero");
        ds.setValue("Qty", 3);
        ds.setValue("Kind", "B");
        ds.post();
        combo.addItem("Alfa", "A");
        combo.addItem("Beta", "B");
        source.setDataSet(&ds);
        source.bind(&name, "Name");
        source.bind(&qty, "Qty");
        source.bind(&combo, "Kind");
        source.bind(&done, "Done");
        source.bind(&when, "When");
        source.bind(&notes, "Notes");
        source.bind(&qtyText, "Qty");
    }

    ClientDataSet ds;
    DataSource source;
    QLineEdit name;
    QSpinBox qty;
    QComboBox combo;
    QCheckBox done;
    QDateTimeEdit when;
    QPlainTextEdit notes;
    QLineEdit qtyText;
};

TEST_F(DataSourceBinder, ControlsShowTheCurrentRecord)
{
    EXPECT_EQ(name.text(), "primero");
    EXPECT_EQ(qty.value(), 3);
    EXPECT_EQ(combo.currentIndex(), 1);
    EXPECT_FALSE(done.isChecked());
    EXPECT_EQ(when.text().trimmed(), QString()); // null shows blank
    ds.append();
    ds.setValue("Name", "segundo");
    EXPECT_EQ(name.text(), "segundo");
    ds.cancel();
    EXPECT_EQ(name.text(), "primero");
}

TEST_F(DataSourceBinder, UserChangesPutTheRecordIntoEditAndWriteIt)
{
    QTest::keyClicks(&name, " bis");
    EXPECT_EQ(ds.state(), ClientDataSet::State::Edit);
    EXPECT_TRUE(ds.modified());
    EXPECT_EQ(ds.value("Name").toString(), "primero bis");
    qty.setValue(9);
    combo.setCurrentIndex(0);
    done.setChecked(true);
    const QDateTime moment(QDate(2015, 3, 5), QTime(10, 30));
    when.setDateTime(moment);
    notes.setPlainText("nota");
    ds.post();
    EXPECT_EQ(ds.value("Qty").toInt(), 9);
    EXPECT_EQ(ds.value("Kind").toString(), "A");
    EXPECT_TRUE(ds.value("Done").toBool());
    EXPECT_EQ(ds.value("When").toDateTime(), moment);
    EXPECT_EQ(ds.value("Notes").toString(), "nota");
    EXPECT_EQ(qtyText.text(), "9");
}

TEST_F(DataSourceBinder, WithoutAutoEditAChangeIsRefused)
{
    source.setAutoEdit(false);
    QTest::keyClicks(&name, "x");
    EXPECT_EQ(ds.state(), ClientDataSet::State::Browse);
    EXPECT_EQ(name.text(), "primero");
    done.setChecked(true);
    EXPECT_FALSE(done.isChecked());
    ds.edit(); // once editing, the controls write
    QTest::keyClicks(&name, "x");
    EXPECT_EQ(ds.value("Name").toString(), "primerox");
}

TEST_F(DataSourceBinder, ReadOnlyFieldsAndControlsAreNotWritten)
{
    ds.setFieldReadOnly("Name", true);
    EXPECT_TRUE(name.isReadOnly());
    name.setText("forzado");
    emit name.textEdited("forzado");
    EXPECT_EQ(name.text(), "primero");
    EXPECT_EQ(ds.state(), ClientDataSet::State::Browse);

    QPlainTextEdit designedReadOnly;
    designedReadOnly.setReadOnly(true);
    source.bind(&designedReadOnly, "Notes");
    ds.setFieldReadOnly("Name", false);
    EXPECT_FALSE(name.isReadOnly());
    EXPECT_TRUE(designedReadOnly.isReadOnly()); // read only as designed stays so
    designedReadOnly.setPlainText("no");
    EXPECT_EQ(designedReadOnly.toPlainText(), QString());
    EXPECT_EQ(ds.state(), ClientDataSet::State::Browse);
}

TEST_F(DataSourceBinder, AHalfTypedNumberIsKeptAndRefusedAtPost)
{
    qtyText.setFocus();
    qtyText.selectAll();
    QTest::keyClicks(&qtyText, "12a");
    EXPECT_EQ(qtyText.text(), "12a");
    EXPECT_TRUE(ds.modified());
    EXPECT_THROW(ds.post(), DbError);
    EXPECT_EQ(ds.state(), ClientDataSet::State::Edit);
    QTest::keyClick(&qtyText, Qt::Key_Backspace);
    ds.post();
    EXPECT_EQ(ds.value("Qty").toInt(), 12);
}

TEST_F(DataSourceBinder, AClosedOrMissingDataSetEmptiesTheControls)
{
    source.setDataSet(nullptr);
    EXPECT_EQ(name.text(), QString());
    EXPECT_TRUE(name.isReadOnly());
    QTest::keyClicks(&name, "x");
    EXPECT_EQ(name.text(), QString());
}
