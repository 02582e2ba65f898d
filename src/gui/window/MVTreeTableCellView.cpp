/*
 * Draws, hit-tests and edits the rows of the sidebar outline. One static layout function decides
 * where icon, title, badge and action button go; painting, mouse handling and editor placement all
 * call it, so what is drawn and what reacts to the mouse agree. Its rectangles are relative to the
 * row and must be moved to the cell's position before use. Hover state is read from the outline,
 * not stored here. A click on the action button is passed on as a notification, and another
 * notification brings in changed titles and a repaint.
 */
#include "gui/window/MVTreeTableCellView.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/model/BaseSchema.h"
#include "core/models/SidebarModel.h"
#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/sync/SyncWriteLoop.h"
#include "gui/ui/ApplicationImages.h"
#include "gui/ui/AssetColors.h"
#include "gui/ui/ImageDrawing.h"
#include "gui/window/MVOutlineView.h"

#include <QApplication>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPainter>

namespace kelvara {

namespace {

// Row height that sizeHint reports and that the layout centres against; the layout ignores the
// real cell height, so the two uses must stay tied to this constant.
constexpr int kRowHeight = 20;
constexpr int kBadgeWidth = 40;
constexpr int kActionSize = 16;

// Moves a row-relative rectangle to the cell's position, the coordinates the painter, mouse events
// and editors use.
QRect shifted(const QRect &rect, const QRect &cell)
{
    return rect.translated(cell.topLeft());
}

// Lightness runs from 0 to 255, so 128 splits the range in half.
bool isDark(const QPalette &palette)
{
    return palette.color(QPalette::Window).lightness() < 128;
}

} // namespace

MVTreeTableCellView::MVTreeTableCellView(MVOutlineView *view)
    : QStyledItemDelegate(view)
    , m_view(view)
{
    // Delivered on the main thread because the handler changes the model and repaints the
    // viewport.
    m_observers.addObserver(mx_shouldUpdateTreeCell, NotificationCenter::Delivery::Main,
                            [this](const Notification &notification) { updateLayout(notification); });
    // The row the mouse left and the row it entered both change between badge and action button,
    // so the whole viewport is repainted.
    connect(view, &MVOutlineView::hoveredIndexChanged, this, [view](const QModelIndex &, const QModelIndex &) {
        view->viewport()->update();
    });
}

MVTreeTableCellView::~MVTreeTableCellView() = default;

// Pure function of its arguments. For a cell 200 wide and an editable node with a badge, the title
// starts at x 23 with width 154, the badge at 200 - 40 - 4 = 156 and the action button at 200 - 16
// - 6 = 178, with tops at 1, 1 and 2. With the mouse outside, the badge is visible; inside, the
// action button replaces it.
MVTreeCellLayout MVTreeTableCellView::layout(const MVTreeObject &node, bool inside, const QRect &cell)
{
    MVTreeCellLayout layout;
    const bool hasBadge = node.badge().has_value();
    const bool editable = node.editableTitle();
    // Hovering widens the inset only for editable nodes, since other nodes get no button; a badge
    // widens it at all times.
    layout.rightInset = hasBadge || (inside && editable) ? kWideInset : kNarrowInset;
    layout.actionVisible = editable && inside;
    // Badge and button overlap at the right edge, so at most one of them is visible.
    layout.badgeVisible = hasBadge && !layout.actionVisible;
    layout.titleEditable = editable;
    layout.dimmed = node.dimmed();
    const int top = (kRowHeight - kTitleHeight) / 2;
    layout.imageRect = QRect(0, top, kImageSize, kImageSize);
    layout.titleRect = QRect(kTitleX, top, cell.width() - layout.rightInset, kTitleHeight);
    layout.badgeRect = QRect(cell.width() - kBadgeWidth - 4, top, kBadgeWidth, kTitleHeight);
    layout.actionRect =
        QRect(cell.width() - kActionSize - 6, (kRowHeight - kActionSize) / 2, kActionSize, kActionSize);
    return layout;
}

bool MVTreeTableCellView::isInside(const QModelIndex &index) const
{
    // The validity test matters: with no row hovered, an invalid index could otherwise compare
    // equal to the outline's hovered index.
    return m_view && index.isValid() && m_view->hoveredIndex() == index;
}

SidebarModel *MVTreeTableCellView::sidebarModel() const
{
    // Null when the view is gone, has no model or has a model of another class; callers must
    // check.
    return m_view ? qobject_cast<SidebarModel *>(m_view->model()) : nullptr;
}

void MVTreeTableCellView::doAction(const QModelIndex &index, const QRect &buttonRect)
{
    SidebarModel *model = sidebarModel();
    const std::shared_ptr<MVTreeObject> node = model ? model->sharedNodeAt(index) : nullptr;
    // Casting a null pointer gives null, so this one test covers a missing model, a missing node
    // and a node that is no drop target.
    if (!std::dynamic_pointer_cast<MVDragDestinationTreeObject>(node))
        return;
    // The node travels as a shared pointer, which keeps it alive while the notification holds it.
    // The sender is stored as a plain QObject pointer because the receiver reads that exact type.
    NotificationCenter::defaultCenter().post(mx_showTreeItemPopover, node.get(),
                                             {{QStringLiteral("node"), QVariant::fromValue(node)},
                                              {QStringLiteral("sender"), QVariant::fromValue<QObject *>(m_view)},
                                              {QStringLiteral("rect"), buttonRect}});
}

void MVTreeTableCellView::updateLayout(const Notification &notification)
{
    SidebarModel *model = sidebarModel();
    if (!model || !m_view)
        return;
    const QVariant object = notification.userInfo.value(QString::fromLatin1(kSyncNotificationObjectKey));
    // Without a string uid no title is looked up, and the call is just a repaint.
    if (object.typeId() == QMetaType::QString) {
        const QString uid = object.toString();
        std::optional<QString> title;
        // Set at the first matching node, even if no record is found, so the library is queried at
        // most once however many nodes share the uid.
        bool looked = false;
        for (const std::shared_ptr<MVTreeObject> &root : model->content()) {
            auto refresh = [&](MVTreeObject &node) {
                if (node.uid() != uid)
                    return;
                if (!looked) {
                    looked = true;
                    const std::shared_ptr<Context> moc = currentMoc();
                    if (BaseSchema *record = BaseSchema::mxGetRecord(moc.get(), uid))
                        title = record->title();
                }
                // Without a record the node keeps its title, but the model is still told that it
                // changed.
                if (title)
                    node.setTitle(*title);
                model->nodeChanged(&node);
            };
            // The root is refreshed separately from the walk over its descendants. The walk does
            // not stop at a match, so repeated uids are all updated.
            refresh(*root);
            root->enumerateChildrenRecursive([&](MVTreeObject &node, bool &) { refresh(node); });
        }
    }
    m_view->viewport()->update();
}

void MVTreeTableCellView::paint(QPainter *painter, const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    const MVTreeObject *node = SidebarModel::nodeAt(index);
    if (!node) {
        QStyledItemDelegate::paint(painter, option, index);
        return;
    }
    QStyleOptionViewItem opt = option;
    initStyleOption(&opt, index);
    const QWidget *widget = option.widget;
    QStyle *style = widget ? widget->style() : QApplication::style();
    // Paints just the background and selection panel; icon and text follow by hand, because the
    // base class would lay them out its own way.
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &opt, painter, widget);

