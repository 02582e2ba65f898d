/*
 * Hands the text found in a PDF to the feature script and turns its answer into values for the
 * caller. An import runs from the PDF bytes through extractFoundDocument() and parseFeatures() to
 * apply(), which unwraps the answer; a single page goes through parseFound() instead and keeps the
 * whole answer. Both ways encode the document with scriptDocument() and give nothing as soon as a
 * step fails. The settings of an import travel in a FeatureParseConfig, which fromLibrary() fills
 * from a library's records and toDictionary() turns into the script's argument.
 */
#include "core/analysis/JavascriptFeaturesAPI.h"

#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/model/Context.h"
#include "core/model/LibrarySingletons.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/model/AppWorkspace.h"
#include "core/pdf/FoundContentCoding.h"
#include "core/pdf/SmartPDFDocument.h"
#include "core/pdf/SmartPDFPage.h"

#include <QLocale>

namespace kelvara {

namespace {

QString systemCurrency()
{
    // The ISO code is asked for rather than the symbol, as the config carries codes; it is empty
    // for a locale that names no currency.
    const QString code = QLocale::system().currencySymbol(QLocale::CurrencyIsoCode);
    return code.isEmpty() ? QStringLiteral("USD") : code;
}

// The found document as the script reads it: the values its JSON text holds
// (FoundContentEncoder), handed over as they are. The engine turns them into
// script objects far faster than it parses the text, whose numbers it reads
// one by one through the locale.
std::optional<QVariantMap> scriptDocument(const SmartFoundDocument &document, const char *caller)
{
    FoundContentEncoder encoder;
    std::optional<QVariantMap> values = encoder.encode(document);
    if (!values) {
        log.warning(QStringLiteral("#js %1: JSON encoding failed. ").arg(QLatin1String(caller))
                    + document.toJSONString(false));
    }
    return values;
}

} // namespace

bool userLocaleGroupsWithBlanks()
{
    const QString separator = QLocale().groupSeparator();
    // isSpace() also accepts the no-break and narrow no-break spaces that many locales group with,
    // which a comparison with a plain blank would miss. The size test comes first because front()
    // must not be called on an empty separator.
    return separator.size() == 1 && separator.front().isSpace();
}

FeatureParseConfig FeatureParseConfig::fromLibrary(Context *context)
{
    FeatureParseConfig config;
    if (!context) {
        config.currency = systemCurrency();
        return config;
    }
    const std::shared_ptr<AppWorkspace> workspace = context->workspace();
    config.currency = workspace ? workspace->defaultCurrency() : systemCurrency();
    // Without a store there is no settings record to read: only the currency is set, while the
    // rates stay empty, dates day first and the pages at three.
    if (!context->persistentStoreCoordinator())
        return config;
    // The settings are read inside the context's own block. The call waits for that block, which
    // is what allows config to be captured by reference and returned afterwards.
    context->performAndWait([&] {
        const SettingsSchema *settings = mxSingletonWithMoc<SettingsSchema>(context);
        if (!settings)
            return;
        for (const Decimal &rate : mxTaxRatesList(*settings))
            config.taxRates.append(rate.toDouble());
        config.preferMDY = settings->sFeatureDateFormatMDY();
        // Clamped as a 64-bit value before the cast, so that a huge setting cannot wrap to a
        // negative int: 5000 becomes 1000, -1 becomes 0.
        config.maxPages = int(qBound<qint64>(qint64(0), mxFeaturePages(*settings), qint64(1000)));
    });
    return config;
}

QVariantMap FeatureParseConfig::toDictionary() const
{
    QVariantList rates;
    for (double rate : taxRates)
        rates.append(rate);
    return {
        {QStringLiteral("taxRates"), rates},
        {QStringLiteral("currency"), currency},
        {QStringLiteral("preferMDY"), preferMDY},
        {QStringLiteral("blankGrouping"), blankGrouping},
        {QStringLiteral("maxPages"), maxPages},
        {QStringLiteral("debug"), mxIsDebug()},
    };
}

JavascriptFeaturesAPI::JavascriptFeaturesAPI(std::chrono::milliseconds limit)
    : JavascriptApi(QStringLiteral("dump02"), QStringLiteral("js-features"), limit)
{
}

std::optional<QVariantMap> JavascriptFeaturesAPI::parseFeatures(const SmartFoundDocument &info,
                                                                const FeatureParseConfig &config)
{
    const std::optional<QVariantMap> document = scriptDocument(info, "parseFeatures");
    if (!document)
        return std::nullopt;
    const QVariantMap dictionary = config.toDictionary();
    const bool debug = mxIsDebug();
    // The log texts are built before log.debug() runs, so this test is what spares a long document
    // a second encoding when debugging is off.
    if (debug) {
        log.debug(QStringLiteral("#js parseFeatures Config: ") + MxJSONEncoder().encodeToString(dictionary));
        log.debug(QStringLiteral("#js parseFeatures JSON SmartFoundDocument: ") + info.toJSONString(false));
    }
    std::optional<QVariantMap> answer = call(methodName, {*document, dictionary});
    if (debug && answer)
        log.debug(QStringLiteral("#js parseFeatures JSON result: ") + MxJSONEncoder().encodeToString(*answer));
    return answer;
}

std::optional<QVariantMap> JavascriptFeaturesAPI::parseFeaturesForImport(const QByteArray &data,
                                                                         const FeatureParseConfig &config,
                                                                         const QHash<int, SmartFoundPage> &textLayers)
{
    if (data.isEmpty()) {
        log.warning(QStringLiteral("#js parseFeaturesForImport: Input data is empty"));
        return std::nullopt;
    }
    const std::shared_ptr<SmartPDFDocument> pdf = SmartPDFDocument::fromData(data);
    if (!pdf) {
        log.warning(QStringLiteral("#js parseFeaturesForImport: Failed to extract SmartFoundDocument from PDF data"));
        return std::nullopt;
    }
    // The bytes are passed on only together with text layers, when they are the recognised PDF
    // that those layers were drawn into.
    const SmartFoundDocument document = pdf->extractFoundDocument(
        config.maxPages, textLayers, textLayers.isEmpty() ? std::nullopt : std::optional(data));
    const QString text = document.text.value_or(QString());
    // Blank text ends the import before the script is called, so a scan without any text costs no
    // call. The trimming serves this test only; the result gets the untrimmed text.
    if (text.trimmed().isEmpty()) {
        log.debug(QStringLiteral("#js parseFeaturesForImport: PDF text is empty after trimming"));
        return std::nullopt;
    }
    return apply(document.text, parseFeatures(document, config));
}

std::optional<QVariantMap> JavascriptFeaturesAPI::apply(const std::optional<QString> &text,
                                                        const std::optional<QVariantMap> &answer)
{
    if (answer) {
        const QVariant success = answer->value(QStringLiteral("success"));
        const QVariant info = answer->value(QStringLiteral("info"));
        // The types are checked as well as the values: toBool() would also take the number 1 for
        // success, and toMap() would turn an "info" of an unrelated type into an empty map that
        // looks like a result.
        if (success.typeId() == QMetaType::Bool && success.toBool() && info.typeId() == QMetaType::QVariantMap) {
            QVariantMap result = info.toMap();
            // insert() replaces a "text" that the script may have put into its info, so the caller
            // gets the extracted one.
            result.insert(QStringLiteral("text"), text.value_or(QString()));
            return result;
        }
    }
    log.warning(QStringLiteral("#js parseFeatures: no result, or success is false"));
    return std::nullopt;
}

std::optional<QVariantMap> JavascriptFeaturesAPI::parseFound(const SmartFoundDocument &info, bool preferMDY)
{
    const std::optional<QVariantMap> document = scriptDocument(info, "parseFound");
    if (!document)
        return std::nullopt;
    // The grouping is asked for at each call, since this path has no FeatureParseConfig to carry
    // it.
    return call(methodName2, {*document, QVariantMap{{QStringLiteral("preferMDY"), preferMDY},
                                                 {QStringLiteral("blankGrouping"), userLocaleGroupsWithBlanks()},
                                                 {QStringLiteral("debug"), mxIsDebug()}}});
}

std::optional<QVariantMap> JavascriptFeaturesAPI::parseFeaturesFromPdfPage(const std::shared_ptr<SmartPDFPage> &page,
                                                                           bool preferMDY)
{
    if (!page)
        return std::nullopt;
    SmartFoundDocument document;
    // The page is wrapped as the only page of a document, because parseFound() takes documents.
    document.pages = QList<SmartFoundPage>{page->extractFoundWords()};
    std::optional<QVariantMap> answer = parseFound(document, preferMDY);
    if (!answer)
        return std::nullopt;
    // Unlike apply(), this asks for no "info" and gives back the whole answer, "success" included;
    // an answer without success is dropped with no warning here.
    const QVariant success = answer->value(QStringLiteral("success"));
    if (success.typeId() != QMetaType::Bool || !success.toBool())
        return std::nullopt;
    return answer;
}

} // namespace kelvara
