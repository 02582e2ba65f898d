/*
 * Answers the find and sum script commands: the argument map becomes a SpotlightDocumentFilter,
 * SpotlightIntents runs it, and the result is encoded as one JSON text. filterOf does the checking
 * for both commands and stops at the first argument it refuses, before a search starts. Failures
 * of the filter and of the search both come back as script errors with their own message, so the
 * caller gets either an error or a JSON text. No state is kept here between calls.
 */
#include "app/inbound/ScriptSearchCommands.h"

#include "core/desktopsearch/DesktopSearchResults.h"
#include "core/desktopsearch/SpotlightIntents.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/types/Result.h"

namespace kelvara {

namespace {

// A day alone names the whole day: from its start, or to its end.
std::optional<QDateTime> dateArgument(const QVariant &value, bool endOfDay)
{
    // An invalid date or a value of another type gives nothing, which filterOf reports as "Not a
    // date".
    if (value.typeId() == QMetaType::QDateTime)
        return value.toDateTime().isValid() ? std::optional(value.toDateTime()) : std::nullopt;
    if (value.typeId() == QMetaType::QDate) {
        const QDate day = value.toDate();
        if (!day.isValid())
            return std::nullopt;
        return endOfDay ? day.endOfDay() : day.startOfDay();
    }
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QString text = value.toString();
    const QDate day = QDate::fromString(text, Qt::ISODate);
    // QDate also reads the day at the front of a longer text. Without the length check
    // "2026-03-01T14:30:00" would lose its time and stand for the whole day; with it, the text
    // goes on to the date and time parser below.
    if (day.isValid() && text.size() == 10)
        return endOfDay ? day.endOfDay() : day.startOfDay();
    const QDateTime moment = QDateTime::fromString(text, Qt::ISODate);
    return moment.isValid() ? std::optional(moment) : std::nullopt;
}

// The map is walked in key order, so of several bad arguments the first by key is reported: an
// invalid "category" before an invalid "to".
Result<SpotlightDocumentFilter> filterOf(const QVariantMap &arguments, bool allowUnpaid)
{
    QStringList allowed{QStringLiteral("contact"), QStringLiteral("category"), QStringLiteral("from"),
                        QStringLiteral("to")};
    // sum passes false, so there "unpaid" is refused as an unknown argument, whatever its value.
    if (allowUnpaid)
        allowed.append(QStringLiteral("unpaid"));
    SpotlightDocumentFilter filter;
    for (auto it = arguments.cbegin(); it != arguments.cend(); ++it) {
        const QString &key = it.key();
        // Ignoring a misspelled key would widen the search unnoticed: with "form" for "from" no
        // start date would apply.
        if (!allowed.contains(key))
            return Error::make(QStringLiteral("ScriptSearch"), 1, QStringLiteral("Unknown argument: ") + key);
        if (key == QLatin1String("contact") || key == QLatin1String("category")) {
            if (it->typeId() != QMetaType::QString)
                return Error::make(QStringLiteral("ScriptSearch"), 1, QStringLiteral("Not a text: ") + key);
            // Each record's name is compared with it.
            if (it->toString().size() > DesktopSearchResults::kMaxQueryCharacters)
                return Error::make(QStringLiteral("ScriptSearch"), 1,
                                   QStringLiteral("Too long: %1 (at most %2 characters)")
                                       .arg(key)
                                       .arg(DesktopSearchResults::kMaxQueryCharacters));
            (key == QLatin1String("contact") ? filter.contact : filter.category) = it->toString();
        } else if (key == QLatin1String("unpaid")) {
            if (it->typeId() != QMetaType::Bool)
                return Error::make(QStringLiteral("ScriptSearch"), 1, QStringLiteral("Not true or false: unpaid"));
            // False leaves isPaid as it was, so it does not ask for paid documents only.
            if (it->toBool())
                filter.isPaid = false;
        } else {
            // Just "from" and "to" remain here. The flag is true for "to", so a range from
            // 2026-03-01 to 2026-03-01 spans that day from its start to its end.
            const std::optional<QDateTime> date = dateArgument(*it, key == QLatin1String("to"));
            if (!date)
                return Error::make(QStringLiteral("ScriptSearch"), 1,
                                   QStringLiteral("Not a date: %1 (give it as 2026-03-01)").arg(key));
            (key == QLatin1String("from") ? filter.from : filter.to) = date;
        }
    }
    return filter;
}

// The value, or JSON null without one.
template<typename T>
QVariant optionalValue(const std::optional<T> &value)
{
    return value ? QVariant(*value) : QVariant::fromValue(nullptr);
}

QString compact(const QVariantMap &object)
{
    return MxJSONEncoder().encodeToString(object);
}

} // namespace

namespace ScriptSearchCommands {

ScriptReply find(const QVariantMap &arguments)
{
    const Result<SpotlightDocumentFilter> filter = filterOf(arguments, true);
    if (!filter.ok())
        return ScriptReply::error(filter.error().message);
    const Result<FindReceiptsResult> found = SpotlightIntents::findReceipts(filter.value());
    if (!found.ok())
        return ScriptReply::error(found.error().message);
    QVariantList documents;
    for (const SpotlightDocumentEntity &entity : found.value().documents) {
        // The second part of the split id is the document's uid. An id that does not split still
        // gives an entry, with an empty uid.
        const std::optional<std::pair<QString, QString>> parts = SpotlightDocumentEntity::splitId(entity.id);
        const std::optional<QString> day =
            entity.date ? std::optional(entity.date->date().toString(Qt::ISODate)) : std::nullopt;
        // Missing optional values stay in the entry as null, so each document has the same eleven
        // keys.
        documents.append(QVariantMap{
            {QStringLiteral("id"), entity.id},
            {QStringLiteral("uid"), parts ? parts->second : QString()},
            {QStringLiteral("title"), optionalValue(entity.title)},
            {QStringLiteral("summary"), optionalValue(entity.summary)},
            {QStringLiteral("date"), optionalValue(day)},
            {QStringLiteral("amount"), optionalValue(entity.amount)},
            {QStringLiteral("currency"), optionalValue(entity.currency)},
            {QStringLiteral("contact"), optionalValue(entity.contact)},
            {QStringLiteral("category"), optionalValue(entity.category)},
            {QStringLiteral("paid"), entity.isPaid},
            {QStringLiteral("starred"), entity.isStarred},
        });
    }
    return ScriptReply::text(
        compact({{QStringLiteral("dialog"), found.value().dialog}, {QStringLiteral("documents"), documents}}));
}

ScriptReply sum(const QVariantMap &arguments)
{
    const Result<SpotlightDocumentFilter> filter = filterOf(arguments, false);
    if (!filter.ok())
        return ScriptReply::error(filter.error().message);
    const Result<SumReceiptsResult> sum = SpotlightIntents::sumReceipts(filter.value());
    if (!sum.ok())
        return ScriptReply::error(sum.error().message);
    QVariantList totals;
    // The amounts go out as text, so a reader that takes JSON numbers as binary floating point
    // cannot alter their digits.
    for (const auto &[currency, total] : sum.value().totals)
        totals.append(QVariantMap{{QStringLiteral("currency"), currency}, {QStringLiteral("amount"), total.toString()}});
    QVariantMap reply{{QStringLiteral("dialog"), sum.value().dialog},
                      {QStringLiteral("count"), sum.value().count},
                      {QStringLiteral("amount"), sum.value().amount.toString()},
                      {QStringLiteral("currency"), sum.value().currency},
                      {QStringLiteral("totals"), totals},
                      {QStringLiteral("leftOut"), sum.value().leftOut}};
    // The key is absent, not null, when nothing was left out; this differs from the missing values
    // in find's entries.
    if (sum.value().leftOut > 0)
        reply.insert(QStringLiteral("leftOutReason"), QStringLiteral("noGrossAmount"));
    return ScriptReply::text(compact(reply));
}

} // namespace ScriptSearchCommands

} // namespace kelvara
