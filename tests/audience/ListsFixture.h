#pragma once

#include "platform/db/Connection.h"
#include "platform/ui/FileDialog.h"
#include "platform/ui/MessageDialog.h"
#include "tests/foundation/SecretTestSupport.h"

#include <QPointer>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <deque>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>

class QAbstractButton;
class QComboBox;
class TFormListasCorreoEdit;
class TQvDBFormListListasCorreo;

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* os)
{
    *os << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QStringList& texts, std::ostream* os)
{
    *os << '{' << texts.join(QStringLiteral(" | ")).toStdString() << '}';
}

// A fresh data folder with the program's empty DB.sqlite, its connection shared with the windows,
// passwords kept in an encrypted file under a private configuration folder, every message dialog
// and file dialog answered by hooks (messages are recorded).
class ListsFixture : public ::testing::Test
{
protected:
    ListsFixture();
    void SetUp() override;
    void TearDown() override;

    QString path(const QString& name) const
    {
        return m_dir.filePath(name);
    }
    QString dataSourceString() const;
    // Copies a file of the Access fixtures into the data folder.
    QString copyAccessFixture(const QString& name) const;

    // The lists window, shown and with its rows read.
    TQvDBFormListListasCorreo* openLists();
    // Each showing of the list editor runs the next step once it is on screen; a step ends by
    // closing the editor. A showing without a step is cancelled and fails the test.
    std::deque<std::function<void(TFormListasCorreoEdit&)>> editorSteps;
    int editorShowings = 0;

    // Widgets of a window by object name (the test fails when there is none).
    template <typename T> static T* child(QWidget* window, const char* name)
    {
        T* widget = window->findChild<T*>(QLatin1String(name));
        EXPECT_NE(widget, nullptr) << name;
        return widget;
    }
    // As a user does: type into a box, pick an item, press a button.
    static void type(QWidget* box, const QString& text);
    static void choose(QComboBox* combo, const QString& item);
    static void dropDown(QComboBox* combo);
    static void press(QWidget* window, const char* button);
    // Presses the recipients grid's "Insertar" and puts away the cell editor it opens, as the test
    // then fills the new row through the model: an editor left open would write its own (empty)
    // text back whenever the view moves on. The new row's number.
    static int insertRow(QWidget* listEditor);

    QVariant value(const QString& sql, const QVariantList& params = {});
    // Everything the program wrote into the data folder's database files, as bytes.
    QByteArray databaseBytes() const;

    QTemporaryDir m_dir;
    EnvOverride m_config;
    Connection m_db;
    std::deque<int> answers; // answers to the next message dialogs; mrOk when empty
    QList<MessageDialog::Request> messages;
    std::deque<FileDialog::Result> fileAnswers; // cancelled when empty
    QList<FileDialog::Request> fileRequests;

private:
    QList<QPointer<QWidget>> m_windows;
};
