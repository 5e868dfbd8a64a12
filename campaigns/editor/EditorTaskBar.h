#pragma once

#include <QWidget>

class EditorTask;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;

// The editor's line that shows a task at work: what it does, a moving bar and "Cancelar".
// Appears shortly after the task starts (a quick one shows nothing) and goes when it ends.
// Main thread only.
class EditorTaskBar : public QWidget
{
    Q_OBJECT

public:
    explicit EditorTaskBar(QWidget* parent = nullptr);

    void follow(EditorTask* task);
    EditorTask* task() const
    {
        return m_task;
    }
    QPushButton* cancelButton() const
    {
        return m_cancel;
    }

    // How long a task works before the line appears.
    static constexpr int showAfterMs = 200;

private:
    void taskEnded();

    EditorTask* m_task = nullptr;
    QLabel* m_text;
    QProgressBar* m_bar;
    QPushButton* m_cancel;
    QTimer* m_showTimer;
};
