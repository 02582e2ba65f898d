/*
 * Counts the documents behind sidebar badges and turns the counts into short texts.
 * countNodeBadges walks the tree, tries to split each badge predicate into shared conditions and
 * one varying condition, and lets nodes with equal shared conditions draw on one query; a node
 * that cannot be grouped goes through countDocuments. The results land in a BadgeCounts, keyed by
 * uid, from which nodeBadgeText later writes the texts onto the nodes. New numbers therefore show
 * only when the text step runs after the counting, and the mutex in BadgeCounts lets the two steps
 * run on different threads.
 */
#include "core/navigation/NodeBadges.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/DocumentSchema.h"
#include "core/navigation/DocumentQuery.h"
#include "core/navigation/LibraryReader.h"
#include "core/navigation/SidebarPredicates.h"

#include <algorithm>

namespace kelvara {

std::optional<qint64> BadgeCounts::count(const QString &uid) const
{
    std::lock_guard locker(m_mutex);
    const auto found = m_counts.constFind(uid);
    // A missing entry has to stay distinct from a number, and value() on the hash would answer 0
    // for it.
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
    // Built on the first call and shared afterwards. C++ makes the initialisation of a local
    // static thread-safe, so the counting thread and the main thread may both come here first.
    static const Predicate predicate = activeAnd(QStringLiteral("confirmed <> TRUE"));
    return predicate;
}

const Predicate &dockBadgePredicate()
{
    static const Predicate predicate = activeAnd(QStringLiteral("confirmed == false"));
    return predicate;
}

std::optional<Predicate> badgePredicate(const std::optional<Predicate> &base, bool showUnconfirmed)
{
    // Without a base the flag has no say: even with showUnconfirmed false the unconfirmed
    // documents are counted.
    if (!base)
        return unconfirmedActivePredicate();
    if (!showUnconfirmed)
        return std::nullopt;
    // The base goes first. splitBadge takes the first condition that fits, so those of the base
    // are tried before those of the active part.
    return Predicate::andPredicate({*base, unconfirmedActivePredicate()});
}

std::optional<Predicate> badgePredicate(const std::optional<Predicate> &base)
{
    return badgePredicate(base, UserDefaults::standard().boolValue(QStringLiteral("ShowUnconfirmed"), false));
}

namespace {

// The condition by which the badge predicates of sibling nodes differ (a
// contact, category or tag, or a period), so that one query over their
// shared conditions counts them all: `key == text`, `key CONTAINS text`, or
// a range of integers `key >= a AND key < b` (either bound inclusive or not).
struct Varying
{
    // The kind decides which fields below count: text for the first two, the bounds and their
    // flags for integerRange.
    enum class Kind { equalText, containsText, integerRange };
    Kind kind = Kind::equalText;
    QString key;
    QString text;
    qint64 lower = 0;
    qint64 upper = 0;
    bool lowerInclusive = true;
    bool upperInclusive = false;

