#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace kelvara {

struct ProjectionPaymentCode;

// The values a document's analysis found: what the feature script or an
// e-invoice reading answered, on its way to the appliers. A plain value.
struct MxFoundFeatures
{
    struct TaxPair
    {
        double rate = 0; // percent, > 0
        double amount = 0;
        friend bool operator==(const TaxPair &, const TaxPair &) = default;
    };

    std::optional<QString> text;
    bool ocr = false;
    std::optional<QString> title;
    std::optional<qint64> day; // yyyymmdd
    std::optional<double> gross;
    std::optional<double> tax;
    std::optional<double> taxRate;
    QList<TaxPair> taxes;
    std::optional<QString> iban;
    std::optional<QString> currency;
    bool reverseCharge = false;

    // The values of a script answer's "info"; a key of the wrong type counts
    // as missing. A tax of 0 takes no rate with it; a tax pair needs a rate
    // above 0 and an amount other than 0.
    static MxFoundFeatures fromInfo(const QVariantMap &info);

    // This value completed from `other`: this one's values win; the flags
    // are true when either is; the tax group (tax, rate, pairs) is taken
    // whole from the value that has a tax or pairs, this one first.
    MxFoundFeatures merged(const MxFoundFeatures &other) const;

    // The payment code's IBAN, and its amount and currency where present,
    // over these features; everything else stays.
    MxFoundFeatures merging(const std::optional<ProjectionPaymentCode> &paymentCode) const;

    friend bool operator==(const MxFoundFeatures &, const MxFoundFeatures &) = default;
};

} // namespace kelvara
