#pragma once

#include "app/MaintenanceFlows.h"
#include "platform/db/Connection.h"
#include "platform/db/RecordSet.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageDialog.h"
#include "tests/appwindows/TestHost.h"

#include <QStringList>
#include <QTemporaryDir>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

// A fresh data folder whose database is up to date, a host over it whose connection the windows
// share, the Spanish texts, and every message and file dialog answered by the hooks: `answers`
// and `files` are used in order (OK and "cancelled" when they run out), and what was asked is
// recorded in `messages` and `fileRequests`.
class AppWindowsFixture : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;

    QString file(const QString& name) const;
    QString databasePath() const
    {
        return file(QStringLiteral("DB.sqlite"));
    }
    void exec(const QString& sql, const QVariantList& params = {});
    int count(const QString& sql, const QVariantList& params = {});

    // A database file with the schema as shipped (before any upgrade) and the statements run on it.
    QString makeDatabase(const QString& name, const QStringList& statements = {}) const;
    // The first column of the first row of a query on another database file.
    static QVariant scalarIn(const QString& path, const QString& sql);

    // Runs `step` on the modal window once it is shown (then the window must be closed by it).
    static void whenModalShown(std::function<void(QWidget*)> step);

    QTemporaryDir m_dir;
    std::unique_ptr<TestHost> host;
    std::deque<int> answers;
    QList<MessageDialog::Request> messages;
    std::deque<FileDialog::Result> files;
    QList<FileDialog::Request> fileRequests;
};