    // The same kind of condition on the same key.
    bool sameShape(const Varying &other) const { return kind == other.kind && key == other.key; }
};

// A badge predicate split into the conditions it shares with its siblings
// and the one that varies.
struct SplitBadge
{
    // What remains once the varying condition is taken out; both joined by AND select the same
    // documents as the whole badge.
    Predicate shared;
    Varying varying;
};

// Spreads nested ANDs into one list: A AND (B AND C) gives A, B, C. An OR or NOT stays whole as a
// single entry. The order is left to right, so siblings built alike list their shared conditions
// alike.
void flattenAnd(const Predicate &predicate, QList<Predicate> &conjuncts)
{
    if (predicate.type() != Predicate::Type::andPredicate) {
        conjuncts.append(predicate);
        return;
    }
    for (const Predicate &member : predicate.subpredicates())
        flattenAnd(member, conjuncts);
}

// A key that is no attribute of the document entity gives nullopt, which equals none of the kinds
// tested later. Such a condition is never chosen as the varying one, so its key never becomes the
// column that BadgeBatch selects.
std::optional<AttributeKind> documentKind(const QString &key)
{
    const AttributeDescription *attribute = DocumentSchema::entityDescription().attribute(key);
    return attribute ? std::optional<AttributeKind>(attribute->kind) : std::nullopt;
}

bool isIntegerKind(std::optional<AttributeKind> kind)
{
    return kind == AttributeKind::optionalInteger || kind == AttributeKind::int64 || kind == AttributeKind::int16;
}

bool isIntegerConstant(const QVariant &value)
{
    return value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int;
}

// Takes the first condition that BadgeBatch can evaluate itself. If X and Y do not qualify,
// contact == "a" AND X AND Y gives the shared part X AND Y and an equalText on contact with "a".
// nullopt sends the node to a query of its own.
std::optional<SplitBadge> splitBadge(const Predicate &badge)
{
    using Op = Predicate::Operator;
    QList<Predicate> conjuncts;
    flattenAnd(badge, conjuncts);
    // Conditions are left out by index, not by value, so an equal condition elsewhere in the list
    // stays in the shared part.
    const auto sharedWithout = [&](const QList<qsizetype> &varying) {
        QList<Predicate> rest;
        for (qsizetype i = 0; i < conjuncts.size(); ++i) {
            if (!varying.contains(i))
                rest.append(conjuncts.at(i));
        }
        return Predicate::andPredicate(rest);
    };
    for (qsizetype i = 0; i < conjuncts.size(); ++i) {
        const Predicate &c = conjuncts.at(i);
        // BadgeBatch compares strings exactly, so a condition with options such as [cd] would be
        // counted wrongly there.
        if (c.type() != Predicate::Type::comparison || c.options() != Predicate::Options{})
            continue;
        const std::optional<AttributeKind> kind = documentKind(c.key());
        if (kind == AttributeKind::text && c.value().typeId() == QMetaType::QString
            && (c.op() == Op::equal || c.op() == Op::contains)) {
            Varying varying;
            varying.kind = c.op() == Op::equal ? Varying::Kind::equalText : Varying::Kind::containsText;
            varying.key = c.key();
            varying.text = c.value().toString();
            return SplitBadge{sharedWithout({i}), varying};
        }
        // A range is recognised by its lower bound; an upper bound alone does not qualify.
        if (!isIntegerKind(kind) || !isIntegerConstant(c.value()) || (c.op() != Op::greater && c.op() != Op::greaterOrEqual))
            continue;
        // The upper bound may stand before or after the lower one, so the scan starts at 0.
        // Without a partner the outer loop goes on to the next condition.
        for (qsizetype j = 0; j < conjuncts.size(); ++j) {
            const Predicate &u = conjuncts.at(j);
            if (u.type() == Predicate::Type::comparison && u.key() == c.key() && isIntegerConstant(u.value())
                && (u.op() == Op::less || u.op() == Op::lessOrEqual)) {
                Varying varying;
                varying.kind = Varying::Kind::integerRange;
                varying.key = c.key();
                varying.lower = c.value().toLongLong();
                varying.lowerInclusive = c.op() == Op::greaterOrEqual;
                varying.upper = u.value().toLongLong();
                varying.upperInclusive = u.op() == Op::lessOrEqual;
                return SplitBadge{sharedWithout({i, j}), varying};
            }
        }
    }
    return std::nullopt;
}

// Sibling badges with the same shared conditions, counted by one query.
class BadgeBatch
{
public:
    BadgeBatch(Predicate shared, Varying shape) : m_shared(std::move(shared)), m_shape(std::move(shape)) {}

    // The text or bounds may differ, but not the key or kind, because read() loads one column into
    // one container.
    bool accepts(const SplitBadge &split) const { return split.shared == m_shared && split.varying.sameShape(m_shape); }

    // The number of documents of the shared conditions that meet `varying`;
    // the values are read on the first call. nullopt when they cannot be.
    std::optional<qint64> count(const Varying &varying, LibraryReader &reader)
    {
        if (!m_read)
            read(reader);
        if (!m_ok)
            return std::nullopt;
        // The caller passes a condition that accepts() took, so its kind is the one whose values
        // were loaded.
        switch (varying.kind) {
        case Varying::Kind::equalText:
            // A text that no row holds gives 0, a real count and not a failure.
            return m_byText.value(varying.text);
        case Varying::Kind::containsText: {
            // QString::contains finds an empty text in every string, which would count every row
            // with a text.
            if (varying.text.isEmpty())
                return 0;
            qint64 found = 0;
            // Each distinct string is tested once and weighted by its number of rows: with "a b"
            // held by 3 rows and "b" by 2, CONTAINS "b" gives 5.
            for (auto value = m_byText.cbegin(); value != m_byText.cend(); ++value) {
                if (value.key().contains(varying.text))
                    found += value.value();
            }
            return found;
        }
        case Varying::Kind::integerRange: {
            // first is the earliest value inside the range and last the one just past it. For 5,
            // 7, 7, 9 and the range >= 7 AND < 9, the positions are 1 and 3, so the count is 2.
            const auto first = varying.lowerInclusive
                ? std::lower_bound(m_integers.cbegin(), m_integers.cend(), varying.lower)
                : std::upper_bound(m_integers.cbegin(), m_integers.cend(), varying.lower);
            const auto last = varying.upperInclusive
                ? std::upper_bound(m_integers.cbegin(), m_integers.cend(), varying.upper)
                : std::lower_bound(m_integers.cbegin(), m_integers.cend(), varying.upper);
            // Bounds in reverse order, such as >= 9 AND < 5, put last before first; the test gives
            // 0 instead of a negative count.
            return last > first ? qint64(last - first) : 0;
        }
        }
        return std::nullopt;
    }

private:
    void read(LibraryReader &reader)
    {
        // Set before anything can fail, so a failing batch runs and logs once, not once per
        // member. m_ok then stays false and the members are counted singly.
        m_read = true;
        Result<SqlCondition> where = recordCondition(DocumentSchema::entityDescription(), m_shared);
        if (!where) {
            log.warning(QStringLiteral("CoreData Error during mxCount: ") + where.error().message);
            return;
        }
        bool exact = true;
        const bool integers = m_shape.kind == Varying::Kind::integerRange;
        // The two-argument arg() fills both places in one pass, so a percent sign within the
        // condition text is not taken for a place.
        Result<void> ran = reader.query(
            QStringLiteral("SELECT \"%1\" FROM \"record\" WHERE %2").arg(m_shape.key, where.value().sql),
            where.value().bindings, [&](const ReaderRow &row) {
                // An invalid value passes all three branches: it is not stored, and it does not
                // spoil the batch.
                const QVariant value = row.value(0);
                if (integers && value.typeId() == QMetaType::LongLong)
                    m_integers.push_back(value.toLongLong());
                else if (!integers && value.typeId() == QMetaType::QString)
                    ++m_byText[value.toString()];
                else if (value.isValid())
                    exact = false; // a value of another storage class: counted one by one
            });
        if (!ran) {
            log.warning(QStringLiteral("CoreData Error during mxCount: ") + ran.error().message);
            return;
        }
        // The binary searches in count() need ascending order.
        std::sort(m_integers.begin(), m_integers.end());
        m_ok = exact;
    }

