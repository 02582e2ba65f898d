/*
 * Turns stored values into shown ones and back by combining toString, toInt and toBool with a few
 * small helpers; the integer, DPI and quality classes differ only in how the reverse direction
 * limits the number. The date class is the one with state: it keeps an ICU formatter, rebuilt when
 * the default locale changes and given the current time zone on each call. Reading a date back
 * does not use that formatter but searches the entered text for a date.
 */
#include "core/foundation/types/ValueTransformers.h"

#include "core/foundation/time/DateParsing.h"
#include "core/foundation/time/IcuDates.h"
#include "core/foundation/types/LenientConversions.h"

#include <QDateTime>

#include <unicode/datefmt.h>
#include <unicode/locid.h>

#include <algorithm>
#include <string>

namespace kelvara {

namespace {

// Maps nullopt to an invalid QVariant, so absent stays distinct from a present but empty text.
QVariant textOrAbsent(const QVariant &value)
{
    const std::optional<QString> text = toString(value);
    return text ? QVariant(*text) : QVariant();
}

QVariant inverseFlag(const QVariant &value) { return QVariant(toBool(value) ? 0 : 1); }

QVariant clampedInteger(const QVariant &value, qint64 low, qint64 high)
{
    // std::clamp needs low <= high and one common type, hence the qint64 limits beside toInt. With
    // 36 and 2000, an entry of 20 gives 36, 300 stays and 2400 gives 2000.
    return QVariant(std::clamp(toInt(value), low, high));
}

} // namespace

QVariant ValueTransformer::reverseTransformedValue(const QVariant &value) const
{
    Q_UNUSED(value)
    return {};
}

QVariant VavStringTransformer::transformedValue(const QVariant &value) const { return textOrAbsent(value); }

QVariant VavUppercaseTransformer::transformedValue(const QVariant &value) const
{
    const QVariant text = VavStringTransformer::transformedValue(value);
    // Absent is passed on as it is; converting it with toString() would turn it into an empty
    // text.
    return text.isValid() ? QVariant(text.toString().toUpper()) : text;
}

QVariant VavIntegerNumberTransformer::transformedValue(const QVariant &value) const { return textOrAbsent(value); }

QVariant VavIntegerNumberTransformer::reverseTransformedValue(const QVariant &value) const
{
    return QVariant(toInt(value));
}

QVariant VavBoolTransformer::transformedValue(const QVariant &value) const { return QVariant(toBool(value)); }

QVariant VavBoolTransformer::reverseTransformedValue(const QVariant &value) const { return QVariant(toBool(value)); }

QVariant VavBoolInversTransformer::transformedValue(const QVariant &value) const { return inverseFlag(value); }

QVariant VavBoolInversTransformer::reverseTransformedValue(const QVariant &value) const
{
    return inverseFlag(value);
}

// Defined here rather than in the header, which keeps the ICU types out of the class declaration.
struct VavShortDateTransformer::Formatter
{
    std::string locale; // the default locale it was made for
    std::unique_ptr<icu::DateFormat> format;
};

namespace {

icu::DateFormat::EStyle icuDateStyle(VavShortDateTransformer::DateStyle style)
{
    switch (style) {
    case VavShortDateTransformer::DateStyle::None:
        return icu::DateFormat::kNone;
    case VavShortDateTransformer::DateStyle::Short:
        return icu::DateFormat::kShort;
    case VavShortDateTransformer::DateStyle::Medium:
        return icu::DateFormat::kMedium;
    case VavShortDateTransformer::DateStyle::Long:
        return icu::DateFormat::kLong;
    case VavShortDateTransformer::DateStyle::Full:
        return icu::DateFormat::kFull;
    }
    // Reached only by a value outside the enumeration. The switch has no default, so a compiler
    // can warn when a new style is not handled.
    return icu::DateFormat::kNone;
}

} // namespace

// The constructors and the destructor stand after Formatter because unique_ptr needs the complete
// type to delete it.
VavShortDateTransformer::VavShortDateTransformer() = default;
VavShortDateTransformer::VavShortDateTransformer(DateStyle dateStyle, DateStyle timeStyle)
    : m_dateStyle(dateStyle), m_timeStyle(timeStyle)
{
}
VavShortDateTransformer::~VavShortDateTransformer() = default;

QVariant VavShortDateTransformer::transformedValue(const QVariant &value) const
{
    // The kind is tested first because toDateTime() would also convert a text that looks like a
    // date, and such a text must show as empty here.
    if (variantKind(value) != VariantKind::Date)
        return QString();
    const QDateTime date = value.toDateTime();
    if (!date.isValid())
        return QString();
    const char *locale = icu::Locale::getDefault().getName();
    if (!m_formatter || m_formatter->locale != locale) {
        m_formatter = std::make_unique<Formatter>();
        m_formatter->locale = locale;
        m_formatter->format.reset(
            icu::DateFormat::createDateTimeInstance(icuDateStyle(m_dateStyle), icuDateStyle(m_timeStyle)));
    }
    // ICU may deliver no formatter. The null is kept together with its locale, so later calls also
    // give the empty text, without a new attempt, until the default locale changes.
    if (!m_formatter->format)
        return QString();
    // The zone at each call: the process's default zone may change.
    m_formatter->format->adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString text;
    m_formatter->format->format(icudates::toUDate(date), text);
    return icudates::fromUnicode(text);
}

QVariant VavShortDateTransformer::reverseTransformedValue(const QVariant &value) const
{
    const std::optional<QString> text = toString(value);
    if (!text)
        return {};
    const std::optional<QDateTime> date = mvDateFromHumanString(*text);
    return date ? QVariant(*date) : QVariant();
}

QVariant VavDPITransformer::transformedValue(const QVariant &value) const { return textOrAbsent(value); }

QVariant VavDPITransformer::reverseTransformedValue(const QVariant &value) const
{
    return clampedInteger(value, 36, 2000);
}

QVariant VavQualityTransformer::transformedValue(const QVariant &value) const { return textOrAbsent(value); }

QVariant VavQualityTransformer::reverseTransformedValue(const QVariant &value) const
{
    return clampedInteger(value, 0, 100);
}

} // namespace kelvara
