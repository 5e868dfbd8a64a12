#include "platform/ui/RibbonGroup.h"

#include "platform/ui/RibbonButton.h"

#include <QAction>
#include <QHBoxLayout>
#include <QLabel>
#include <QVBoxLayout>

namespace
{
constexpr int smallPerColumn = 3;
}

RibbonGroup::RibbonGroup(const QString& caption, QWidget* parent)
    : QFrame(parent)
    , m_buttons(new QHBoxLayout)
    , m_caption(new QLabel(caption, this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 4, 2);
    layout->setSpacing(0);
    m_buttons->setContentsMargins(0, 0, 0, 0);
    m_buttons->setSpacing(2);
    layout->addLayout(m_buttons, 1);
    m_caption->setObjectName(QStringLiteral("groupCaption"));
    m_caption->setAlignment(Qt::AlignHCenter | Qt::AlignBottom);
    QPalette palette = m_caption->palette();
    palette.setColor(QPalette::WindowText, palette.color(QPalette::Disabled, QPalette::WindowText));
    m_caption->setPalette(palette);
    layout->addWidget(m_caption);
    // Without a caption the group serves as a plain bar of large buttons.
    m_caption->setHidden(caption.isEmpty());
}

QString RibbonGroup::caption() const
{
    return m_caption->text();
}

void RibbonGroup::setCaption(const QString& caption)
{
    m_caption->setText(caption);
    m_caption->setHidden(caption.isEmpty());
}

RibbonButton* RibbonGroup::addLargeButton(QAction* action)
{
    m_smallColumn = nullptr;
    auto* button = new RibbonButton(action, RibbonButton::Size::Large, this);
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    m_buttons->addWidget(button);
    return button;
}

RibbonButton* RibbonGroup::addSmallButton(QAction* action)
{
    if (!m_smallColumn || m_smallColumn->count() >= smallPerColumn) {
        m_smallColumn = new QVBoxLayout;
        m_smallColumn->setSpacing(0);
        m_smallColumn->setAlignment(Qt::AlignTop);
        m_buttons->addLayout(m_smallColumn);
    }
    auto* button = new RibbonButton(action, RibbonButton::Size::Small, this);
    button->setObjectName(action->objectName() + QStringLiteral("Button"));
    m_smallColumn->addWidget(button);
    return button;
}
