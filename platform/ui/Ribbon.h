#pragma once

#include <QWidget>

class QAction;
class QHBoxLayout;
class QMenu;
class QStackedWidget;
class QTabBar;
class QToolButton;
class RibbonButton;
class RibbonTab;

// The ribbon of a window: an application-menu button, a quick-access bar and tabs of groups of
// action buttons. Contextual tabs start hidden and are shown while their context applies.
class Ribbon : public QWidget
{
    Q_OBJECT

public:
    explicit Ribbon(QWidget* parent = nullptr);

    RibbonTab* addTab(const QString& caption, const QString& objectName);
    RibbonTab* addContextualTab(const QString& caption, const QString& objectName);
    QList<RibbonTab*> tabs() const
    {
        return m_tabs;
    }

    void setTabVisible(RibbonTab* tab, bool visible);
    bool isTabVisible(RibbonTab* tab) const;
    void setCurrentTab(RibbonTab* tab);
    RibbonTab* currentTab() const;

    QToolButton* applicationButton() const
    {
        return m_appButton;
    }
    QMenu* applicationMenu() const
    {
        return m_appMenu;
    }
    RibbonButton* addQuickAccessAction(QAction* action);

    QTabBar* tabBar() const
    {
        return m_tabBar;
    }

signals:
    void currentTabChanged(RibbonTab* tab);

private:
    QToolButton* m_appButton;
    QMenu* m_appMenu;
    QHBoxLayout* m_quickAccess;
    QTabBar* m_tabBar;
    QStackedWidget* m_pages;
    QList<RibbonTab*> m_tabs;

    RibbonTab* insertTab(const QString& caption, const QString& objectName, bool contextual);
};
