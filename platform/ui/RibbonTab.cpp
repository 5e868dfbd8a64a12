/*
 * Builds one ribbon page as a horizontal row of groups, each followed by a sunken vertical line,
 * with a stretch kept last so the groups pack to the left. The caption is stored here, and each
 * real change is announced through captionChanged.
 */
#include "platform/ui/RibbonTab.h"

#include "platform/ui/RibbonGroup.h"

#include <QFrame>
#include <QHBoxLayout>

RibbonTab::RibbonTab(const QString& caption, bool contextual, QWidget* parent)
    : QWidget(parent)
    , m_caption(caption)
    , m_contextual(contextual)
    , m_layout(new QHBoxLayout(this))
{
    m_layout->setContentsMargins(2, 2, 2, 2);
    m_layout->setSpacing(2);
    m_layout->addStretch(1);
}

void RibbonTab::setCaption(const QString& caption)
{
    if (caption == m_caption) {
        return;
    }
    m_caption = caption;
    emit captionChanged(caption);
}

RibbonGroup* RibbonTab::addGroup(const QString& caption, const QString& objectName)
{
    auto* group = new RibbonGroup(caption, this);
    group->setObjectName(objectName);
    // Before the trailing stretch; a separator after every group.
    const int at = m_layout->count() - 1;
    m_layout->insertWidget(at, group);
    auto* line = new QFrame(this);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Sunken);
    m_layout->insertWidget(at + 1, line);
    return group;
}

QList<RibbonGroup*> RibbonTab::groups() const
{
    // Only direct children count, and the separator frames are left out by type, so the list holds
    // just the groups added through addGroup.
    return findChildren<RibbonGroup*>(QString(), Qt::FindDirectChildrenOnly);
}
