/*
 * Implements what sidebar nodes do beyond storing values: announcing a new title, linking parents,
 * searching the tree and comparing trees. Searches go through enumerateChildrenRecursive(), and
 * treesEqual() and statesEqual() rest on isEqual(). Parent links are not kept up to date by adding
 * children; updateParents() has to run afterwards.
 */
#include "core/navigation/MVTreeObject.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"

#include <QHashFunctions>

namespace kelvara {

MVTreeObject::MVTreeObject(const std::optional<QString> &title)
    : m_title(title.value_or(lc(QStringLiteral("Untitled"))))
{
}

MVTreeObject::~MVTreeObject() = default;

void MVTreeObject::setTitle(const QString &title)
{
    if (title == m_title)
        return;
    // Stored before the notification, so observers read the new title. A node without a stored uid
    // changes its uid() along with it, and the log then shows the new title as uid.
    m_title = title;
    log.info(QStringLiteral("MVTreeObject: TITLE changed to '%1' (uid: %2)").arg(title, uid()));
    NotificationCenter::defaultCenter().post(mx_setTreeNodeTitle, this);
}

QString MVTreeObject::cellName() const
{
    return m_sourceGroup ? QStringLiteral("HeaderCell") : QStringLiteral("DataCell");
}

std::optional<QString> MVTreeObject::badge() const
{
    if (!m_badge || m_badge->isEmpty() || *m_badge == u"0")
        return std::nullopt;
    return m_badge;
}

QString MVTreeObject::description() const
{
    return QStringLiteral("<MVTreeObject: uid=") + uid() + u'>';
}

// Sets the links of the descendants and leaves this node's own parent alone. The node must be
// owned by a shared_ptr, else weak_from_this() gives an empty link.
void MVTreeObject::updateParents()
{
    for (const std::shared_ptr<MVTreeObject> &child : std::as_const(m_children)) {
        child->updateParents();
        child->m_parentNode = weak_from_this();
    }
}

// The block must not add or remove children of a node being walked, as the loop iterates over the
// live list. A true result passes up through all levels and ends the walk.
bool MVTreeObject::enumerateChildrenRecursive(const std::function<void(MVTreeObject &, bool &)> &block)
{
    for (const std::shared_ptr<MVTreeObject> &child : std::as_const(m_children)) {
        bool stop = false;
        block(*child, stop);
        if (stop || child->enumerateChildrenRecursive(block))
            return true;
    }
    return false;
}

std::shared_ptr<MVTreeObject> MVTreeObject::childNodeByUID(const QVariant &uid)
{
    if (uid.typeId() != QMetaType::QString)
        return nullptr;
    const QString wanted = uid.toString();
    std::shared_ptr<MVTreeObject> found;
    enumerateChildrenRecursive([&](MVTreeObject &node, bool &stop) {
        if (node.uid() == wanted) {
            // The walk hands out plain references, so the owning pointer is recovered from the
            // node.
            found = node.shared_from_this();
            stop = true;
        }
    });
    return found;
}

bool MVTreeObject::isEqual(const MVTreeObject &other) const
{
    if (this == &other)
        return true;
    // The equal child counts checked here make the indexing below valid for both lists.
    if (uid() != other.uid() || m_title != other.m_title || m_dimmed != other.m_dimmed
        || m_children.size() != other.m_children.size())
        return false;
    for (qsizetype i = 0; i < m_children.size(); ++i) {
        if (!m_children.at(i)->isEqual(*other.m_children.at(i)))
            return false;
    }
    return m_predicate == other.m_predicate;
}

size_t MVTreeObject::hash() const
{
    // Uses only fields that isEqual() compares, with a fixed seed, so equal nodes hash alike.
    // Nodes differing only in predicate or children share a hash.
    return qHashMulti(0, uid(), m_title);
}

bool treesEqual(const TreeNodes &a, const TreeNodes &b)
{
    if (a.size() != b.size())
        return false;
    for (qsizetype i = 0; i < a.size(); ++i) {
        if (!a.at(i)->isEqual(*b.at(i)))
            return false;
    }
    return true;
}

bool statesEqual(const MVState &a, const MVState &b)
{
    // With only one node missing the states differ; with both missing they are equal.
    if (!a.currentTreeObject || !b.currentTreeObject)
        return !a.currentTreeObject && !b.currentTreeObject;
    return a.currentTreeObject->isEqual(*b.currentTreeObject);
}

QString stateDescription(const MVState &state)
{
    const QString node = state.currentTreeObject ? state.currentTreeObject->description() : QStringLiteral("nil");
    return QStringLiteral("<MVState: currentTreeObject=%1>").arg(node);
}

} // namespace kelvara
