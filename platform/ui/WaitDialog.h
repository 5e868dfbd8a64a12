#pragma once

#include <QDialog>
#include <atomic>
#include <functional>

class QLabel;
class QProgressBar;
class QPushButton;

// Says that the program waits for something slow (a server, a list) and offers to stop waiting,
// while the work runs in a thread of its own: the window stays alive and its clicks are not lost.
// run() shows the dialog modal over its parent and returns once the work has returned. The work
// asks cancelRequested() (or hands cancelCheck() to the mail clients) and may call setText() and
// reach the main thread through blocking calls, which the dialog's event loop serves. Main thread
// only, except setText() and cancelRequested().
class WaitDialog : public QDialog
{
    Q_OBJECT

public:
    explicit WaitDialog(QWidget* parent, const QString& text = {});
    ~WaitDialog() override;

    // Runs work in a new thread until it returns; what it throws is thrown again here.
    void run(const std::function<void()>& work);

    // Any thread.
    void setText(const QString& text);
    QString text() const;
    bool cancelRequested() const;
    std::function<bool()> cancelCheck() const;

    // What the Cancel button does; the work still runs until it notices.
    void cancel();

protected:
    void reject() override;

private:
    QLabel* m_label;
    QProgressBar* m_bar;
    QPushButton* m_cancelButton;
    std::atomic_bool m_cancel{false};
    bool m_running = false;
};
