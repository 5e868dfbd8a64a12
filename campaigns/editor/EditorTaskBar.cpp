/*
 * Shows the line for the latest followed task. follow() swaps the watched task, shows its text and
 * restarts a one-shot timer. The line appears only if a task is still followed when the timer
 * fires, and that task's ended signal clears it, stops the timer and hides the line.
 */
#include "campaigns/editor/EditorTaskBar.h"

#include "campaigns/editor/EditorTask.h"
#include "platform/text/TextTable.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

EditorTaskBar::EditorTaskBar(QWidget* parent)
    : QWidget(parent)
    , m_text(new QLabel(this))
    , m_bar(new QProgressBar(this))
    , m_cancel(new QPushButton(Translate(QStringLiteral("Cancelar")), this))
    , m_showTimer(new QTimer(this))
{
    setObjectName(QStringLiteral("taskBar"));
    m_text->setObjectName(QStringLiteral("taskText"));
    m_bar->setObjectName(QStringLiteral("taskProgress"));
    m_cancel->setObjectName(QStringLiteral("taskCancelButton"));
    // No measure of the work is known: the bar moves to say that it goes on.
    m_bar->setRange(0, 0);
    m_bar->setMaximumWidth(200);
    m_bar->setTextVisible(false);
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(6, 2, 6, 2);
    row->addWidget(m_text, 1);
    row->addWidget(m_bar);
    row->addWidget(m_cancel);
    m_showTimer->setSingleShot(true);
    m_showTimer->setInterval(showAfterMs);
    connect(m_showTimer, &QTimer::timeout, this, [this] {
        // A task that ended within showAfterMs has already cleared m_task, so a quick task never
        // shows the line.
        if (m_task) {
            show();
        }
    });
    connect(m_cancel, &QPushButton::clicked, this, [this] {
        if (m_task) {
            m_task->cancel();
        }
    });
    hide();
}

void EditorTaskBar::follow(EditorTask* task)
{
    // Only one task is followed at a time; the old task's connections to this bar are dropped so
    // that its end no longer hides the line.
    if (m_task) {
        disconnect(m_task, nullptr, this, nullptr);
    }
    m_task = task;
    m_text->setText(task->text());
    connect(task, &EditorTask::ended, this, [this, task] {
        // Only the end of the task captured here, while it is still the one followed, hides the
        // line.
        if (m_task == task) {
            taskEnded();
        }
    });
    m_showTimer->start();
}

void EditorTaskBar::taskEnded()
{
    m_task = nullptr;
    m_showTimer->stop();
    hide();
}
