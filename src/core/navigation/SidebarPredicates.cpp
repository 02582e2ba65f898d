/*
 * Builds the predicates and sort orders from fixed format strings and keys. The constant ones sit
 * in function-local statics, so the first call makes them and later calls get a reference to the
 * same object. The activeAnd() overloads build a new predicate on each call, the text one parsing
 * first and handing the result to the other.
 */
#include "core/navigation/SidebarPredicates.h"

#include "core/model/PeriodPredicates.h"
#include "core/model/StandardPredicates.h"

namespace kelvara {

namespace {

// A format that does not parse stops a debug build at the assertion; with assertions compiled out
// it becomes the false predicate, which matches no record, instead of reading value() of a failed
// result.
Predicate fixedFormat(const QString &format, const QVariantList &arguments = {})
{
    Result<Predicate> parsed = Predicate::fromFormat(format, arguments);
    Q_ASSERT_X(parsed.ok(), "SidebarPredicates", "a fixed format does not parse");
    return parsed.ok() ? parsed.value() : Predicate::falsePredicate();
}

QList<SortDescriptor> order(const char *key, bool ascending,
                            SortDescriptor::Comparison comparison = SortDescriptor::Comparison::plain)
{
    return {SortDescriptor{QString::fromLatin1(key), ascending, comparison}};
}

} // namespace

const Predicate &trashPredicate()
{
    static const Predicate predicate = fixedFormat(QStringLiteral("archived == TRUE AND deleted_ <> TRUE"));
    return predicate;
}

Predicate activeAnd(const QString &format, const QVariantList &arguments)
{
    return activeAnd(fixedFormat(format, arguments));
}

// The active condition comes from the model, so a change to it there reaches each predicate made
// here.
Predicate activeAnd(const Predicate &predicate)
{
    return mxAndPredicate(mxPredicateActive(), predicate);
}

const QList<SortDescriptor> &dateOrder()
{
    static const QList<SortDescriptor> descriptors = order("date", true);
    return descriptors;
}

const QList<SortDescriptor> &createdOrder()
{
    static const QList<SortDescriptor> descriptors = order("dateCreated", false);
    return descriptors;
}

const QList<SortDescriptor> &updatedOrder()
{
    static const QList<SortDescriptor> descriptors = order("dateUpdated", false);
    return descriptors;
}

const QList<SortDescriptor> &titleOrder()
{
    static const QList<SortDescriptor> descriptors =
        order("title", true, SortDescriptor::Comparison::localizedStandard);
    return descriptors;
}

} // namespace kelvara
