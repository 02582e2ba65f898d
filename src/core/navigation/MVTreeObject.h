#pragma once

#include "core/library/MVState.h"
#include "core/model/Predicate.h"
#include "core/model/SortDescriptor.h"

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class MVTreeObject;
using TreeNodes = QList<std::shared_ptr<MVTreeObject>>;

// One entry of the sidebar: a fixed document group, the library settings,
// a journal year or period, a group heading, or a contact, category or tag.
// It carries what the window needs to show and act on it: a stable
// identifier (uid), title, icon name, badge, the predicate and sort order
// of its documents and, for drop targets (MVDragDestinationTreeObject), what
// a drop does.
//
// A node holds only values (texts, predicates, sort orders, dates), never a
// record, so a finished tree crosses threads: the factory builds it on a
// background thread, and from the moment it is handed to the main thread it
// is read and changed there only. Children are owned by their parent;
// parentNode() only observes.
class MVTreeObject : public std::enable_shared_from_this<MVTreeObject>
{
public:
    // The title defaults to the localised "Untitled".
    explicit MVTreeObject(const std::optional<QString> &title = std::nullopt);
    virtual ~MVTreeObject();
    Q_DISABLE_COPY_MOVE(MVTreeObject)

    // --- Stored fields ----------------------------------------------------------------

    const TreeNodes &children() const { return m_children; }
    void setChildren(TreeNodes children) { m_children = std::move(children); }
    void appendChild(std::shared_ptr<MVTreeObject> child) { m_children.append(std::move(child)); }

    std::shared_ptr<MVTreeObject> parentNode() const { return m_parentNode.lock(); }

    bool sourceGroup() const { return m_sourceGroup; }
    void setSourceGroup(bool value) { m_sourceGroup = value; }
    bool alwaysExpanded() const { return m_alwaysExpanded; }
    void setAlwaysExpanded(bool value) { m_alwaysExpanded = value; }

    const QString &title() const { return m_title; }
    // A title different from the current one logs "MVTreeObject: TITLE
    // changed to '<title>' (uid: <uid>)" and posts mx_setTreeNodeTitle with
    // the node as sender; the same title changes nothing.
    void setTitle(const QString &title);

    const std::optional<Predicate> &badgePredicate() const { return m_badgePredicate; }
    void setBadgePredicate(std::optional<Predicate> predicate) { m_badgePredicate = std::move(predicate); }

    // The name of the node's icon in the application's images ("Action"
    // until set).
    const QString &image() const { return m_image; }
    void setImage(const QString &image) { m_image = image; }

    qint64 count() const { return m_count; }
    void setCount(qint64 count) { m_count = count; }
    bool dimmed() const { return m_dimmed; }
    void setDimmed(bool value) { m_dimmed = value; }
    const std::optional<Predicate> &predicate() const { return m_predicate; }
    void setPredicate(std::optional<Predicate> predicate) { m_predicate = std::move(predicate); }
    const std::optional<QList<SortDescriptor>> &sorting() const { return m_sorting; }
    void setSorting(std::optional<QList<SortDescriptor>> sorting) { m_sorting = std::move(sorting); }
    bool trash() const { return m_trash; }
    void setTrash(bool value) { m_trash = value; }
    // True for nodes that stand for a contact, category or tag record (the
    // record whose uid is the node's uid).
    bool editableTitle() const { return m_editableTitle; }
    void setEditableTitle(bool value) { m_editableTitle = value; }

    // --- Derived -----------------------------------------------------------------------

    // The stored uid, else the title; setting none clears the stored one.
    QString uid() const { return m_uid.value_or(m_title); }
    void setUid(const std::optional<QString> &uid) { m_uid = uid; }
    bool isLeaf() const { return m_children.isEmpty(); }
    virtual QString hashString() const { return uid(); }
    double cellHeight() const { return 20; }
    // "HeaderCell" for group headings, else "DataCell".
    QString cellName() const;
    // The stored badge, but none when it is empty or exactly "0".
    std::optional<QString> badge() const;
    void setBadge(const std::optional<QString> &badge) { m_badge = badge; }
    // "<MVTreeObject: uid=<uid>>".
    QString description() const;
    // The title the dashboard shows for the node.
    virtual QString dashboardTitle() const { return m_title; }

