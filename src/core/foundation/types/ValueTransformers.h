#pragma once

#include <QVariant>

#include <memory>

namespace kelvara {

// Value transformers: the conversions between a stored value and what a
// control shows or the user enters, which the screens' delegates and
// editors apply to dynamic values (see LenientConversions.h for the
// conversions they build on). An absent value is an invalid QVariant.
//
// Forward (transformedValue) turns a stored value into the shown value;
// reverse (reverseTransformedValue) turns an entered value back, and is only
// offered when allowsReverseTransformation() says so (otherwise it gives
// absent). Transformers never fail: an unreadable entry becomes 0, false,
// the lower limit or no date.
//
// Stateless apart from VavShortDateTransformer's formatter; instances may be
// shared between the controls of one thread.
class ValueTransformer
{
public:
    virtual ~ValueTransformer() = default;

    virtual QVariant transformedValue(const QVariant &value) const = 0;
    virtual bool allowsReverseTransformation() const { return false; }
    virtual QVariant reverseTransformedValue(const QVariant &value) const;
};

// The value's text (toString); absent stays absent.
class VavStringTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
};

// The text of VavStringTransformer in upper case.
class VavUppercaseTransformer : public VavStringTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
};

// Shows toString; reads an integer (qint64) by toInt, 0 when nothing results.
class VavIntegerNumberTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// A bool of toBool both ways; false for absent.
class VavBoolTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// The inverse flag as an integer both ways: 1 when toBool is false, else 0;
// so absent gives 1 (true).
class VavBoolInversTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// Shows a date in the short date style of the default locale, without time
// (ICU); a value that is no date, or that the formatter cannot write, shows
// as the empty text. Reads the first date found in the entered text
// (mvDateFromHumanString); absent for absent or when none is found.
//
// The formatter is made on first use and kept: use an instance on one
// thread only.
class VavShortDateTransformer : public ValueTransformer
{
public:
    VavShortDateTransformer();
    ~VavShortDateTransformer() override;
    Q_DISABLE_COPY_MOVE(VavShortDateTransformer)

    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;

    // The locale's styles of dates and times, as ICU names them.
    enum class DateStyle { None, Short, Medium, Long, Full };

protected:
    // A subclass that shows dates in other styles (time None: no time).
    VavShortDateTransformer(DateStyle dateStyle, DateStyle timeStyle);

private:
    struct Formatter;
    DateStyle m_dateStyle = DateStyle::Short;
    DateStyle m_timeStyle = DateStyle::None;
    mutable std::unique_ptr<Formatter> m_formatter; // made on first use
};

// A resolution in dots per inch: shows toString; reads toInt limited to
// 36 ... 2000 ("abc" reads as 0, so 36).
class VavDPITransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

// A quality in percent: shows toString; reads toInt limited to 0 ... 100.
class VavQualityTransformer : public ValueTransformer
{
public:
    QVariant transformedValue(const QVariant &value) const override;
    bool allowsReverseTransformation() const override { return true; }
    QVariant reverseTransformedValue(const QVariant &value) const override;
};

} // namespace kelvara
