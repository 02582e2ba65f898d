#include "core/navigation/NodeBadges.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/SidebarPredicates.h"

namespace kelvara {

std::optional<qint64> BadgeCounts::count(const QString &uid) const
{
    std::lock_guard locker(m_mutex);
    const auto found = m_counts.constFind(uid);
    if (found == m_counts.constEnd())
        return std::nullopt;
    return found.value();
}

void BadgeCounts::setCount(const QString &uid, qint64 count)
{
    std::lock_guard locker(m_mutex);
    if (count >= 1)
        m_counts.insert(uid, count);
    else
        m_counts.remove(uid);
}

const Predicate &unconfirmedActivePredicate()
{
    static const Predicate predicate = activeAnd(QStringLiteral("confirmed <> TRUE"));
    return predicate;
}

std::optional<Predicate> badgePredicate(const std::optional<Predicate> &base, bool showUnconfirmed)
{
    if (!base)
        return unconfirmedActivePredicate();
    if (!showUnconfirmed)
        return std::nullopt;
    return Predicate::andPredicate({*base, unconfirmedActivePredicate()});
}

std::optional<Predicate> badgePredicate(const std::optional<Predicate> &base)
{
    return badgePredicate(base, UserDefaults::standard().boolValue(QStringLiteral("ShowUnconfirmed"), false));
}

void countNodeBadges(const TreeNodes &nodes, LibraryReader &reader, BadgeCounts &counts)
{
    for (const std::shared_ptr<MVTreeObject> &node : nodes) {
        if (const std::optional<Predicate> &predicate = node->badgePredicate()) {
            Result<qint64> counted = DocumentQuery(*predicate).count(reader);
            if (!counted)
                log.warning(QStringLiteral("CoreData Error during mxCount: ") + counted.error().message);
            counts.setCount(node->uid(), counted.valueOr(0));
        }
        countNodeBadges(node->children(), reader, counts);
    }
}

void nodeBadgeText(const TreeNodes &nodes, const BadgeCounts &counts, std::optional<qint64> problemCount)
{
    for (const std::shared_ptr<MVTreeObject> &node : nodes) {
        const QString uid = node->uid();
        if (uid == u"settings") {
            node->setBadge(problemCount && *problemCount >= 1 ? std::optional<QString>(QStringLiteral("\u26A0\uFE0F"))
                                                               : std::nullopt);
        } else {
            const std::optional<qint64> count = counts.count(uid);
            node->setBadge(!count ? std::nullopt
                                  : std::optional<QString>(*count >= 1 ? shortCountText(*count) : QString()));
        }
        nodeBadgeText(node->children(), counts, problemCount);
    }
}

QString shortCountText(qint64 n)
{
    static const char *const suffixes[] = {"", "K", "M", "B", "T"};
    double x = double(n);
    int step = 0;
    if (n >= 1000) {
        x /= 1000;
        step = 1;
        while (x >= 1000 && step < 4) {
            x /= 1000;
            ++step;
        }
    }
    QString text = QString::asprintf("%.1f", x) + QLatin1String(suffixes[step]);
    text.replace(QStringLiteral(".0"), QString());
    return text;
}

} // namespace kelvara
