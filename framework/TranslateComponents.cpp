#include "framework/TranslateComponents.h"

#include "framework/ButtonGlyphs.h"
#include "platform/text/TextTable.h"
#include "platform/ui/RibbonTab.h"

#include <QAbstractItemModel>
#include <QAbstractItemView>
#include <QAction>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QTabWidget>
#include <QTableView>
#include <QToolBar>
#include <QToolButton>
#include <QTreeView>

// What is translated, by the kind of widget that stands for each class of the original forms:
//
//  original class                         | here                               | translated
//  ---------------------------------------|------------------------------------|-------------------------------
//  form                                   | a window (QWidget::isWindow)       | window title
//  TdxRibbonTab                           | RibbonTab (the ribbon's tab bar)   | caption
//  TcxTabSheet                            | QTabWidget page                    | tab text
//  TdxRibbonGalleryItem, TdxBarSubItem    | QMenu                              | title
//  TdxLayoutGroup, TcxGroupBox            | QGroupBox                          | title
//  TcxGridColumn, TcxGridDBColumn,        | header section of a table or tree  | header caption (when the model
//  TcxGridServerModeColumn, TcxGridLevel  | view                               | accepts setHeaderData)
//  TdxBar                                 | QToolBar                           | window title
//  TdxBarStatic, TLabel                   | QLabel                             | text
//  TdxBarButton, TdxBarDBNavButton        | QToolButton without an action      | text
//  TdxBarLargeButton                      | QToolButton                        | text only without an action: an
//                                         |                                    | action-linked button shows its
//                                         |                                    | action's (translated) text
//  TAction                                | QAction (not a menu's own action)  | text
//  TcxRadioButton                         | QRadioButton                       | text
//  TcxCustomCheckBox                      | QCheckBox                          | text
//  TBitBtn, TcxButton                     | QPushButton                        | text; with a "Tag" property,
//                                         |                                    | the picture of ButtonGlyphs at
//                                         |                                    | that index (TBitBtn's glyph)
//  TField, text editors, memos, combo     | QLineEdit, QTextEdit, QComboBox... | nothing
//  boxes, other label classes             |                                    |
//  TdxBarManager (hints), TdxRibbon       | -                                  | nothing: tool-tips and colour
//  (colour scheme)                        |                                    | schemes are the style's
namespace
{
void translateHeader(QAbstractItemView* view)
{
    QAbstractItemModel* model = view->model();
    if (!model) {
        return;
    }
    for (int section = 0; section < model->columnCount(); ++section) {
        const QVariant caption = model->headerData(section, Qt::Horizontal, Qt::DisplayRole);
        if (caption.isValid()) {
            model->setHeaderData(section, Qt::Horizontal, Translate(caption.toString()), Qt::DisplayRole);
        }
    }
}

void translateOne(QObject* object)
{
    if (auto* action = qobject_cast<QAction*>(object)) {
        auto* menu = qobject_cast<QMenu*>(action->parent());
        if (!(menu && menu->menuAction() == action)) {
            action->setText(Translate(action->text()));
        }
    } else if (auto* menu = qobject_cast<QMenu*>(object)) {
        menu->setTitle(Translate(menu->title()));
    } else if (auto* toolButton = qobject_cast<QToolButton*>(object)) {
        if (!toolButton->defaultAction()) {
            toolButton->setText(Translate(toolButton->text()));
        }
    } else if (qobject_cast<QCheckBox*>(object) || qobject_cast<QRadioButton*>(object) ||
               qobject_cast<QPushButton*>(object)) {
        auto* button = static_cast<QAbstractButton*>(object);
        button->setText(Translate(button->text()));
        // A push button that names a picture by its Tag gets it (TBitBtn's glyph).
        if (const QVariant tag = button->property("Tag"); tag.isValid() && qobject_cast<QPushButton*>(button)) {
            button->setIcon(ButtonGlyphs::icon(tag.toInt()));
        }
    } else if (auto* label = qobject_cast<QLabel*>(object)) {
        label->setText(Translate(label->text()));
    } else if (auto* group = qobject_cast<QGroupBox*>(object)) {
        group->setTitle(Translate(group->title()));
    } else if (auto* ribbonTab = qobject_cast<RibbonTab*>(object)) {
        ribbonTab->setCaption(Translate(ribbonTab->caption()));
    } else if (auto* tabs = qobject_cast<QTabWidget*>(object)) {
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setTabText(i, Translate(tabs->tabText(i)));
        }
    } else if (auto* toolBar = qobject_cast<QToolBar*>(object)) {
        toolBar->setWindowTitle(Translate(toolBar->windowTitle()));
    } else if (qobject_cast<QTableView*>(object) || qobject_cast<QTreeView*>(object)) {
        translateHeader(static_cast<QAbstractItemView*>(object));
    }
}
} // namespace

void TranslateComponents(QObject* control, bool flag)
{
    if (auto* widget = qobject_cast<QWidget*>(control); widget && widget->isWindow()) {
        widget->setWindowTitle(Translate(widget->windowTitle()));
    }
    for (QObject* child : control->children()) {
        // A view's header is part of the view, and a menu's action is its title.
        if (qobject_cast<QHeaderView*>(child)) {
            continue;
        }
        translateOne(child);
        if (child->isWidgetType()) {
            TranslateComponents(child, flag);
        }
    }
}