    const QRect cell = option.rect;
    const bool selected = option.state.testFlag(QStyle::State_Selected);
    // Highlighted text colour needs a selected row in an active window with focus; painting
    // without a widget counts as focused.
    const bool emphasised = selected && option.state.testFlag(QStyle::State_Active)
                            && (!widget || widget->hasFocus());
    const QPalette &palette = option.palette;
    // Each way out below must restore the painter, or the clip and font would leak into the next
    // row.
    painter->save();
    painter->setClipRect(cell);

    if (node->sourceGroup()) {
        QFont font = option.font;
        font.setBold(true);
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        painter->setPen(palette.color(QPalette::Disabled, QPalette::Text));
        const QRect heading = cell.adjusted(2, 0, -kNarrowInset, 0);
        painter->drawText(heading, Qt::AlignVCenter | Qt::AlignLeft,
                          QFontMetrics(font).elidedText(node->title(), Qt::ElideRight, heading.width()));
        painter->restore();
        return;
    }

    const MVTreeCellLayout parts = layout(*node, isInside(index), cell);
    // Emphasis wins over dimming, so an archived title stays readable on the highlight.
    const QColor textColor = emphasised ? palette.color(QPalette::HighlightedText)
                             : parts.dimmed ? palette.color(QPalette::Disabled, QPalette::Text)
                                            : palette.color(QPalette::Text);

