/*
 * Implements the base data window. Two function-local statics hold the main window and the shared
 * connection, and the constructor parents each window to its owner or, failing that, to the main
 * window. Every close is routed through done(), which runs FormCloseQuery (it may veto the close
 * by asking to save pending data-source changes), then FormClose, and only then QDialog::done with
 * whatever result those handlers left. setModalResult feeds the same path. showEvent translates
 * the captions and, on a show made by the program, runs FormShow and clears the modified flags the
 * window set before the user saw the record.
 */
#include "framework/TQvDBForm.h"

#include "framework/DataSource.h"
#include "platform/text/TextTable.h"
#include "framework/TranslateComponents.h"
#include "platform/db/ClientDataSet.h"
#include "platform/db/DbError.h"
#include "platform/ui/BusyCursor.h"
#include "platform/ui/MessageDialog.h"
#include "ui_TQvDBForm.h"

#include <QKeyEvent>

namespace
{
// QPointer turns null once the main window is destroyed, so parentFor then gives a null parent
// instead of a dangling one.
QPointer<QWidget>& mainWindowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

// Stays null until setConnection runs; connection() throws while it is null.
Connection*& connectionSlot()
{
    static Connection* connection = nullptr;
    return connection;
}

// The owner given, else the main window, so the window stays above it.
QWidget* parentFor(QWidget* owner)
{
    return owner ? owner : mainWindowSlot().data();
}
} // namespace

TQvDBForm::TQvDBForm(QWidget* owner)
    : QDialog(parentFor(owner))
    , m_ui(std::make_unique<Ui::TQvDBForm>())
{
    m_ui->setupUi(this);
    setWindowFlag(Qt::WindowMinMaxButtonsHint, true);
    setWindowFlag(Qt::WindowCloseButtonHint, true);
    EditForm = nullptr;
    // The hourglass shows while the window is being built; the idle handler takes it away.
    SetBusy(true);
}

TQvDBForm::~TQvDBForm()
{
    // The QPointer is null once the editor has already been destroyed, so a destroyed editor is
    // never deleted again.
    if (EditForm) {
        delete EditForm.data();
        EditForm = nullptr;
    }
}

void TQvDBForm::SetBusy(bool busy)
{
    BusyCursor::setBusy(busy);
}

void TQvDBForm::setMainWindow(QWidget* window)
{
    mainWindowSlot() = window;
}

QWidget* TQvDBForm::mainWindow()
{
    return mainWindowSlot();
}

void TQvDBForm::setConnection(Connection* connection)
{
    connectionSlot() = connection;
}

Connection& TQvDBForm::connection()
{
    if (!connectionSlot()) {
        throw DbError(QStringLiteral("the database connection is not open"));
    }
    return *connectionSlot();
}

void TQvDBForm::translateTexts()
{
    // Later shows skip this, so captions already translated are not passed through Translate a
    // second time.
    if (m_translated) {
        return;
    }
    m_translated = true;
    ::TranslateComponents(this, false);
}

int TQvDBForm::ShowModal()
{
    // Reset first so a result left from an earlier run is not read as this run's; FormCloseQuery
    // skips its question only for mrOk.
    m_modalResult = mrNone;
    return exec();
}

void TQvDBForm::setModalResult(int result)
{
    // A hidden or modeless window only stores the value. For example, setModalResult(mrOk) on a
    // shown modal editor calls done(mrOk), which still goes through FormCloseQuery and FormClose.
    m_modalResult = result;
    // Inside done() the result is only recorded: the close under way takes it.
    if (result != mrNone && !m_closing && isVisible() && isModal()) {
        done(result);
    }
}

namespace
{
void collectOwned(const QObject* parent, QList<QObject*>& out)
{
    for (QObject* child : parent->children()) {
        // A child data window, such as the record editor, is skipped together with all its
        // descendants, so its data sources are not counted as this window's.
        if (qobject_cast<TQvDBForm*>(child)) {
            continue;
        }
        out.append(child);
        collectOwned(child, out);
    }
}
} // namespace

QList<QObject*> TQvDBForm::ownedObjects() const
{
    QList<QObject*> out;
    // Depth-first: each child is followed by all its descendants before its next sibling.
    collectOwned(this, out);
    return out;
}

