/*
 * Builds the shared predicates and the title order from fixed texts, each in a function-local
 * static that is made on first use, and combines a caller's format with the rule that hides
 * deleted records.
 */
#include "core/model/StandardPredicates.h"

namespace kelvara {

namespace {

Predicate builtIn(const char *format)
{
    Result<Predicate> predicate = Predicate::fromFormat(QString::fromLatin1(format));
    Q_ASSERT_X(predicate.ok(), "StandardPredicates", format);
    // Where assertions are compiled out, a format that does not parse matches no record instead of
    // every one.
    return predicate.ok() ? predicate.value() : Predicate::falsePredicate();
}

} // namespace

const Predicate &mxPredicateActive()
{
    static const Predicate predicate = builtIn("(deleted_ <> TRUE AND archived <> TRUE)");
    return predicate;
}

const Predicate &mxPredicateNotDeleted()
{
    static const Predicate predicate = builtIn("(deleted_ <> TRUE)");
    return predicate;
}

const Predicate &mxPredicateArchived()
{
    static const Predicate predicate = builtIn("(deleted_ <> TRUE AND archived == TRUE)");
    return predicate;
}

const Predicate &mxPredicateAll()
{
    static const Predicate predicate = Predicate::truePredicate();
    return predicate;
}

const SortDescriptor &mxSortByTitle()
{
    static const SortDescriptor descriptor{QStringLiteral("title"), true,
                                           SortDescriptor::Comparison::localizedStandard};
    return descriptor;
}

Result<Predicate> mxActivePredicate(const QString &format, const QVariantList &arguments)
{
    Result<Predicate> predicate = Predicate::fromFormat(format, arguments);
    if (!predicate.ok())
        return predicate;
    // A plain search of the format text: the name counts even inside a quoted literal, but not
    // when it comes in through the arguments.
    if (format.contains(QStringLiteral("deleted_")))
        return predicate;
    return Predicate::andPredicate({predicate.value(), mxPredicateNotDeleted()});
}

} // namespace kelvara
