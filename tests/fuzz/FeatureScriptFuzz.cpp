// Fuzz target: the feature script over text it has never seen (a
// document's text, or its found content as JSON). Whatever it answers must
// map onto found features with finite numbers, and the found values of a
// page must carry boxes.
#include "core/analysis/JavascriptFeaturesAPI.h"
#include "core/analysis/MxFoundFeatures.h"

#include <QCoreApplication>

#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace {

kelvara::JavascriptFeaturesAPI &api()
{
    // The script's context runs an event loop on its thread, which needs
    // the application object.
    static int argc = 1;
    static char name[] = "kelvara_fuzz_feature_script";
    static char *argv[] = {name, nullptr};
    static QCoreApplication application(argc, argv);
    static kelvara::JavascriptFeaturesAPI features;
    return features;
}

void check(const std::optional<double> &number)
{
    if (number && !std::isfinite(*number))
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    kelvara::SmartFoundDocument document;
    if (std::optional<kelvara::SmartFoundDocument> read = kelvara::SmartFoundDocument::from(bytes))
        document = *read;
    else
        document.text = QString::fromUtf8(bytes);

    kelvara::FeatureParseConfig config;
    config.taxRates = {7, 19};
    const std::optional<QVariantMap> info = kelvara::JavascriptFeaturesAPI::apply(
        document.text, api().parseFeatures(document, config));
    if (info) {
        const kelvara::MxFoundFeatures found = kelvara::MxFoundFeatures::fromInfo(*info);
        check(found.gross);
        check(found.tax);
        for (const kelvara::MxFoundFeatures::TaxPair &pair : found.taxes) {
            if (!(pair.rate > 0) || !std::isfinite(pair.amount))
                std::abort();
        }
    }
    if (const std::optional<QVariantMap> answer = api().parseFound(document, false)) {
        const QVariantList items = answer->value(QStringLiteral("info")).toMap().value(QStringLiteral("found")).toList();
        for (const QVariant &item : items) {
            if (!item.toMap().contains(QStringLiteral("box")))
                std::abort();
        }
    }
    return 0;
}
