#pragma once

#include "core/model/Predicate.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

class Context;

// One entry of a filter-bar menu: a separator, the "All" entry (which names
// the button's base title and carries no predicate), or a choice with its
// title and predicate.
struct FilterMenuItem
{
    enum class Kind { all, choice, separator };
    Kind kind = Kind::choice;
    QString title; // the base title for "All"
    std::optional<Predicate> predicate;

    static FilterMenuItem allItem(const QString &baseTitle) { return {Kind::all, baseTitle, std::nullopt}; }
    static FilterMenuItem separator() { return {Kind::separator, {}, std::nullopt}; }
    static FilterMenuItem choice(const QString &title, Predicate predicate)
    {
        return {Kind::choice, title, std::move(predicate)};
    }
};

// The period menu at the moment `now` (current calendar): "All" ("Period"),
// Today, Yesterday, 30 days, 90 days, 12 months on "date", the current month
// and the three before it, the current quarter and the three before it, and
// the current year and the two before it, the latter on "paymentDate" when
// `paymentDateSignificant`, else on "date".
QList<FilterMenuItem> periodMenuItems(const QDateTime &now, bool paymentDateSignificant);

// "<period name> <year>" of the `step`-month period (1 or 3) holding `date`;
// empty for another step.
QString periodTitle(const QDateTime &date, int step);

// The features menu: kinds, credit and debit, star, paid, confirmed.
QList<FilterMenuItem> featuresMenuItems();

// The category, contact or tag menu: "All", then one choice per record that
// is not deleted and has a title and a uid, sorted by title in the
// localized standard order. Only "All" without a context.
enum class FilterRecordKind { category, contact, tag };
QList<FilterMenuItem> recordMenuItems(FilterRecordKind kind, Context *moc);

// The predicate a record's choice stands for ("category == %@", "contact ==
// %@", tagsJson CONTAINS "\"uid\":true").
Predicate recordFilterPredicate(FilterRecordKind kind, const QString &uid);

} // namespace kelvara
