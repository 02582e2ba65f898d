#pragma once

#include "core/model/AttributeKind.h"

#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

// One key of a sort order.
//
// plain compares values by their class: numbers (Booleans, integers, floats,
// decimals, dates as seconds) by value, texts by code point, data bytewise.
// localizedStandard compares texts as people read them in a list (see
// localizedStandardCompare); other values as plain.
//
// An absent value sorts before every present one when ascending (after them
// when descending), as the database's NULLs do.
//
// A plain value: copy it freely, use it on any thread.
struct SortDescriptor
{
    enum class Comparison { plain, localizedStandard };

    QString key;
    bool ascending = true;
    Comparison comparison = Comparison::plain;

    friend bool operator==(const SortDescriptor &, const SortDescriptor &) = default;
};

// <0, 0 or >0 as a sorts before, with or after b under the descriptor
// (its direction included).
int compareForSort(const QVariant &a, const QVariant &b, const SortDescriptor &descriptor);

// The localized standard comparison of two texts: the ICU collator of the
// current locale at secondary strength (letter case is ignored, accents are
// not) with numeric ordering ("a9" < "a10"); texts equal under the collator
// are ordered by code point, so the order is total and stable.
// Thread-safe.
int localizedStandardCompare(const QString &a, const QString &b);

// The ORDER BY term that sorts rows of the database in the order of
// compareForSort() for a column of this kind, e.g. `"title" COLLATE
// mx_standard ASC`; nullopt where SQL cannot sort in that order (decimals,
// stored as text), and the caller sorts in memory.
std::optional<QString> sqlOrderTerm(const SortDescriptor &descriptor, AttributeKind kind);

} // namespace kelvara
