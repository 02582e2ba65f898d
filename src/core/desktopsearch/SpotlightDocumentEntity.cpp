/*
 * Turns index records into entity values, builds the tests that queries apply to records, and
 * answers queries from the sources held by the shared registry. Each comparator captures its
 * operands by value in a lambda, so a predicate stays usable after the call that made it. A query
 * by id splits the id, finds the source and reads one record. A query by predicates walks the live
 * sources, collects the matches, sorts them and only then applies the limit.
 */
#include "core/desktopsearch/SpotlightDocumentEntity.h"

#include "core/desktopsearch/SpotlightEntityRegistry.h"

#include <QLocale>

#include <algorithm>

namespace kelvara {

// Joins domain and record id with a slash, the form splitId takes apart: domain "lib1" and record
// "42" give "lib1/42". Paid is derived from the mere presence of a completion date.
SpotlightDocumentEntity::SpotlightDocumentEntity(const SpotlightRecord &record, const QString &domain)
    : id(domain + u'/' + record.id), title(record.title), summary(record.subtitle), text(record.text),
      kind(record.kind), date(record.date), keywords(record.keywords), amount(record.amount),
      contact(record.contact), category(record.category), isPaid(record.completionDate.has_value()),
      isStarred(record.isCurated), currency(record.currency)
{
}

std::optional<std::pair<QString, QString>> SpotlightDocumentEntity::splitId(const QString &id)
{
    // Only the first slash separates, so "lib1/a/b" gives "lib1" and "a/b". An index of -1 (no
    // slash) or 0 (empty workspace id) fails the first test; "lib1/" has its slash at 4, the last
    // position, and fails the second.
    const qsizetype slash = id.indexOf(u'/');
    if (slash <= 0 || slash == id.size() - 1)
        return std::nullopt;
    return std::pair{id.left(slash), id.mid(slash + 1)};
}

bool spotlightTextContains(const QString &text, const QString &part)
{
    // Both sides are lowered under the same locale, since case mapping can differ between locales.
    // An empty part is contained in every text.
    const QLocale locale;
    return locale.toLower(text).contains(locale.toLower(part));
}

namespace {

// Returns a reference into the record, so the result is valid only while the record lives.
const std::optional<QString> &textOf(const SpotlightRecord &record, SpotlightRecordPredicate::TextField field)
{
    switch (field) {
    case SpotlightRecordPredicate::TextField::title:
        return record.title;
    case SpotlightRecordPredicate::TextField::text:
        return record.text;
    case SpotlightRecordPredicate::TextField::contact:
        return record.contact;
    case SpotlightRecordPredicate::TextField::category:
        return record.category;
    }
    // Reached only by a value outside the enumerators.
    return record.title;
}

} // namespace

SpotlightRecordPredicate SpotlightRecordPredicate::textContains(TextField field, const QString &value)
{
    return {[field, value](const SpotlightRecord &record) {
        const std::optional<QString> &text = textOf(record, field);
        return text && spotlightTextContains(*text, value);
    }};
}

SpotlightRecordPredicate SpotlightRecordPredicate::textEquals(TextField field, const std::optional<QString> &value)
{
    // Compares the optionals themselves: two absent values are equal, but an absent value and an
    // empty string are not.
    return {[field, value](const SpotlightRecord &record) { return textOf(record, field) == value; }};
}

SpotlightRecordPredicate SpotlightRecordPredicate::amountGreaterThan(double value)
{
    // A record without an amount fails this test and amountAtMost alike, so the two are not
    // complements. With a value of 10, an amount of 10 passes only amountAtMost.
    return {[value](const SpotlightRecord &record) { return record.amount && *record.amount > value; }};
}

SpotlightRecordPredicate SpotlightRecordPredicate::amountAtMost(double value)
{
    return {[value](const SpotlightRecord &record) { return record.amount && *record.amount <= value; }};
}

SpotlightRecordPredicate SpotlightRecordPredicate::dateFrom(const QDateTime &value)
{
    return {[value](const SpotlightRecord &record) { return record.date && *record.date >= value; }};
}

SpotlightRecordPredicate SpotlightRecordPredicate::dateTo(const QDateTime &value)
{
    return {[value](const SpotlightRecord &record) { return record.date && *record.date <= value; }};
}

SpotlightRecordPredicate SpotlightRecordPredicate::paidEquals(bool value)
{
    return {[value](const SpotlightRecord &record) { return record.completionDate.has_value() == value; }};
}

SpotlightRecordPredicate SpotlightRecordPredicate::starredEquals(bool value)
{
    return {[value](const SpotlightRecord &record) { return record.isCurated == value; }};
}

namespace SpotlightDocumentEntityQuery {

QList<SpotlightDocumentEntity> entities(const QStringList &ids)
{
    QList<SpotlightDocumentEntity> found;
    // An id given twice yields its entity twice.
    for (const QString &id : ids) {
        const std::optional<std::pair<QString, QString>> parts = SpotlightDocumentEntity::splitId(id);
        if (!parts)
            continue;
        const std::shared_ptr<SpotlightSource> source = SpotlightEntityRegistry::shared().source(parts->first);
        if (!source)
            continue;
        if (const std::optional<SpotlightRecord> record = source->record(parts->second))
            found.append(SpotlightDocumentEntity(*record, parts->first));
    }
    return found;
}

namespace {

// An absent date counts as the distant past.
qint64 dateKey(const SpotlightDocumentEntity &entity)
{
    return entity.date ? entity.date->toMSecsSinceEpoch() : std::numeric_limits<qint64>::min();
}

// <0, 0, >0 as a sorts before, with or after b under the descriptor.
int compareBy(const SpotlightDocumentEntity &a, const SpotlightDocumentEntity &b, const SortDescriptor &descriptor)
{
    int order = 0;
    switch (descriptor.property) {
    case SortDescriptor::Property::amount: {
        // An absent amount counts as 0, so it ties with a real zero and sorts above a negative
        // amount.
        const double x = a.amount.value_or(0);
        const double y = b.amount.value_or(0);
        order = x < y ? -1 : (x > y ? 1 : 0);
        break;
    }
    case SortDescriptor::Property::title: {
        // Composed and decomposed spellings of the same title must compare equal, hence the
        // normalization.
        const QString x = a.title.value_or(QString()).normalized(QString::NormalizationForm_C);
        const QString y = b.title.value_or(QString()).normalized(QString::NormalizationForm_C);
        order = x.compare(y);
        order = order < 0 ? -1 : (order > 0 ? 1 : 0);
        break;
    }
    case SortDescriptor::Property::date: {
        const qint64 x = dateKey(a);
        const qint64 y = dateKey(b);
        order = x < y ? -1 : (x > y ? 1 : 0);
        break;
    }
    }
    // Negation keeps a tie at 0, so the next descriptor still decides in descending order.
    return descriptor.ascending ? order : -order;
}

} // namespace

QList<SpotlightDocumentEntity> entities(const QList<SpotlightRecordPredicate> &predicates, Mode mode,
                                        const QList<SortDescriptor> &sortedBy, std::optional<qsizetype> limit)
{
    QList<SpotlightDocumentEntity> found;
    for (const SpotlightEntityRegistry::Entry &entry : SpotlightEntityRegistry::shared().liveSources()) {
        // The callback refers to locals of this function, so it may only be called before
        // enumerateRecords returns.
        entry.source->enumerateRecords([&](const SpotlightRecord &record) {
            const auto test = [&record](const SpotlightRecordPredicate &predicate) { return predicate.matches(record); };
            // No predicates means that everything matches in both modes; any_of over an empty
            // range would give false.
            const bool matches = predicates.isEmpty()
                                 || (mode == Mode::all ? std::all_of(predicates.begin(), predicates.end(), test)
                                                       : std::any_of(predicates.begin(), predicates.end(), test));
            if (matches)
                found.append(SpotlightDocumentEntity(record, entry.workspaceId));
        });
    }
    std::stable_sort(found.begin(), found.end(), [&sortedBy](const SpotlightDocumentEntity &a, const SpotlightDocumentEntity &b) {
        for (const SortDescriptor &descriptor : sortedBy) {
            if (const int order = compareBy(a, b, descriptor); order != 0)
                return order < 0;
        }
        return dateKey(a) > dateKey(b);
    });
    // A negative limit counts as none, while 0 empties the list.
    if (limit && *limit >= 0 && *limit < found.size())
        found.resize(*limit);
    return found;
}

} // namespace SpotlightDocumentEntityQuery

} // namespace kelvara
