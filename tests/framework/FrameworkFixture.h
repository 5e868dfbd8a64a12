#pragma once

#include "framework/DataSource.h"
#include "framework/RecordTools.h"
#include "framework/TQvDBForm.h"
#include "framework/TQvDBFormList.h"
#include "platform/db/Connection.h"
#include "platform/ui/MessageDialog.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>

// A record editor as the program's editors are built: controls bound through DataSourceMaster,
// OK and Cancel buttons. A test gives it a script: one step per showing, run once it is on
// screen; a showing without a step is cancelled so that no test can hang on it.
class TestItemEditor : public TQvDBForm
{
    Q_OBJECT

public:
    explicit TestItemEditor(QWidget* owner = nullptr);

    using Step = std::function<void(TestItemEditor&)>;
    std::deque<Step> script;
    int showings = 0;
    QStringList captions;
    QList<int> formModes;

    DataSource* DataSourceMaster;
    QLineEdit* editId;
    QLineEdit* editName;
    QDoubleSpinBox* spinPrice;
    QCheckBox* checkActive;
    QPlainTextEdit* memoNotes;
    QPushButton* ButtonAceptar;
    QPushButton* ButtonCancelar;
    QPushButton* ButtonOther;
    QGroupBox* group;
    QLineEdit* editDisabled;

    void FormShow() override;
    // Types into a line edit as a user does.
    static void type(QLineEdit* edit, const QString& text);
};

// A data source of a derived class: the unsaved-changes question and the binding of editors
// look at plain data sources only.
class DerivedDataSource : public DataSource
{
    Q_OBJECT

public:
    using DataSource::DataSource;
};

// A list window over the test table ITEMS with the editor above.
class TestListWindow : public TQvDBFormList
{
    Q_OBJECT

public:
    explicit TestListWindow(QWidget* owner = nullptr,
                            const QString& table = QStringLiteral("ITEMS"),
                            const QString& key = QStringLiteral("ID_ITEMS"));

    TestItemEditor* editor() const
    {
        return static_cast<TestItemEditor*>(EditForm.data());
    }
};

// A fresh copy of the built empty database with the test tables, its connection shared with the
// windows, and every message dialog answered by the hook (recorded in `messages`).
class FrameworkFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Runs statements on the test database.
    void exec(const QString& sql, const QVariantList& params = {});
    int count(const QString& sql, const QVariantList& params = {});
    // A list window, shown and with its rows read.
    TestListWindow* openList(const QString& table = QStringLiteral("ITEMS"),
                             const QString& key = QStringLiteral("ID_ITEMS"));
    // Makes row n (0-based, grid order) the focused row.
    void focusRow(TestListWindow* list, int row);
    bool inTransaction();

    QTemporaryDir m_dir;
    QString m_path;
    Connection m_db;
    std::deque<int> answers; // answers to the next dialogs; mrOk when empty
    QList<MessageDialog::Request> messages;
    QList<QPointer<TQvDBForm>> m_windows;
};
