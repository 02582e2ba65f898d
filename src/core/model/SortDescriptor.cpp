/*
 * Defines the order in which stored values sort, for comparisons in memory and as a term for ORDER
 * BY. compareForSort() sends two texts to an ICU collator when the descriptor asks for localized
 * order and other pairs to compareComparable(), and applies the direction last. sqlOrderTerm()
 * expresses a descriptor in SQL but declines decimals, which the caller then has to order by other
 * means.
 */
#include "core/model/SortDescriptor.h"

#include "core/model/StandardCollation.h"
#include "core/model/ValueComparison.h"

#include <QLocale>

#include <unicode/coll.h>
#include <unicode/locid.h>
#include <unicode/unistr.h>

#include <memory>

namespace kelvara {

namespace {

// The collator of the application's locale (QLocale's default, which
// follows the environment); the C locale collates as ICU's root.
std::unique_ptr<icu::Collator> makeStandardCollator()
{
    const QString name = QLocale().name();
    const icu::Locale locale = name == QStringLiteral("C") ? icu::Locale::getRoot()
                                                           : icu::Locale(name.toLatin1().constData());
    UErrorCode status = U_ZERO_ERROR;
    std::unique_ptr<icu::Collator> collator(icu::Collator::createInstance(locale, status));
    if (U_FAILURE(status) || !collator) {
        // ICU calls do nothing when handed a failure code, so the status is reset before the root
        // locale is tried.
        status = U_ZERO_ERROR;
        collator.reset(icu::Collator::createInstance(icu::Locale::getRoot(), status));
    }
    if (!collator)
        return nullptr;
    // Secondary strength tells accents apart but not case: "a" and "ä" differ, "a" and "A" are
    // equal to the collator.
    collator->setStrength(icu::Collator::SECONDARY);
    status = U_ZERO_ERROR;
    // Runs of digits compare by their value, so "file2" comes before "file10".
    collator->setAttribute(UCOL_NUMERIC_COLLATION, UCOL_ON, status);
    return collator;
}

// A collator is not to be shared between threads: one per thread.
icu::Collator *standardCollator()
{
    // The locale is read once per thread, at its first comparison; a later change of the default
    // does not reach a collator already made.
    thread_local const std::unique_ptr<icu::Collator> collator = makeStandardCollator();
    return collator.get();
}

icu::UnicodeString unicode(const QString &text)
{
    return icu::UnicodeString(reinterpret_cast<const UChar *>(text.constData()), static_cast<int32_t>(text.size()));
}

bool isNaNDecimal(const ComparableValue &value)
{
    return value.valueClass == ComparableValue::Class::number && value.form == ComparableValue::NumberForm::decimal
        && value.decimal.isNaN();
}

int ascendingCompare(const QVariant &a, const QVariant &b, SortDescriptor::Comparison comparison)
{
    const std::optional<ComparableValue> x = ComparableValue::fromStored(a);
    const std::optional<ComparableValue> y = ComparableValue::fromStored(b);
    // A value that cannot be compared sorts before one that can (0 - 1 = -1), and two such values
    // are equal.
    if (!x || !y)
        return (x ? 1 : 0) - (y ? 1 : 0);
    if (comparison == SortDescriptor::Comparison::localizedStandard && x->valueClass == ComparableValue::Class::text
        && y->valueClass == ComparableValue::Class::text)
        return localizedStandardCompare(x->text, y->text);
    const std::partial_ordering order = compareComparable(*x, *y);
    // A NaN against 5 gives 0 - 1 = -1, and two NaNs give 0. Returning 0 for each unordered pair
    // would make NaN equal to all numbers and leave the sort without a consistent order.
    if (order == std::partial_ordering::unordered) // a decimal NaN: before every number
        return (isNaNDecimal(*x) ? 0 : 1) - (isNaNDecimal(*y) ? 0 : 1);
    return order < 0 ? -1 : (order > 0 ? 1 : 0);
}

} // namespace

int compareForSort(const QVariant &a, const QVariant &b, const SortDescriptor &descriptor)
{
    const int order = ascendingCompare(a, b, descriptor.comparison);
    // The whole result is reversed, so absent values come last in a descending sort, as NULLs do
    // in SQLite.
    return descriptor.ascending ? order : -order;
}

int localizedStandardCompare(const QString &a, const QString &b)
{
    if (icu::Collator *collator = standardCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result = collator->compare(unicode(a), unicode(b), status);
        if (U_SUCCESS(status) && result != UCOL_EQUAL)
            return result == UCOL_LESS ? -1 : 1;
    }
    // Decides when the collator sees no difference, fails or is missing: "A" (65) comes before "a"
    // (97). Only identical texts give 0, so the order is total.
    const int byCodePoint = compareCodePoints(a, b);
    return byCodePoint < 0 ? -1 : (byCodePoint > 0 ? 1 : 0);
}

int localizedStandardCompareUtf8(std::string_view a, std::string_view b)
{
    // Equal bytes are equal texts; in a sorted column most neighbours are.
    if (a == b)
        return 0;
    // Takes the same steps as localizedStandardCompare(); a change to one needs the same change in
    // the other, or their orders drift apart.
    if (icu::Collator *collator = standardCollator()) {
        UErrorCode status = U_ZERO_ERROR;
        const UCollationResult result =
            collator->compareUTF8(icu::StringPiece(a.data(), static_cast<int32_t>(a.size())),
                                  icu::StringPiece(b.data(), static_cast<int32_t>(b.size())), status);
        if (U_SUCCESS(status) && result != UCOL_EQUAL)
            return result == UCOL_LESS ? -1 : 1;
    }
    // UTF-8 bytes order as their code points do.
    return a < b ? -1 : 1;
}

std::optional<QString> sqlOrderTerm(const SortDescriptor &descriptor, AttributeKind kind)
{
    if (kind == AttributeKind::decimal)
        return std::nullopt;
    // Quotes in the key are doubled, so the key a"b becomes the identifier "a""b" and cannot end
    // early.
    QString term = u'"' + QString(descriptor.key).replace(u'"', QStringLiteral("\"\"")) + u'"';
    if (kind == AttributeKind::text && descriptor.comparison == SortDescriptor::Comparison::localizedStandard)
        term += QStringLiteral(" COLLATE mx_standard");
    return term + (descriptor.ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
}

} // namespace kelvara
