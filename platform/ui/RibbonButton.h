#pragma once

#include <QToolButton>

class QAction;

// A ribbon button bound to an action: it shows the action's text, icon and enabled state, hides
// itself while the action is invisible, and shows no tool-tip.
class RibbonButton : public QToolButton
{
    Q_OBJECT

public:
    enum class Size
    {
        Large,
        Small
    };

    RibbonButton(QAction* action, Size size, QWidget* parent = nullptr);

    Size buttonSize() const
    {
        return m_size;
    }

    // Long captions of large buttons go on two lines, the break at the blank nearest the middle.
    static QString wrapCaption(const QString& text);

protected:
    bool event(QEvent* event) override;
    void actionEvent(QActionEvent* event) override;

private:
    Size m_size;

    void syncFromAction();
};
