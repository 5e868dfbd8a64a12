#pragma once

#include <QWidget>

class QHBoxLayout;
class RibbonGroup;

// One page of the ribbon: its groups from left to right, separated by thin lines.
class RibbonTab : public QWidget
{
    Q_OBJECT

public:
    RibbonTab(const QString& caption, bool contextual, QWidget* parent = nullptr);

    QString caption() const
    {
        return m_caption;
    }
    // Renames the tab; the ribbon follows through captionChanged.
    void setCaption(const QString& caption);
    bool isContextual() const
    {
        return m_contextual;
    }

    RibbonGroup* addGroup(const QString& caption, const QString& objectName);
    QList<RibbonGroup*> groups() const;

signals:
    void captionChanged(const QString& caption);

private:
    QString m_caption;
    bool m_contextual;
    QHBoxLayout* m_layout;
};