    const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
    const QImage icon = applicationImage(node->image(), QSize(kImageSize, kImageSize), ratio);
    if (!icon.isNull()) {
        const QColor tint =
            emphasised ? palette.color(QPalette::HighlightedText) : assetColor(QStringLiteral("AccentColor"), isDark(palette));
        const QImage tinted = imageWithColor(icon, tint, node->image());
        drawProportionalInRect(*painter, tinted, shifted(parts.imageRect, cell), QPainter::CompositionMode_SourceOver,
                               true);
    }

    QRect title = shifted(parts.titleRect, cell);
    // The title stops 4 before the badge area, for the action button too. In the 200 wide cell its
    // right edge moves from 176 to 156 - 4 = 152.
    if (parts.badgeVisible || parts.actionVisible)
        title.setRight(std::min(title.right(), shifted(parts.badgeRect, cell).left() - 4));
    painter->setFont(option.font);
    painter->setPen(textColor);
    painter->drawText(title, Qt::AlignVCenter | Qt::AlignLeft,
                      option.fontMetrics.elidedText(node->title(), Qt::ElideRight, title.width()));

    if (parts.badgeVisible) {
        QFont font = option.font;
        font.setPointSizeF(font.pointSizeF() * 0.85);
        painter->setFont(font);
        painter->setPen(emphasised ? textColor : palette.color(QPalette::Disabled, QPalette::Text));
        // Dereferencing is valid here because badgeVisible is set only when the node has a badge.
        painter->drawText(shifted(parts.badgeRect, cell), Qt::AlignVCenter | Qt::AlignRight, *node->badge());
    }
    if (parts.actionVisible) {
        const QImage action =
            applicationImage(QStringLiteral("Action"), QSize(kActionSize, kActionSize), ratio);
        if (!action.isNull())
            drawProportionalInRect(*painter, imageWithColor(action, textColor, QStringLiteral("Action")),
                                   shifted(parts.actionRect, cell), QPainter::CompositionMode_SourceOver, true);
    }
    painter->restore();
}

QSize MVTreeTableCellView::sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const
{
    // The width stays the style's; the height is fixed because the layout is computed for it.
    return QSize(QStyledItemDelegate::sizeHint(option, index).width(), kRowHeight);
}

bool MVTreeTableCellView::editorEvent(QEvent *event, QAbstractItemModel *model, const QStyleOptionViewItem &option,
                                      const QModelIndex &index)
{
    const MVTreeObject *node = SidebarModel::nodeAt(index);
    const bool mouse = event->type() == QEvent::MouseButtonPress || event->type() == QEvent::MouseButtonRelease
                       || event->type() == QEvent::MouseButtonDblClick;
    if (node && mouse) {
        const MVTreeCellLayout parts = layout(*node, isInside(index), option.rect);
        const QRect button = shifted(parts.actionRect, option.rect);
        // The cast is valid only because the event type was checked to be one of the three mouse
        // button events.
        const auto *mouseEvent = static_cast<QMouseEvent *>(event);
        if (parts.actionVisible && button.contains(mouseEvent->position().toPoint())) {
            // Press and double click on the button are swallowed without effect, so a click acts
            // once, on release of the left button.
            if (event->type() == QEvent::MouseButtonRelease && mouseEvent->button() == Qt::LeftButton)
                doAction(index, button);
            return true; // the button takes the click; the selection stays
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

QWidget *MVTreeTableCellView::createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &) const
{
    auto *editor = new QLineEdit(parent);
    editor->setFrame(false);
    return editor;
}

void MVTreeTableCellView::updateEditorGeometry(QWidget *editor, const QStyleOptionViewItem &option,
                                               const QModelIndex &index) const
{
    const MVTreeObject *node = SidebarModel::nodeAt(index);
    if (!node)
        return;
    // The title rectangle can pass the row's end: at width 200 with the narrow inset it is 23 +
    // 184 = 207. The intersection cuts the editor at 200.
    editor->setGeometry(shifted(layout(*node, isInside(index), option.rect).titleRect, option.rect)
                            .intersected(option.rect));
}

void MVTreeTableCellView::setEditorData(QWidget *editor, const QModelIndex &index) const
{
    if (auto *field = qobject_cast<QLineEdit *>(editor))
        field->setText(index.data(Qt::EditRole).toString());
}

void MVTreeTableCellView::setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const
{
    // The text goes through the model's setData; the delegate does not touch the node itself.
    if (auto *field = qobject_cast<QLineEdit *>(editor))
        model->setData(index, field->text(), Qt::EditRole);
}

} // namespace kelvara