bool TQvDBForm::hasUnsavedChanges() const
{
    for (QObject* object : ownedObjects()) {
        // Only plain data sources count, as the editors bind their record through one.
        if (object->metaObject() != &DataSource::staticMetaObject) {
            continue;
        }
        // The exact metaObject comparison above excludes DataSource subclasses, so this cast is
        // reached only for plain DataSource objects.
        const DataSource* source = static_cast<DataSource*>(object);
        const ClientDataSet* dataSet = source->dataSet();
        // A pending change is either an entry in the change log not yet applied (changeCount) or
        // an edit to the current record (modified).
        if (dataSet && dataSet->active() && (dataSet->changeCount() > 0 || dataSet->modified())) {
            return true;
        }
    }
    return false;
}

void TQvDBForm::forgetShownChanges()
{
    for (QObject* object : ownedObjects()) {
        if (object->metaObject() != &DataSource::staticMetaObject) {
            continue;
        }
        ClientDataSet* dataSet = static_cast<DataSource*>(object)->dataSet();
        if (dataSet && dataSet->active()) {
            // Only the modified flag is cleared; entries already in the change log stay.
            dataSet->setModified(false);
        }
    }
}

void TQvDBForm::FormShortCut(QKeyEvent* event, bool& handled)
{
    Q_UNUSED(handled);
    if (event->key() == Qt::Key_Escape) {
        close();
    }
}

void TQvDBForm::FormCloseQuery(bool& canClose)
{
    // An OK close asks nothing, and neither does a window with no changes.
    if (!hasUnsavedChanges() || m_modalResult == mrOk) {
        return;
    }
    const int answer = MessageDialog::messageDlg(Translate(QStringLiteral("¿Desea guardar los cambios?")),
                                                 DialogType::Confirmation,
                                                 ButtonYes | ButtonNo | ButtonCancel,
                                                 this);
    // Yes turns the close into an OK close. No closes with the result given. Cancel, or any other
    // answer, keeps the window open.
    if (answer == mrYes) {
        m_modalResult = mrOk;
    } else if (answer != mrNo) {
        canClose = false;
    }
}

void TQvDBForm::FormClose()
{
}

void TQvDBForm::FormShow()
{
}

void TQvDBForm::done(int result)
{
    // A nested call, for example a close() made inside FormCloseQuery or FormClose, only records
    // the result that the outer call then uses.
    if (m_closing) {
        m_modalResult = result;
        return;
    }
    // Resets m_closing on every exit, including a veto and an exception thrown by a handler.
    struct Closing
    {
        bool& flag;
        ~Closing()
        {
            flag = false;
        }
    } closing{m_closing};
    m_closing = true;
    m_modalResult = result;
    bool canClose = true;
    FormCloseQuery(canClose);
    if (!canClose) {
        // After a veto the window stays open with no pending result.
        m_modalResult = mrNone;
        return;
    }
    // The close handler may still change the result (an editor's delete confirmation).
    FormClose();
    const int finalResult = m_modalResult;
    QDialog::done(finalResult);
}

void TQvDBForm::accept()
{
    done(mrOk);
}

void TQvDBForm::reject()
{
    done(mrCancel);
}

void TQvDBForm::keyPressEvent(QKeyEvent* event)
{
    // Starts false; an override of FormShortCut sets it to stop the default key handling.
    bool handled = false;
    FormShortCut(event, handled);
    if (handled) {
        event->accept();
        return;
    }
    // Esc is the shortcut's alone: the dialog's own Esc would close windows that keep it off.
    if (event->key() == Qt::Key_Escape) {
        event->accept();
        return;
    }
    QDialog::keyPressEvent(event);
}

void TQvDBForm::showEvent(QShowEvent* event)
{
    translateTexts();
    QDialog::showEvent(event);
    // Only shows made by the program, such as show() or exec(), run FormShow. Spontaneous shows
    // from the window system do not run it again.
    if (!event->spontaneous()) {
        FormShow();
        if (!KeepShownChanges) {
            forgetShownChanges();
        }
    }
}
