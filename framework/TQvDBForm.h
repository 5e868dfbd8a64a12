#pragma once

#include <QDialog>
#include <QPointer>
#include <QString>
#include <memory>

class Connection;
class QKeyEvent;

namespace Ui
{
class TQvDBForm;
}

// Operation under way in a list window, handed to its record editor.
constexpr int FormModeView = 0;
constexpr int FormModeInsert = 1;
constexpr int FormModeEdit = 2;
constexpr int FormModeDelete = 3;
constexpr int FormModeCopying = 4;

// The base of every data window: list windows, record editors, the settings and statistics
// windows. A window is a dialog so that an editor runs modally (ShowModal, ModalResult with the
// mr* values of MessageDialog.h) while a list window may also stand alone, as the main window
// does. It carries the list configuration, the operation mode and the link to the record editor
// (owned: deleted with the window), closes on Esc, and asks "¿Desea guardar los cambios?" when
// closed without OK while a client dataset of its data sources holds changes.
// Handlers keep their names and are virtual: a derived window replaces one by overriding it.
// Main thread only.
class TQvDBForm : public QDialog
{
    Q_OBJECT

public:
    enum class FormStyle
    {
        Normal,
        StayOnTop,
        MDIChild,
        MDIForm
    };

    explicit TQvDBForm(QWidget* owner = nullptr);
    ~TQvDBForm() override;

    QString MasterTable;
    QString KeyField;
    QString EntityCaption;
    QString FirstKey;
    QString ListSQL;
    QString MasterSQL;
    int FormMode = FormModeView;
    // Set while the editor shows a copy: a record still to be made, so its save stays offered.
    bool KeepShownChanges = false;
    // The record editor this window shows; deleted with the window unless cleared first.
    QPointer<TQvDBForm> EditForm;

    // The hourglass on (true) or the normal cursor back (false); calls do not nest.
    static void SetBusy(bool busy);

    // Shows the window modally and returns its ModalResult.
    int ShowModal();
    int ModalResult() const
    {
        return m_modalResult;
    }
    // A value other than mrNone closes a modal window with that result; while the window is closing
    // (FormCloseQuery, FormClose) it becomes the result of that close.
    void setModalResult(int result);

    FormStyle formStyle() const
    {
        return m_formStyle;
    }
    void setFormStyle(FormStyle style)
    {
        m_formStyle = style;
    }

    // The program's main window: every data window stays above it. Set once at start-up.
    static void setMainWindow(QWidget* window);
    static QWidget* mainWindow();
    // The shared connection of the data module that list windows read and write through.
    static void setConnection(Connection* connection);
    static Connection& connection(); // throws DbError when none is set

    // Passes the window's captions through Translate; runs once, at the latest before the first show.
    void translateTexts();

    // Event handlers, bound by the base class.
    virtual void FormShortCut(QKeyEvent* event, bool& handled);
    virtual void FormCloseQuery(bool& canClose);
    virtual void FormClose();
    virtual void FormShow();

    // Every object the window holds, in creation order, without those of other data windows
    // among its children (its record editor keeps its own).
    QList<QObject*> ownedObjects() const;

    // Whether a client dataset of the window's data sources holds changes.
    bool hasUnsavedChanges() const;
    // What the window filled into its records before the user saw them (an editor's defaults) is
    // no change of the user's: closing such a record untouched asks nothing. A copy keeps its
    // changes (KeepShownChanges): it is made only by saving it.
    void forgetShownChanges();

public slots:
    void done(int result) override;
    void accept() override;
    void reject() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    const std::unique_ptr<Ui::TQvDBForm> m_ui;
    int m_modalResult = 0;
    FormStyle m_formStyle = FormStyle::Normal;
    bool m_translated = false;
    bool m_shown = false;
    bool m_closing = false;
};
