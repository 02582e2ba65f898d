#pragma once

#include "core/analysis/JavascriptApi.h"
#include "core/pdf/FoundContent.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QString>
#include <QVariantMap>

#include <memory>
#include <optional>

namespace kelvara {

class Context;
class SmartPDFPage;

// Whether the user's locale (QLocale's default) groups thousands with a
// blank ("1 234,56"): then a blank between digits is a thousands separator
// wherever its groups fit, not the gap between a quantity and a price.
bool userLocaleGroupsWithBlanks();

// What the feature script is told besides the text: the library's tax
// rates (percent), its default currency, whether dates are month first,
// whether the user's locale groups thousands with blanks, and how many
// pages to read.
struct FeatureParseConfig
{
    QList<double> taxRates;
    QString currency = QStringLiteral("USD");
    bool preferMDY = false;
    bool blankGrouping = userLocaleGroupsWithBlanks();
    int maxPages = 3;

    // From the library of `context` (its settings record and its default
    // currency); the defaults for what is missing. Without a context: no
    // rates and the system locale's currency.
    static FeatureParseConfig fromLibrary(Context *context);
    // The configuration argument of the script call.
    QVariantMap toDictionary() const;
};

// The feature script ("dump02", "js-features"): the values a document's
// text holds, and the kinds and places of the values on one page.
//
// Runs where its caller runs (any thread but the GUI thread for imports);
// the PDF reading needs no main thread. One object per piece of work at a
// time (the script keeps nothing between calls, so a JavascriptApiPool may
// hand the object on).
class JavascriptFeaturesAPI : public JavascriptApi
{
public:
    explicit JavascriptFeaturesAPI(std::chrono::milliseconds limit = kBlockingLimit);

    QString methodName = QStringLiteral("hostParseFeatures");
    QString methodName2 = QStringLiteral("hostParseFound");

    // The whole answer of the feature function; nothing on failure.
    std::optional<QVariantMap> parseFeatures(const SmartFoundDocument &info, const FeatureParseConfig &config);
    // The answer's "info" for a PDF, its "text" the document's text; nothing
    // for empty bytes, an unreadable PDF, a PDF without text or no answer.
    // `textLayers`: the found pages drawn as the only text of pages of a
    // recognised PDF, by page index; with them the bytes are that PDF as the
    // recognition wrote it (SmartPDFDocument::extractFoundDocument()).
    std::optional<QVariantMap> parseFeaturesForImport(const QByteArray &data, const FeatureParseConfig &config,
                                                      const QHash<int, SmartFoundPage> &textLayers = {});
    // The answer's "info" with "text" set; nothing (and the warning) when
    // the answer is missing or not a success.
    static std::optional<QVariantMap> apply(const std::optional<QString> &text, const std::optional<QVariantMap> &answer);
    // The whole answer of the found function for one document, its amounts
    // read with the grouping of the user's locale.
    std::optional<QVariantMap> parseFound(const SmartFoundDocument &info, bool preferMDY);
    // The found values of one page, when the answer is a success.
    std::optional<QVariantMap> parseFeaturesFromPdfPage(const std::shared_ptr<SmartPDFPage> &page, bool preferMDY);
};

} // namespace kelvara