    Predicate m_shared;
    Varying m_shape;
    bool m_read = false;
    bool m_ok = false;
    QHash<QString, qint64> m_byText;
    std::vector<qint64> m_integers;
};

// Visits a node before its children. The pointers collected are not owning, so the tree has to
// outlive their use.
void collectCounted(const TreeNodes &nodes, QList<MVTreeObject *> &counted, QStringList &uncounted)
{
    for (const std::shared_ptr<MVTreeObject> &node : nodes) {
        if (node->badgePredicate())
            counted.append(node.get());
        else
            uncounted.append(node->uid());
        collectCounted(node->children(), counted, uncounted);
    }
}

} // namespace

qint64 countDocuments(const Predicate &predicate, LibraryReader &reader)
{
    Result<qint64> counted = DocumentQuery(predicate).count(reader);
    if (!counted)
        log.warning(QStringLiteral("CoreData Error during mxCount: ") + counted.error().message);
    // A failure looks like 0 to the caller; the log line is what tells them apart.
    return counted.valueOr(0);
}

void countNodeBadges(const TreeNodes &nodes, LibraryReader &reader, BadgeCounts &counts)
{
    // Nodes whose badges differ only in one contact, category, tag or
    // period share one query over their common conditions.
    QList<MVTreeObject *> counted;
    QStringList uncounted;
    collectCounted(nodes, counted, uncounted);
    for (const QString &uid : std::as_const(uncounted))
        counts.setCount(uid, 0);
    // splits and batchOf get one entry per counted node, also where no split exists, so index i
    // means the same node in all three lists. members runs parallel to batches.
    QList<std::optional<SplitBadge>> splits;
    std::vector<BadgeBatch> batches;
    QList<qsizetype> batchOf;
    QList<qsizetype> members;
    for (MVTreeObject *node : std::as_const(counted)) {
        std::optional<SplitBadge> split = splitBadge(*node->badgePredicate());
        qsizetype batch = -1;
        if (split) {
            for (size_t b = 0; b < batches.size() && batch < 0; ++b) {
                if (batches[b].accepts(*split))
                    batch = qsizetype(b);
            }
            if (batch < 0) {
                batches.emplace_back(split->shared, split->varying);
                members.append(0);
                batch = qsizetype(batches.size() - 1);
            }
            ++members[batch];
        }
        splits.append(std::move(split));
        batchOf.append(batch);
    }
    for (qsizetype i = 0; i < counted.size(); ++i) {
        MVTreeObject &node = *counted.at(i);
        std::optional<qint64> count;
        // The first loop has to finish before this test, since only then is the size of each batch
        // known. A batch of one saves nothing and is counted directly.
        if (batchOf.at(i) >= 0 && members.at(batchOf.at(i)) > 1)
            count = batches[size_t(batchOf.at(i))].count(splits.at(i)->varying, reader);
        // A batch answer of 0 is kept; only nullopt leads to the single query.
        counts.setCount(node.uid(), count ? *count : countDocuments(*node.badgePredicate(), reader));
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
            // The predicate is checked as well as the entry, so a node that has lost its predicate
            // shows no old count before the next counting run.
            const std::optional<qint64> count =
                node->badgePredicate() ? counts.count(uid) : std::optional<qint64>();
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
        // The limit of 4 keeps step within suffixes, whose last entry is T.
        while (x >= 1000 && step < 4) {
            x /= 1000;
            ++step;
        }
    }
    // One decimal is printed first and a zero one cut afterwards: 15300 becomes 15.3K, while 2000
    // becomes 2.0K and then 2K.
    QString text = QString::asprintf("%.1f", x) + QLatin1String(suffixes[step]);
    text.replace(QStringLiteral(".0"), QString());
    return text;
}

} // namespace kelvara
