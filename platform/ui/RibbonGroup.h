#pragma once

#include <QFrame>

class QAction;
class QHBoxLayout;
class QLabel;
class QVBoxLayout;
class RibbonButton;

// A group of a ribbon tab: large buttons side by side, small buttons in columns of three, and
// the group's caption underneath.
class RibbonGroup : public QFrame
{
    Q_OBJECT

public:
    explicit RibbonGroup(const QString& caption, QWidget* parent = nullptr);

    QString caption() const;
    void setCaption(const QString& caption);

    RibbonButton* addLargeButton(QAction* action);
    RibbonButton* addSmallButton(QAction* action);

private:
    QHBoxLayout* m_buttons;
    QVBoxLayout* m_smallColumn = nullptr;
    QLabel* m_caption;
};
