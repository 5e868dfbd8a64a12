/*
 * Gives each app-window test a private temporary folder holding copies of the empty and version
 * databases, a TestHost opened on that folder, and the host's connection shared with the forms.
 * The message and file dialog hooks record every request and return queued answers, so no real
 * dialog is shown. TearDown removes the hooks and the shared connection before it destroys the
 * host, so no static hook or form is left pointing at a freed fixture. exec and count work through
 * the shared connection, while makeDatabase and scalarIn each open a Connection of their own on
 * another file.
 */
#include "tests/appwindows/AppWindowsFixture.h"

#include "framework/TQvDBForm.h"
#include "platform/text/TextTable.h"
#include "tests/common/TestPaths.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QTimer>

void AppWindowsFixture::SetUp()
{
    ASSERT_TRUE(m_dir.isValid());
    // Each ASSERT returns from SetUp at its first failure, so the later steps only run on a folder
    // whose databases were copied.
    ASSERT_TRUE(QFile::copy(testpaths::emptyDatabase(), databasePath()));
    ASSERT_TRUE(QFile::copy(testpaths::versionDatabase(), file(QStringLiteral("Version.sqlite"))));
    // Whatever permissions the source files carry, the copies become owner read and write so the
    // host can open and upgrade them.
    for (const QString& name : {databasePath(), file(QStringLiteral("Version.sqlite"))}) {
        QFile(name).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }
    // The text table is a process-wide singleton, so it is loaded once and kept for the following
    // tests.
    if (!TextTable::instance().isLoaded()) {
        TextTable::instance().load(testpaths::idiomaDatabase());
    }
    // An empty culture name undoes any culture an earlier test set on the shared table.
    TextTable::instance().setCultureName(QString());
    host = std::make_unique<TestHost>(m_dir.path());
    host->reconnectDatabase(true);
    // The reconnection made by the setup itself is cleared, so tests compare reconnects against
    // the flows' own calls only.
    host->reconnects.clear();
    TQvDBForm::setConnection(&host->sharedConnection());
    // Answers are taken front to back and mrOk is returned once they run out: with answers =
    // {mrYes}, the first question gets Yes and any later one gets OK.
    MessageDialog::setTestHook([this](const MessageDialog::Request& request) {
        messages << request;
        if (answers.empty()) {
            return static_cast<int>(mrOk);
        }
        const int answer = answers.front();
        answers.pop_front();
        return answer;
    });
    FileDialog::setTestHook([this](const FileDialog::Request& request) {
        fileRequests << request;
        // An empty Result is returned once files is exhausted, which the flows see as a cancelled
        // dialog.
        if (files.empty()) {
            return FileDialog::Result{};
        }
        const FileDialog::Result answer = files.front();
        files.pop_front();
        return answer;
    });
}

void AppWindowsFixture::TearDown()
{
    // The hooks capture this, so they are cleared before the fixture goes away.
    MessageDialog::setTestHook({});
    FileDialog::setTestHook({});
    // The forms are detached before host.reset() frees the connection they point to.
    TQvDBForm::setConnection(nullptr);
    host.reset();
}

QString AppWindowsFixture::file(const QString& name) const
{
    return QDir(m_dir.path()).filePath(name);
}

void AppWindowsFixture::exec(const QString& sql, const QVariantList& params)
{
    host->sharedConnection().execute(sql, params);
}

int AppWindowsFixture::count(const QString& sql, const QVariantList& params)
{
    return host->sharedConnection().scalar(sql, params).toInt();
}

QString AppWindowsFixture::makeDatabase(const QString& name, const QStringList& statements) const
{
    const QString path = file(name);
    // QFile::copy fails if the target exists, so any earlier file of that name is removed first.
    QFile::remove(path);
    EXPECT_TRUE(QFile::copy(testpaths::emptyDatabase(), path));
    QFile(path).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    Connection db;
    db.open(QStringLiteral("Provider=SQLite;Data Source=%1").arg(path));
    for (const QString& statement : statements) {
        db.execute(statement);
    }
    return path;
}

QVariant AppWindowsFixture::scalarIn(const QString& path, const QString& sql)
{
    Connection db;
    db.open(QStringLiteral("Provider=SQLite;Data Source=%1").arg(path));
    return db.scalar(sql);
}

void AppWindowsFixture::whenModalShown(std::function<void(QWidget*)> step)
{
    // The timer has qApp as parent so it outlives this call. It polls every 10 ms from the event
    // loop, so it must be set up before the code that blocks in the modal. It stops at the first
    // visible modal and uses deleteLater because it is still inside its own timeout signal.
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, step] {
        QWidget* modal = QApplication::activeModalWidget();
        if (modal && modal->isVisible()) {
            timer->stop();
            timer->deleteLater();
            step(modal);
        }
    });
    timer->start(10);
}
