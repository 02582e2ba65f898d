/*
 * Runs a table of raw QVariant inputs through normalizedValue, one row per conversion, and
 * compares each result with the in-memory form expected for the row's AttributeKind.
 */
#include "core/model/AttributeKind.h"

#include "core/foundation/decimal/Decimal.h"
#include "support/Printers.h"

#include <QDateTime>
#include <QTimeZone>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(AttributeKind, NormalizedValuesTakeTheKindsInMemoryForm)
{
    // 1704443407 seconds is 2024-01-05 08:30:07 UTC; the date row feeds the same number as a
    // double, so both sides must name one instant.
    const QDateTime instant = QDateTime::fromSecsSinceEpoch(1704443407, Qt::UTC);
    const struct {
        const char *name;
        AttributeKind kind;
        QVariant input;
        QVariant expected;
    } cases[] = {
        {"absent stays absent", AttributeKind::text, QVariant(), QVariant()},
        {"null becomes absent", AttributeKind::int64, QVariant::fromValue(nullptr), QVariant()},
        {"number as text", AttributeKind::text, QVariant(qint64(42)), QVariant(QStringLiteral("42"))},
        {"text as integer", AttributeKind::optionalInteger, QVariant(QStringLiteral("20240105")), QVariant(qint64(20240105))},
        {"double as integer is cut", AttributeKind::int16, QVariant(3.9), QVariant(qint64(3))},
        {"number as flag", AttributeKind::optionalBool, QVariant(qint64(1)), QVariant(true)},
        {"seconds as date", AttributeKind::date, QVariant(1704443407.0), QVariant(instant)},
        {"text as decimal is exact", AttributeKind::decimal, QVariant(QStringLiteral("12.50")),
         QVariant::fromValue(*Decimal::fromString(u"12.5"))},
        {"text as data", AttributeKind::data, QVariant(QStringLiteral("ab")), QVariant(QByteArray("ab"))},
    };
    for (const auto &c : cases) {
        // The rows share one assertion, so the trace puts the row's name into a failure message;
        // EXPECT_EQ lets the remaining rows run after a failure.
        SCOPED_TRACE(c.name);
        EXPECT_EQ(normalizedValue(c.kind, c.input), c.expected);
    }
}

} // namespace
} // namespace kelvara
