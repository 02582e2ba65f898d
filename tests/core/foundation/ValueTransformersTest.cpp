/*
 * Checks the converters between stored values and what a field shows, in both directions:
 * transformedValue leads to the display, reverseTransformedValue back to the stored value. The
 * cases centre on awkward input, such as absent values, unreadable text and numbers outside the
 * limits. The date tests depend on the locale, so they look for parts of the text or compare two
 * transformers with each other.
 */
#include "core/foundation/types/ValueTransformers.h"

#include "DateTestSupport.h"
#include "support/Printers.h"

#include <QDateTime>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(ValueTransformers, LimitsOfResolutionAndQuality)
{
    // These two must be declared before the table, because its rows hold references to them and no
    // copies.
    const VavDPITransformer dpi;
    const VavQualityTransformer quality;
    // Entered values are pulled to the nearest limit, 36 to 2000 for the resolution and 0 to 100
    // for the quality. Unreadable text counts as 0 first and is limited afterwards, so "abc" ends
    // at 36.
    const struct {
        const char *name;
        const ValueTransformer &transformer;
        QVariant entered;
        qint64 expected;
    } cases[] = {
        {"dpi below the lower limit", dpi, QVariant(10), 36},
        {"dpi above the upper limit", dpi, QVariant(5000), 2000},
        {"dpi unreadable reads as 0", dpi, QVariant(QStringLiteral("abc")), 36},
        {"dpi text in range", dpi, QVariant(QStringLiteral("300")), 300},
        {"dpi absent", dpi, QVariant(), 36},
        {"quality below 0", quality, QVariant(-5), 0},
        {"quality above 100", quality, QVariant(150), 100},
        {"quality in range", quality, QVariant(QStringLiteral("85")), 85},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_TRUE(c.transformer.allowsReverseTransformation());
        EXPECT_EQ(c.transformer.reverseTransformedValue(c.entered), QVariant(c.expected));
    }
    // The display direction yields text and not a number.
    EXPECT_EQ(dpi.transformedValue(QVariant(300)), QVariant(QStringLiteral("300")));
}

TEST(ValueTransformers, FlagsAndTexts)
{
    const VavBoolTransformer flag;
    const VavBoolInversTransformer inverse;
    EXPECT_EQ(flag.transformedValue(QVariant()), QVariant(false));
    EXPECT_EQ(flag.transformedValue(QVariant(QStringLiteral("yes"))), QVariant(true));
    EXPECT_EQ(flag.reverseTransformedValue(QVariant(0)), QVariant(false));

    EXPECT_EQ(inverse.transformedValue(QVariant()), QVariant(1)); // absent shows as true
    EXPECT_EQ(inverse.transformedValue(QVariant(true)), QVariant(0));
    // "no" is read as false, so its inverse is 1. QVariant's own conversion would take this text
    // for true, so toBool alone cannot replace the transformer's reading.
    EXPECT_EQ(inverse.transformedValue(QVariant(QStringLiteral("no"))), QVariant(1));
    EXPECT_EQ(inverse.reverseTransformedValue(QVariant(1)), QVariant(0));
    EXPECT_EQ(inverse.reverseTransformedValue(QVariant()), QVariant(1));

    const VavStringTransformer text;
    const VavUppercaseTransformer upper;
    EXPECT_EQ(text.transformedValue(QVariant(42)), QVariant(QStringLiteral("42")));
    // An absent value stays absent and does not turn into an empty text.
    EXPECT_FALSE(text.transformedValue(QVariant()).isValid());
    EXPECT_FALSE(text.allowsReverseTransformation());
    // The transformer works one way only: its reverse gives an invalid value even for good text.
    EXPECT_FALSE(text.reverseTransformedValue(QVariant(QStringLiteral("x"))).isValid());
    // The upper-case form may be longer than the input: the sharp s becomes two letters, so six
    // characters turn into seven.
    EXPECT_EQ(upper.transformedValue(QVariant(QStringLiteral("straße"))), QVariant(QStringLiteral("STRASSE")));
    EXPECT_FALSE(upper.transformedValue(QVariant()).isValid());

    const VavIntegerNumberTransformer integer;
    // Leading digits are read and the rest is ignored, so "12abc" gives 12. Without leading digits
    // the result is 0, not an absent value.
    EXPECT_EQ(integer.reverseTransformedValue(QVariant(QStringLiteral("12abc"))), QVariant(qint64(12)));
    EXPECT_EQ(integer.reverseTransformedValue(QVariant(QStringLiteral("x"))), QVariant(qint64(0)));
}

TEST(ValueTransformers, ShortDate)
{
    const VavShortDateTransformer transformer;
    // Text is not taken for a date, even when it looks like one. The result is a valid empty text,
    // whereas the string transformer above returns an invalid value for absent input.
    EXPECT_EQ(transformer.transformedValue(QVariant(QStringLiteral("2024-01-05"))), QVariant(QString()));
    EXPECT_EQ(transformer.transformedValue(QVariant()), QVariant(QString()));

    const QDateTime date(QDate(2024, 1, 5), QTime(12, 0));
    const QString shown = transformer.transformedValue(QVariant(date)).toString();
    // Looks for "24" only, since the short format depends on the locale and may write the year
    // with two or four digits.
    EXPECT_TRUE(shown.contains(QLatin1String("24"))) << shown.toStdString();
    EXPECT_FALSE(shown.contains(QLatin1String("12:"))) << shown.toStdString(); // no time

    // The date is found inside the surrounding words. Text without a date gives an invalid value,
    // as "soon" shows below.
    const QVariant read = transformer.reverseTransformedValue(QVariant(QStringLiteral("due on 2024-01-05")));
    ASSERT_TRUE(read.isValid());
    EXPECT_EQ(read.toDateTime().date(), QDate(2024, 1, 5));
    EXPECT_FALSE(transformer.reverseTransformedValue(QVariant()).isValid());
    EXPECT_FALSE(transformer.reverseTransformedValue(QVariant(QStringLiteral("soon"))).isValid());
}

// A transformer kept across a change of the default locale shows dates as
// the locale in force does, as a new one would.
TEST(ValueTransformers, ShortDateFollowsTheDefaultLocale)
{
    const VavShortDateTransformer kept;
    const QVariant date(QDateTime(QDate(2024, 1, 5), QTime(12, 0)));
    QStringList shown;
    // The first locale comes back at the end, so a transformer that kept its first or its second
    // format would fail in one of the passes.
    for (const char *localeId : {"en_US", "de_DE", "en_US"}) {
        SCOPED_TRACE(localeId);
        testing::ScopedIcuLocale locale(localeId);
        shown.append(kept.transformedValue(date).toString());
        EXPECT_EQ(shown.last(), VavShortDateTransformer().transformedValue(date).toString());
    }
    // Without this check the loop would prove nothing if both locales happened to show the date
    // alike.
    EXPECT_NE(shown.at(0), shown.at(1));
}

} // namespace
} // namespace kelvara
