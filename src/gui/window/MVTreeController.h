#pragma once

#include "core/navigation/MVDragDestinationTreeObject.h"
#include "core/navigation/MVTreeObject.h"

#include <QModelIndex>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QVariant>

#include <memory>
#include <optional>

class QMimeData;
class QWidget;

namespace kelvara {

class Library;
class MVOutlineView;
class MVScrollView;
class MVTreeTableCellView;
class SidebarModel;
class UserDefaults;
struct Notification;

// The sidebar's tree controller: it shows a tree of sidebar nodes in an
// outline (MVOutlineView, a QTreeView on a SidebarModel, drawn by
// MVTreeTableCellView; MVScrollView closes the popover after scrolling), keeps the user's selection and the expanded or collapsed
// nodes across content swaps and launches, announces every real change of
// the selected node, and applies documents dropped onto drop-target nodes
// (MVDragDestinationTreeObject) in the library's main context.
//
// User defaults (QSettings): "MVOutlineSelection", the uid of the node the
// user selected last (read once, at construction; "settings" is never
// restored, "all" stands in for it and for none), and "MVOutlineCollapsed-"
// + uid, true after the user collapsed that node, false after expanding it.
//
// Notifications (NotificationCenter::defaultCenter()):
// - posted: mx_didUpdateTreeNodeSelection, sender this controller, user info
//   {"node": the new node (QVariant of std::shared_ptr<MVTreeObject>, none
//   when the selection was cleared), "uid": its uid}; read the node with
//   selectionNotificationNode(). Not posted when the new node is equal
//   (MVTreeObject::isEqual) to the previous one.
//   mx_didChangeDocumentCount without sender, by doUpdatePlaceholder().
// - observed while the controller exists, taken on the main thread whoever
//   posts it: mx_shouldUpdateTreeCell (every cell is laid out again; the
//   node whose uid is the user info's "object" takes its record's title).
//
// The drop of documents (PasteboardType::documentV3) onto a drop-target
// node writes that node onto them in the library's main context (Alt held:
// the node's Option variant); drops elsewhere are refused.
//
// Main thread only.
class MVTreeController : public QObject
{
    Q_OBJECT

public:
    // `library` is held weakly: drops are applied in its main context.
    // `defaults`: where the selection and the collapsed nodes are kept (the
    // standard user defaults when none).
    explicit MVTreeController(const std::shared_ptr<Library> &library, QObject *parent = nullptr,
                              UserDefaults *defaults = nullptr);
    ~MVTreeController() override;

    // The sidebar: the outline (a scroll area itself), made with the
    // controller and owned by it until it is placed in a layout (then by its
    // parent widget).
    QWidget *view();
    MVOutlineView *treeView() const;
    SidebarModel *model() const { return m_model; }

    std::shared_ptr<Library> library() const { return m_library.lock(); }

    // --- Content -----------------------------------------------------------------------

    const TreeNodes &content() const;
    // Swaps the tree: keeps the scroll position (clamped to the new height),
    // selects nextUIDToBeSelected() when it is in the new tree, else the node
    // with the uid that was selected before, and restores the expanded nodes
    // (every top-level node with children unless the user collapsed it, and
    // every node the user expanded). An uid not found leaves nothing selected
    // and keeps nextUIDToBeSelected() pending.
    void setContent(const TreeNodes &nodes);

    // The node of the uid in the current content (pre-order), or none.
    std::shared_ptr<MVTreeObject> nodeForUID(const QString &uid) const;
    // Its index in model(), or an invalid index.
    QModelIndex indexForUID(const QString &uid) const;

    // --- Selection ---------------------------------------------------------------------

    std::shared_ptr<MVTreeObject> selectedNode() const { return m_selectedNode; }
    // Announces the node unless it equals the current one (see the class
    // comment). Does not move the outline's selection.
    void setSelectedNode(const std::shared_ptr<MVTreeObject> &node);
    // Selects the node with that uid in the outline (which announces it);
    // an unknown uid changes nothing.
    void selectNodeWithUID(const QString &uid);
    // mx_shouldSelectTreeNode's handling: for a text uid, nothing when the
    // selected node already has it, else selectNodeWithUID(); other values
    // are ignored.
    void handleSelectTreeNodeWithUID(const QVariant &uid);

    // The uid the next content swap selects (at construction: the stored
    // selection, or "all"), and whether that swap then opens the node's title
    // for editing (set after adding a contact, category or tag).
    const std::optional<QString> &nextUIDToBeSelected() const { return m_nextUIDToBeSelected; }
    void setNextUIDToBeSelected(const std::optional<QString> &uid) { m_nextUIDToBeSelected = uid; }
    bool nextActivateEditing() const { return m_nextActivateEditing; }
    void setNextActivateEditing(bool value) { m_nextActivateEditing = value; }

    // Selects exactly that row (of the outline's visible rows) and starts
    // editing its title.
    void becomeFirstResponderAtRow(int row);

    // Expands the nodes of those uids and their parents; unknown uids are
    // skipped.
    void expandItemsForUIDs(const QSet<QString> &uids);

    // --- Refresh -----------------------------------------------------------------------

    // The badges (or titles) of the shown nodes changed: repaint every row.
    void refreshBadges();
    // Posts mx_didChangeDocumentCount.
    void doUpdatePlaceholder();

    // The node carried by an mx_didUpdateTreeNodeSelection notification.
    static std::shared_ptr<MVTreeObject> selectionNotificationNode(const Notification &notification);

    // The controller's menu delegate for the outline (an MVMenuDelegate
    // QObject, held weakly).
    void setMenuDelegate(QObject *delegate);

    // Drops onto the outline (`proposed`: the item the drop is over).
    DragOperation validateDrop(const QModelIndex &proposed, const QMimeData &data, bool optionHeld) const;
    bool acceptDrop(const QModelIndex &proposed, const QMimeData &data, bool optionHeld);
    // Whether the data carries documents of this very library.
    static bool ownsDocuments(const QMimeData &data, const Library &library);

private:
    void outlineSelectionDidChange();
    void storeExpanded(const QModelIndex &index, bool expanded);
    void restoreExpandedState();
    void startEditingSelectedRow(bool logMissing);
    void selectIndex(const QModelIndex &index);
    std::shared_ptr<MVDragDestinationTreeObject> dropNode(const QModelIndex &proposed) const;

    std::weak_ptr<Library> m_library;
    UserDefaults &m_defaults;
    SidebarModel *m_model = nullptr;
    QPointer<MVOutlineView> m_treeView;
    QPointer<MVScrollView> m_scrollView;
    QPointer<MVTreeTableCellView> m_cells;
    std::shared_ptr<MVTreeObject> m_selectedNode;
    std::optional<QString> m_nextUIDToBeSelected;
    bool m_nextActivateEditing = false;
    bool m_restoringExpansion = false;
};

} // namespace kelvara
