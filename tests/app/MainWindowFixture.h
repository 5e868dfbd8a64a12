#pragma once

#include "app/TDataModuleMain.h"
#include "app/TQvDBFormListMailings.h"
#include "framework/DataSource.h"
#include "framework/TQvDBForm.h"
#include "platform/db/Connection.h"
#include "platform/ui/MessageDialog.h"
#include "platform/ui/RecordSetModel.h"
#include "tests/app/StandInSender.h"
#include "tests/foundation/DataFolder.h"

#include <QApplication>
#include <QSemaphore>
#include <deque>
#include <gtest/gtest.h>
#include <memory>

// The campaign editor's place: a record editor that counts its showings and closes at once.
class StubEditor : public TQvDBForm
{
    Q_OBJECT

public:
    explicit StubEditor(QWidget* owner);

    DataSource* DataSourceMaster;
    int showings = 0;
    static inline int totalShowings = 0;

    void FormShow() override;
};

// A fresh data folder (database, upgrade rows, cfg.ini naming it), the data module with the
// shipped translation table, start-up run as the program runs it, and the main window over it
// with stand-in senders. Message dialogs are answered from `answers` (mrOk when it runs out)
// and recorded in `messages`.
class MainWindowFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts up and builds the main window, shown unless told otherwise; null when start-up
    // ended the program.
    TQvDBFormListMailings* open(bool show = true);
    void close();

    // The database as another program sees it.
    void exec(const QString& sql, const QVariantList& params = {});
    QVariant scalar(const QString& sql, const QVariantList& params = {});
    void addAccount(int id, const QString& name, bool verified = true);
    void addList(int id, const QString& name);
    void addCampaign(int id, const QString& name, int account = 1, int list = 1);

    // Makes the campaign's grid row the focused one and runs the action update handlers.
    void focusCampaign(int id);
    // The grid row (view order) of a campaign, -1 when it is not shown.
    int gridRowOf(int id) const;
    QVariant gridValue(int id, const QString& field) const;
    void updateActions();
    // Waits, processing events, until the condition holds (false after the timeout).
    static bool waitFor(const std::function<bool()>& condition, int timeoutMs = 60000);

    std::unique_ptr<DataFolder> m_data;
    std::unique_ptr<TDataModuleMain> m_dataModule;
    std::unique_ptr<TQvDBFormListMailings> m_window;
    Connection m_db;
    std::deque<int> answers;
    QList<MessageDialog::Request> messages;
    std::shared_ptr<QList<int>> started = std::make_shared<QList<int>>();
    // Passed by the stand-in senders before each pause check when options.gate is set; opened
    // wide before the window closes.
    std::shared_ptr<QSemaphore> gate = std::make_shared<QSemaphore>(0);
    StandInSender::Options senderOptions;
};
