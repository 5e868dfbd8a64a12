/*
 * Runs a piece of work on a thread of its own while a modal dialog with a moving bar stays
 * responsive, then throws again whatever the work threw. run() opens the dialog and turns a local
 * event loop until the thread finishes. The Cancel button, Escape and the close button only set an
 * atomic flag, which the work polls through cancelRequested or cancelCheck. While run() is active,
 * m_running makes reject() cancel instead of closing.
 */
#include "platform/ui/WaitDialog.h"

#include "platform/text/TextTable.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QThread>
#include <QVBoxLayout>
#include <exception>

WaitDialog::WaitDialog(QWidget* parent, const QString& text)
    : QDialog(parent)
    , m_label(new QLabel(text, this))
    , m_bar(new QProgressBar(this))
    , m_cancelButton(new QPushButton(Translate(QStringLiteral("Cancelar")), this))
{
    setObjectName(QStringLiteral("waitDialog"));
    setWindowTitle(QGuiApplication::applicationDisplayName());
    setWindowFlag(Qt::WindowContextHelpButtonHint, false);
    m_label->setObjectName(QStringLiteral("waitLabel"));
    m_label->setWordWrap(true);
    m_label->setMinimumWidth(360);
    m_bar->setObjectName(QStringLiteral("waitProgress"));
    m_bar->setRange(0, 0); // moves while it waits: no share of the work is known
    m_bar->setTextVisible(false);
    m_cancelButton->setObjectName(QStringLiteral("waitCancelButton"));
    auto* buttons = new QDialogButtonBox(this);
    buttons->addButton(m_cancelButton, QDialogButtonBox::RejectRole);
    connect(m_cancelButton, &QPushButton::clicked, this, &WaitDialog::cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_label);
    layout->addWidget(m_bar);
    layout->addWidget(buttons);
}

WaitDialog::~WaitDialog() = default;

void WaitDialog::setText(const QString& text)
{
    // Called from a worker, this is queued to the dialog's thread so the label is only touched
    // there. The lambda captures the text by value, so it outlives the caller's string.
    QMetaObject::invokeMethod(this, [this, text] { m_label->setText(text); });
}

QString WaitDialog::text() const
{
    return m_label->text();
}

bool WaitDialog::cancelRequested() const
{
    return m_cancel.load();
}

std::function<bool()> WaitDialog::cancelCheck() const
{
    return [this] { return cancelRequested(); };
}

void WaitDialog::cancel()
{
    // exchange makes repeated cancels do nothing, so the button and label change only on the first
    // request after run() resets the flag.
    if (m_cancel.exchange(true)) {
        return;
    }
    m_cancelButton->setEnabled(false);
    m_label->setText(Translate(QStringLiteral("Cancelando...")));
}

void WaitDialog::reject()
{
    // Escape and the close button cancel; the dialog goes once the work has stopped.
    if (m_running) {
        cancel();
    } else {
        QDialog::reject();
    }
}

void WaitDialog::run(const std::function<void()>& work)
{
    // Written by the worker and read only after the thread has finished, so capturing it by
    // reference is enough.
    std::exception_ptr error;
    QThread* thread = QThread::create([&work, &error] {
        try {
            work();
        } catch (...) {
            error = std::current_exception();
        }
    });
    thread->setObjectName(QStringLiteral("WaitDialog"));
    QEventLoop loop;
    // finished is emitted from the worker thread, so this quit is queued and delivered only once
    // the loop runs, even if the work ends before exec.
    connect(thread, &QThread::finished, &loop, &QEventLoop::quit);
    // Reset on each run, so a cancel left over from the previous run does not stop this one at
    // once.
    m_cancel = false;
    m_cancelButton->setEnabled(true);
    m_running = true;
    open();
    thread->start();
    loop.exec();
    // The loop also ends when the application quits: the work is told to stop, and its calls into
    // this thread are still served until it has.
    while (!thread->isFinished()) {
        cancel();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        thread->wait(20);
    }
    m_running = false;
    hide();
    // The thread has finished here, so deleting it is allowed. The error is thrown again only
    // after the dialog is hidden.
    delete thread;
    if (error) {
        std::rethrow_exception(error);
    }
}