    // --- Tree -------------------------------------------------------------------------

    // Sets every descendant's parent, deepest first.
    void updateParents();
    // Visits the descendants (not the node itself) depth-first, parent before
    // children, until the block sets its stop flag; true when it did.
    bool enumerateChildrenRecursive(const std::function<void(MVTreeObject &node, bool &stop)> &block);
    // The first descendant of that walk whose uid is the text; none for a
    // value that is no text.
    std::shared_ptr<MVTreeObject> childNodeByUID(const QVariant &uid);

    // --- Identity ---------------------------------------------------------------------

    // The same object, or equal uid, title, dimmed flag, children (pairwise,
    // by this test) and predicate (both none or equal). Badge, image, sort
    // order and the other flags are not compared.
    bool isEqual(const MVTreeObject &other) const;
    // A hash of uid and title, equal for equal nodes.
    size_t hash() const;

private:
    TreeNodes m_children;
    std::optional<QString> m_uid;
    std::weak_ptr<MVTreeObject> m_parentNode;
    bool m_sourceGroup = false;
    bool m_alwaysExpanded = false;
    QString m_title;
    std::optional<QString> m_badge;
    std::optional<Predicate> m_badgePredicate;
    QString m_image = QStringLiteral("Action");
    qint64 m_count = 0;
    bool m_dimmed = false;
    std::optional<Predicate> m_predicate;
    std::optional<QList<SortDescriptor>> m_sorting;
    bool m_trash = false;
    bool m_editableTitle = false;
};

// Whether two lists of root nodes are equal element by element (isEqual).
bool treesEqual(const TreeNodes &a, const TreeNodes &b);

// Two view states are equal when their current nodes are (both none, or
// isEqual); the filter predicate is not compared.
bool statesEqual(const MVState &a, const MVState &b);
// "<MVState: currentTreeObject=<the node's description, or nil>>".
QString stateDescription(const MVState &state);

// A group heading (Journal, Contacts, Categories, Tags).
class MVGroupTreeObject : public MVTreeObject
{
public:
    using MVTreeObject::MVTreeObject;
};

// A financial year, period or week of the journal.
class MVJournalTreeObject : public MVTreeObject
{
public:
    using MVTreeObject::MVTreeObject;

    // The active documents of the period just before (none when its start
    // cannot be formed); the dashboard compares with them.
    const std::optional<Predicate> &predicatePreviousPeriod() const { return m_predicatePreviousPeriod; }
    void setPredicatePreviousPeriod(std::optional<Predicate> predicate)
    {
        m_predicatePreviousPeriod = std::move(predicate);
    }
    // The first day of the period, and its length in days.
    const std::optional<QDateTime> &periodStartDate() const { return m_periodStartDate; }
    void setPeriodStartDate(std::optional<QDateTime> date) { m_periodStartDate = std::move(date); }
    std::optional<qint64> periodDays() const { return m_periodDays; }
    void setPeriodDays(std::optional<qint64> days) { m_periodDays = days; }
    // The longer title of the dashboard ("March 2024"); dashboardTitle()
    // falls back to the title.
    const std::optional<QString> &privateTitleDashboard() const { return m_privateTitleDashboard; }
    void setPrivateTitleDashboard(std::optional<QString> title) { m_privateTitleDashboard = std::move(title); }
    QString dashboardTitle() const override { return m_privateTitleDashboard.value_or(title()); }

private:
    std::optional<Predicate> m_predicatePreviousPeriod;
    std::optional<QDateTime> m_periodStartDate;
    std::optional<qint64> m_periodDays;
    std::optional<QString> m_privateTitleDashboard;
};

// Recent Imports: its hash string changes with the day it was built on.
class MVImportTreeObject : public MVTreeObject
{
public:
    using MVTreeObject::MVTreeObject;

    const std::optional<QString> &dateString() const { return m_dateString; }
    void setDateString(std::optional<QString> text) { m_dateString = std::move(text); }
    QString hashString() const override { return uid() + m_dateString.value_or(QString()); }

private:
    std::optional<QString> m_dateString;
};

} // namespace kelvara

// Nodes travel in the user info of notifications (the selected node, the
// node of a popover) as a QVariant holding the shared pointer.
Q_DECLARE_METATYPE(std::shared_ptr<kelvara::MVTreeObject>)
