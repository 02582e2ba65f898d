#pragma once

#include "core/foundation/types/ValueTransformerServices.h"
#include "core/foundation/types/ValueTransformers.h"

#include <QDateTime>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

// The date transformers that interface files bind through by name
// (ValueTransformerRegistry). Dates are shown in the styles of the user's
// locale (ICU's default locale and time zone); typed dates are read by
// dateFromTypedText(). "Today" is the clock of the services (the shared ones
// unless the constructor is given some).

// One way: the date in the medium style, or the locale's word for a day
// near today ("Yesterday", "Today", "Tomorrow", and where the locale has
// them the days before and after those); "" for a value that is no date.
// Thread-safe.
class MVRelativeDateTransformer : public ValueTransformer
{
public:
    explicit MVRelativeDateTransformer(std::shared_ptr<const ValueTransformerServices> services = nullptr);
    ~MVRelativeDateTransformer() override;
    Q_DISABLE_COPY_MOVE(MVRelativeDateTransformer)

    QVariant transformedValue(const QVariant &value) const override;

private:
    struct Formatters;
    std::shared_ptr<const ValueTransformerServices> m_services; // null: the shared ones
    mutable std::mutex m_mutex;                                  // guards m_formatters
    mutable std::unique_ptr<Formatters> m_formatters;            // made on first use
};

// One way: a date as short date-and-time text of the locale at first use;
// absent for absent and for every value that is no date. List cells and
// other bindings show times with it. Thread-safe.
class MxDateTimeTransformer : public ValueTransformer
{
public:
    MxDateTimeTransformer();
    ~MxDateTimeTransformer() override;
    Q_DISABLE_COPY_MOVE(MxDateTimeTransformer)

    static constexpr const char *kName = "MxDateTimeTransformer";

    QVariant transformedValue(const QVariant &value) const override;

private:
    struct Formatter;
    mutable std::mutex m_mutex;                     // guards m_formatter
    mutable std::unique_ptr<Formatter> m_formatter; // made on first use
};

// Shows a date in the short style (as VavShortDateTransformer); reads a typed
// date with dateFromTypedText(), at 00:00 local time. Use an instance on one
// thread only (its formatter is made on first use).
class MVShortDateTransformer : public VavShortDateTransformer
{
public:
    explicit MVShortDateTransformer(std::shared_ptr<const ValueTransformerServices> services = nullptr);

    QVariant reverseTransformedValue(const QVariant &value) const override;

    // The day typed in `text`, at 00:00 local time; nothing when none is
    // found. "Now" and the date order are the services' (currentDate(),
    // isMonthFirst()). In this order:
    //  1. the whole text in the short date form of the user's locale, the
    //     form the field shows ("5/4/24" is 4 May under en_US's "M/d/yy" and
    //     5 April under en_GB's "dd/MM/y"; a day or month of one or two
    //     digits, a two-digit year placed as in 2.); else a date written
    //     out in full anywhere in the text (DateDetector);
    //  2. the numbers at its start, "d.M.y", or "M.d.y" when month first,
    //     with any of , - \ ' ` . / between them: a year of 1 to 100 is taken
    //     in the window from 79 years before to 20 years after this year
    //     ("3.4.30" in 2025 is 2030, "3.4.50" 1950); a single number is that
    //     day of the current month; without a year the current one, or the
    //     one before when the day would lie more than 7 days ahead ("24.12."
    //     typed on 2 January). A day or month that does not exist ("31.02.",
    //     month 13) gives no date, never one rolled into the next month;
    //  3. the date finder of the services.
    static std::optional<QDateTime> dateFromTypedText(const QString &text, const ValueTransformerServices &services);

protected:
    MVShortDateTransformer(DateStyle dateStyle, DateStyle timeStyle,
                           std::shared_ptr<const ValueTransformerServices> services);

private:
    std::shared_ptr<const ValueTransformerServices> m_services; // null: the shared ones
};

// The same with the date in the full style and the time in the long style.
class MVLongDateTransformer : public MVShortDateTransformer
{
public:
    explicit MVLongDateTransformer(std::shared_ptr<const ValueTransformerServices> services = nullptr);
};

} // namespace kelvara
