/*
 * Decides which list row to select next and which marks a row shows, working from the values
 * passed in and keeping no state. documentRowMarks() and confirmedImageName() test the same cases
 * in the same order (not-paid node, duplicate, unconfirmed, unpaid), so a change to one usually
 * needs the other changed too. The last function packs document uids into a property list.
 */
#include "core/navigation/DocumentListRules.h"

namespace kelvara {

namespace {

const QString kNotPaidNodeUid = QStringLiteral("filter/notpaid");
const QString kRecentNodeUid = QStringLiteral("filter/recent");

} // namespace

std::optional<qsizetype> nextSelectionAfterTrash(const QList<ObjectID> &arranged, const QSet<ObjectID> &trashed)
{
    // The search starts at the last trashed row, goes down first and then up. Of five rows with 1
    // and 3 trashed it gives 4; with 2, 3 and 4 trashed it finds nothing below and gives 1.
    qsizetype last = -1;
    for (qsizetype i = 0; i < arranged.size(); ++i) {
        if (trashed.contains(arranged[i]))
            last = i;
    }
    const qsizetype from = last < 0 ? 0 : last;
    for (qsizetype i = from + 1; i < arranged.size(); ++i) {
        if (!trashed.contains(arranged[i]))
            return i;
    }
    for (qsizetype i = std::min(from, arranged.size()) - 1; i >= 0; --i) {
        if (!trashed.contains(arranged[i]))
            return i;
    }
    return std::nullopt;
}

std::optional<qsizetype> nextUnconfirmedPosition(const std::vector<bool> &confirmed, qsizetype start)
{
    const auto count = qsizetype(confirmed.size());
    // A negative start counts as 0, and one past the end skips this loop.
    for (qsizetype i = std::max<qsizetype>(start, 0); i < count; ++i) {
        if (!confirmed[size_t(i)])
            return i;
    }
    // Wraps round to the top: with {false, true, true} and start 1, the first loop finds nothing
    // and this one gives 0.
    for (qsizetype i = 0; i < count; ++i) {
        if (!confirmed[size_t(i)])
            return i;
    }
    return std::nullopt;
}

UnpaidMark unpaidMarkForDays(qint64 days)
{
    // The bands by example: day 1 shows no number, days 2 to 10 show it with the plain image, 11
    // to 14 with orange, 15 and more with red. Negative days fall in the first band.
    if (days < 2)
        return {QStringLiteral("ListUnpaid"), std::nullopt};
    if (days <= 10)
        return {QStringLiteral("ListUnpaid"), days};
    if (days <= 14)
        return {QStringLiteral("ListUnpaidOrange"), days};
    return {QStringLiteral("ListUnpaidRed"), days};
}

DocumentRowMarks documentRowMarks(const DocumentRowFacts &facts, const QString &nodeUid)
{
    DocumentRowMarks marks;
    if (nodeUid == kNotPaidNodeUid) {
        const UnpaidMark mark = unpaidMarkForDays(facts.daysSinceDate);
        marks.unpaidVisible = true;
        marks.unpaidImage = mark.imageName;
        marks.unpaidY = 31;
        marks.dueDays = mark.shownDays;
        // In the not-paid node the age mark stands alone; star and status keep their defaults.
        return marks;
    }
    // The duplicate status counts only in the recent node. There it gives even a confirmed
    // document a status mark, and it goes before "Unconfirmed".
    const bool duplicate = nodeUid == kRecentNodeUid && facts.duplicateStatus;
    marks.starVisible = facts.star;
    marks.statusVisible = duplicate || !facts.confirmed;
    if (marks.statusVisible) {
        // Two marks share the row's height, the star above at 10 and the other below at 31. A
        // single mark keeps its default place.
        if (facts.star) {
            marks.statusY = 31;
            marks.starY = 10;
        }
        marks.statusImage = duplicate ? QStringLiteral("ListDuplicate") : QStringLiteral("ListUnconfirmed");
        marks.statusTooltip = duplicate ? QStringLiteral("list.tooltipDuplicate") : QStringLiteral("Unconfirmed");
        // A status mark rules out the unpaid mark, so an unconfirmed document is not shown as
        // unpaid here.
        return marks;
    }
    if (facts.showPayment && !facts.hasDoctype) {
        marks.unpaidImage = QStringLiteral("ListUnpaid");
        if (!facts.hasPaymentDate) {
            marks.unpaidVisible = true;
            if (facts.star) {
                marks.unpaidY = 31;
                marks.starY = 10;
            }
        }
    }
    return marks;
}

QString confirmedImageName(const DocumentRowFacts &facts, const QString &nodeUid)
{
    if (nodeUid == kNotPaidNodeUid) {
        // The same bands as in unpaidMarkForDays(): 10 is plain, 11 orange, 15 red. The limits of
        // both must move together.
        if (facts.daysSinceDate >= 15)
            return QStringLiteral("ListUnpaidRed");
        return facts.daysSinceDate < 11 ? QStringLiteral("ListUnpaid") : QStringLiteral("ListUnpaidOrange");
    }
    const bool duplicate = nodeUid == kRecentNodeUid && facts.duplicateStatus;
    if (duplicate)
        return QStringLiteral("ListDuplicate");
    if (!facts.confirmed)
        return QStringLiteral("ListUnconfirmed");
    if (!facts.showPayment || facts.hasDoctype || facts.hasPaymentDate)
        return {};
    return QStringLiteral("ListUnpaid");
}

} // namespace kelvara

#include "core/foundation/data/PropertyList.h"

#include <QCoreApplication>
#include <QVariantMap>

namespace kelvara {

QByteArray documentPayloadData(const QString &libraryUid, const QStringList &documentUids)
{
    QVariantList items;
    items.reserve(documentUids.size());
    // Each item is a map holding just the uid: "a" and "b" give two maps with the key "id". No
    // uids give a payload with an empty list.
    for (const QString &uid : documentUids)
        items.append(QVariantMap{{QStringLiteral("id"), uid}});
    const QVariantMap payload{
        {QStringLiteral("creator"), QStringLiteral("Kelvara")},
        {QStringLiteral("creatorVersion"), QCoreApplication::applicationVersion()},
        {QStringLiteral("apiVersion"), QStringLiteral("1.0")},
        {QStringLiteral("type"), QStringLiteral("documents")},
        {QStringLiteral("id"), libraryUid},
        {QStringLiteral("items"), items},
    };
    Result<QByteArray> written = PropertyList::write(payload);
    // A failed write gives an empty array, so the caller learns that it failed but not why.
    return written.ok() ? written.value() : QByteArray();
}

} // namespace kelvara
