/*
 * Reads an import's content and writes what it finds onto the document. The content steps look for
 * an e-invoice first; extractFeaturesAndText() then runs the feature script, recognises a PDF with
 * too little text and runs the script again, and looks for a payment code. The results wait in the
 * operation's context until applyFoundValues() writes them, with values from an e-invoice taking
 * precedence over guessed ones. Stored documents take a shorter path through reprocessFrom(),
 * without an operation. The scripts come from two pools shared by the imports, and a script is
 * held only while it is in use.
 */
#include "core/importer/LibraryImportRecognition.h"

#include "core/analysis/FoundValueAppliers.h"
#include "core/analysis/ImportOCR.h"
#include "core/analysis/JavascriptApiPool.h"
#include "core/analysis/JavascriptEInvoiceAPI.h"
#include "core/analysis/JavascriptFeaturesAPI.h"
#include "core/analysis/MxFoundFeatures.h"
#include "core/analysis/PaymentCodeScanner.h"
#include "core/analysis/VisionOCRDefaultsDelegate.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/text/TextHelpers.h"
#include "core/foundation/types/MxUTI.h"
#include "core/importer/ImportContactLookup.h"
#include "core/importer/ImportContentTypes.h"
#include "core/importer/ImportError.h"
#include "core/importer/MVImportOperation.h"
#include "core/model/Classifier.h"
#include "core/pdf/SmartPageInfo.h"
#include "core/model/ContactAssignment.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/MVExchangeRate.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"
#include "core/model/SmartTags.h"
#include "core/model/TagSchema.h"
#include "core/payments/MxIBAN.h"
#include "core/storage/AssetLoading.h"
#include "core/storage/DocumentAssetFiles.h"

namespace kelvara {

namespace {

// The number of imports that run side by side.
constexpr std::size_t kKeptScripts = 4;

// Asked between the slow stages, so that a cancelled import stops at the next one. A closing or
// vanished library is reported as a cancellation too.
Result<void> extractionCheck(const MVImportOperation &operation)
{
    if (operation.isCancelledOrClosing() || !operation.library())
        return importFailure(ImportError::Kind::operationCancelled);
    return {};
}

// Empty when there are no features yet or when their "text" is not a string, so callers can treat
// both like a document without text.
QString featureText(const MVImportOperation &operation)
{
    if (!operation.context.features)
        return {};
    const QVariant text = operation.context.features->value(QStringLiteral("text"));
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

} // namespace

LibraryImportRecognition::LibraryImportRecognition(Options options) : m_options(std::move(options))
{
    if (!m_options.ocrSettings)
        m_options.ocrSettings = std::make_shared<VisionOCRDefaultsDelegate>();
    const std::chrono::milliseconds limit = m_options.scriptLimit;
    // The time limit is captured by value and given to each script the pool makes; both script
    // functions are named before the script is first used.
    m_featureScripts = std::make_unique<JavascriptApiPool<JavascriptFeaturesAPI>>(kKeptScripts, [limit] {
        auto script = std::make_unique<JavascriptFeaturesAPI>(limit);
        script->methodName = QStringLiteral("swiftParseFeatures");
        script->methodName2 = QStringLiteral("swiftParseFound");
        return script;
    });
    // The reset function clears the last invoice from a script, so that the next import to borrow
    // it does not see the values of the one before.
    m_einvoiceScripts = std::make_unique<JavascriptApiPool<JavascriptEInvoiceAPI>>(
        kKeptScripts, [limit] { return std::make_unique<JavascriptEInvoiceAPI>(limit); },
        [](JavascriptEInvoiceAPI &script) { script.forgetLastInfo(); });
}

LibraryImportRecognition::~LibraryImportRecognition() = default;

// Counts as letters only a to z and A to Z: "Nr. 12 Öl" gives "Nrl".
QString LibraryImportRecognition::letters(const QString &text)
{
    QString kept;
    for (QChar c : text) {
        if ((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'))
            kept.append(c);
    }
    return kept;
}

Result<void> LibraryImportRecognition::processPDFContent(MVImportOperation &operation)
{
    if (!operation.originalData || !operation.doc)
        return {};
    // Kept until the end of the method, because lastInfo() belongs to the script that has just
    // read the invoice.
    const auto einvoice = m_einvoiceScripts->acquire();
    // A PDF without an invoice is no failure: nothing is changed and the import goes on.
    if (einvoice->parseEInvoiceBin(*operation.originalData, *operation.doc,
                                   !operation.context.needsValuesFromFeatures))
        handleEInvoiceFound(operation, einvoice->lastInfo());
    return {};
}

Result<void> LibraryImportRecognition::processXMLContent(MVImportOperation &operation)
{
    std::optional<QByteArray> pdf;
    const auto einvoice = m_einvoiceScripts->acquire();
    if (operation.originalData && operation.doc)
        pdf = einvoice->pdfFromXmlBin(*operation.originalData, *operation.doc, !operation.context.needsValuesFromFeatures);
    // Asked before the general case, because a timeout also leaves `pdf` empty and would otherwise
    // be reported as a wrong content type.
    if (!pdf && einvoice->lastCallTimedOut()) {
        log.warning(QStringLiteral("#import Reading the XML e-invoice timed out: ") + operation.logName());
        return importFailure(ImportError::Kind::readingTimedOut);
    }
    if (!pdf) {
        // Storing the XML under the PDF's name would give a document nobody
        // can open.
        log.warning(QStringLiteral("#import The XML file is no e-invoice that can be shown: ")
                    + operation.logName());
        return importFailure(ImportError::Kind::unexpectedContentType);
    }
    // From here on the later steps work on the rendered PDF, while `originalData` still holds the
    // XML.
    operation.data = std::move(pdf);
    handleEInvoiceFound(operation, einvoice->lastInfo());
    return {};
}

// Called after either kind of e-invoice was read. The tag is set in any case, the title only for
// an import that takes new values, and the contact only while the classification setting is on.
void LibraryImportRecognition::handleEInvoiceFound(MVImportOperation &operation, const QVariantMap &info)
{
    DocumentSchema *doc = operation.doc;
    if (!doc)
        return;
    // Set only when the document takes its values from this import. applyFoundValues() then leaves
    // out the features guessed from the text, which would otherwise be written over the invoice's
    // own values.
    operation.context.eInvoice = operation.context.needsValuesFromFeatures;
    Context *context = doc->managedObjectContext();
    if (!context)
        return;
    if (TagSchema *tag = mxSmartTag(context, ProjectionSmartTag::eInvoice)) {
        if (const std::optional<QString> uid = tag->uid(); uid && !uid->isEmpty())
            mxSetTag(*doc, *uid, true);
    }
    // An import into an existing document keeps its values (the IBAN and
    // the title included).
    const bool newValues = operation.context.needsValuesFromFeatures;
    // The invoice's number is its title: a value the invoice declares, which
    // the switch for identifiers guessed from a text does not hold back.
    const QVariant number = info.value(QStringLiteral("title"));
    // A blank title is ignored and a usable one is trimmed, so " RE-17 " becomes "RE-17".
    if (newValues && number.typeId() == QMetaType::QString && !number.toString().trimmed().isEmpty())
        doc->setTitle(number.toString().trimmed());
    // The setting counts as on when nothing is stored for it. Switched off, it stops only the
    // contact steps below; tag and title are already set.
    if (!mxSettingsFlag(context, &SettingsSchema::sFeatureClassification, QStringLiteral("sFeatureClassification"), true))
        return;
    // For an existing document the contact is the one suggested from the document itself, and the
    // invoice's parties are not consulted.
    if (!newValues) {
        if (const std::optional<QString> uid = mxSuggestedContactUID(*doc))
            mxSetContact(*doc, uid, std::nullopt, true);
        return;
    }
    // The invoice names both parties: the contact is its seller, found by
    // IBAN, VAT id or name, or made.
    const QVariant ibanValue = info.value(QStringLiteral("iban"));
    // A missing or non-text value means no IBAN, and the search then relies on the seller's other
    // data.
    const std::optional<QString> iban
        = ibanValue.typeId() != QMetaType::QString ? std::nullopt : normalizedIBAN(ibanValue.toString());
    std::optional<QString> uid = mxContactUIDOfInvoiceParty(*doc, info.value(QStringLiteral("seller")).toMap(), iban);
    // Only when the seller leads to no contact is the whole invoice info searched like ordinary
    // features.
    if (!uid)
        uid = mxContactUIDFromFeatures(*doc, info, std::nullopt);
    if (uid)
        mxSetContact(*doc, uid, std::nullopt, true);
}

// The order matters: the first script run shows whether the PDF has enough text, the recognition
// may replace the data, and the payment code is looked for last, in the data that will be kept.
Result<void> LibraryImportRecognition::extractFeaturesAndText(MVImportOperation &operation)
{
    const QString file = operation.url ? operation.url->fileName() : QString();
    log.info(QStringLiteral("#import Process ") + (file.isEmpty() ? QStringLiteral("unknown") : file)
             + QStringLiteral(" with uti=")
             + operation.importUTI.value_or(operation.uti.value_or(QStringLiteral("unknown"))));
    if (Result<void> r = extractionCheck(operation); !r)
        return r;
    parseFeaturesIfNeeded(operation);
    if (Result<void> r = extractionCheck(operation); !r)
        return r;
    if (operation.utiConforms({MxUTI::pdf})) {
        if (Result<void> r = handlePDFOCRIfNeeded(operation); !r)
            return r;
    }
    if (Result<void> r = extractionCheck(operation); !r)
        return r;
    scanPaymentCodeIfNeeded(operation);
    return {};
}

// Does nothing while features are present. handlePDFOCRIfNeeded() relies on this: it clears them
// to force a second run, and leaves them in place when the recognition failed.
void LibraryImportRecognition::parseFeaturesIfNeeded(MVImportOperation &operation) const
{
    if (operation.context.features || !operation.data)
        return;
    Context *context = operation.library() ? static_cast<Context *>(operation.privateMOC.get()) : nullptr;
    const std::optional<ImportOCR::RecognizedPDF> &recognized = operation.context.recognized;
    // The text layers fit only the exact PDF they were made with. If the data has changed since,
    // they are left out and the script works from the PDF alone.
    const QHash<int, SmartFoundPage> textLayers
        = recognized && recognized->pdf == *operation.data ? recognized->textLayers : QHash<int, SmartFoundPage>();
    operation.context.features = m_featureScripts->acquire()->parseFeaturesForImport(
        *operation.data, FeatureParseConfig::fromLibrary(context), textLayers);
}

// Recognises a PDF whose text has too few letters. A failed recognition does not fail the import,
// but missing data, a missing type or a cancellation does.
Result<void> LibraryImportRecognition::handlePDFOCRIfNeeded(MVImportOperation &operation)
{
    const QString found = letters(featureText(operation));
    log.debug(QStringLiteral("Result: ") + found);
    // Digits and punctuation do not count: a page whose only text is "12.50" has no letters and is
    // recognised.
    if (found.size() > kTextLayerLetters)
        return {};
    if (!operation.data)
        return importFailure(ImportError::Kind::dataMissing);
    if (!operation.uti)
        return importFailure(ImportError::Kind::utiMissing);
    if (std::optional<ImportOCR::RecognizedPDF> recognized = recognizePDF(*operation.data, *operation.uti)) {
        // Copied before the result is moved away in the next line. Data and recognised PDF are
        // then equal, which is what parseFeaturesIfNeeded() needs to use the text layers.
        operation.data = recognized->pdf;
        operation.context.recognized = std::move(recognized);
        // What the few letters before the recognition gave is read again
        // with the recognised text.
        operation.context.features.reset();
        if (operation.doc)
            operation.doc->setOcr(true);
    } else {
        log.warning(QStringLiteral("#import OCR failed, keeping original image data"));
        if (operation.doc)
            operation.doc->setOcr(false);
    }
    // Recognition can take long, so a cancelled import stops here before the script runs a second
    // time.
    if (operation.isCancelledOrClosing())
        return importFailure(ImportError::Kind::operationCancelled);
    parseFeaturesIfNeeded(operation);
    return {};
}

// A code found earlier is kept, and an import that keeps its document's values is not scanned at
// all, as the code would not be used.
void LibraryImportRecognition::scanPaymentCodeIfNeeded(MVImportOperation &operation) const
{
    if (operation.context.paymentCode)
        return;
    if (!operation.context.needsValuesFromFeatures || !operation.data)
        return;
    operation.context.paymentCode = PaymentCodeScanner::scan(*operation.data);
}

std::optional<QByteArray> LibraryImportRecognition::removeCameraBorder(const QByteArray &pdf)
{
    return removeContinuityCameraBorder(pdf);
}

// The same recognition as recognizePDF(), without the text layers.
std::optional<QByteArray> LibraryImportRecognition::recognizePDFText(const QByteArray &data, const QString &uti)
{
    std::optional<ImportOCR::RecognizedPDF> recognized = recognizePDF(data, uti);
    if (!recognized)
        return std::nullopt;
    return std::move(recognized->pdf);
}

ImportOCR::Options LibraryImportRecognition::ocrOptions() const
{
    ImportOCR::Options options;
    options.delegate = m_options.ocrSettings;
    // An unset producer leaves the default of the OCR options in place.
    if (!m_options.producer.isEmpty())
        options.producer = m_options.producer;
    return options;
}

std::optional<ImportOCR::RecognizedPDF> LibraryImportRecognition::recognizePDF(const QByteArray &data,
                                                                               const QString & /*uti*/)
{
    return ImportOCR::recognizePDF(data, ocrOptions());
}

// Writes the results of extractFeaturesAndText() in stages: the text for every document that has
// enough of it, then values only where the import takes new ones and no e-invoice has supplied
// them.
void LibraryImportRecognition::applyFoundValues(MVImportOperation &operation)
{
    DocumentSchema *doc = operation.doc;
    if (!doc)
        return;
    const QString text = featureText(operation);
    // The text needs at least nine characters after trimming: "Rechnung" has eight and is too
    // short. Then only the payment code can give values, and the document's text is left alone.
    if (!operation.context.features || operation.context.features->isEmpty() || text.trimmed().size() <= 8) {
        applyPaymentCodeValues(operation);
        return;
    }
    // Set before the signature, which is computed from the document. Both are also written for an
    // existing document, whose other values stay.
    doc->setContent(text);
    doc->setMetaData(MVClassifier::signature(*doc));
    // The invoice has already given title and contact, so only the exchange rate is left to do.
    if (operation.context.eInvoice) {
        mxUpdateExchangeRateIfNeeded(*doc);
        return;
    }
    if (!operation.context.needsValuesFromFeatures)
        return;
    MxFoundFeatures found
        = MxFoundFeatures::fromInfo(*operation.context.features).merging(operation.context.paymentCode);
    // The script cannot know whether the text was recognised; the content
    // step can. Without this a recognised scan would lose its flag here.
    found.ocr = found.ocr || doc->ocr();
    // The last argument is the opposite of `applyValues` in reprocessFrom(): false asks for the
    // values, not just the text.
    mxApplyFoundFeatures(found, *doc, false);
    applyContactCreditorAndRate(*doc, operation.context.paymentCode, *operation.context.features);
}

// The way for a scan with a readable payment code but hardly any text. It builds the features from
// the code alone, and does nothing after an e-invoice or for an import that keeps its document's
// values.
void LibraryImportRecognition::applyPaymentCodeValues(MVImportOperation &operation) const
{
    DocumentSchema *doc = operation.doc;
    if (!doc || !operation.context.needsValuesFromFeatures || operation.context.eInvoice || !operation.context.paymentCode)
        return;
    const ProjectionPaymentCode &code = *operation.context.paymentCode;
    MxFoundFeatures found;
    // A code without an amount leaves the gross value unset instead of giving a zero.
    if (code.amount)
        found.gross = code.amount->toDouble();
    found.iban = code.iban;
    found.currency = code.currency;
    found.ocr = doc->ocr();
    mxApplyFoundFeatures(found, *doc, false);
    // There are no script features here, so the contact can be found only through the code's IBAN
    // and the document itself.
    applyContactCreditorAndRate(*doc, operation.context.paymentCode, {});
}

// The setting holds back only the contact; the creditor and the exchange rate are handled either
// way. A contact that was set before stays when no match is found.
void LibraryImportRecognition::applyContactCreditorAndRate(DocumentSchema &doc,
                                                           const std::optional<ProjectionPaymentCode> &paymentCode,
                                                           const QVariantMap &features)
{
    Context *context = doc.managedObjectContext();
    if (mxSettingsFlag(context, &SettingsSchema::sFeatureClassification, QStringLiteral("sFeatureClassification"), true)) {
        std::optional<QString> iban;
        if (paymentCode)
            iban = paymentCode->iban;
        if (std::optional<QString> uid = mxContactUIDFromFeatures(doc, features, iban))
            mxSetContact(doc, uid, std::nullopt, true);
    }
    mxApplyPaymentCodeCreditor(paymentCode, doc);
    mxUpdateExchangeRateIfNeeded(doc);
}

void LibraryImportRecognition::reprocess(DocumentSchema &doc, bool forceOCR, bool applyValues)
{
    reprocessFrom(doc, forceOCR, applyValues, 0);
}

void LibraryImportRecognition::reprocessAppendedPages(DocumentSchema &doc, int firstNewPage)
{
    reprocessFrom(doc, true, false, firstNewPage);
}

// The work behind both reprocessing methods: load the stored file, recognise it if asked, store
// the result, then read the text and perhaps the values from those bytes. It changes only the
// document, and the caller saves. Without a stored file nothing happens.
void LibraryImportRecognition::reprocessFrom(DocumentSchema &doc, bool forceOCR, bool applyValues, int firstPage)
{
    std::optional<QByteArray> bytes = mxAssetData(doc);
    if (!bytes) {
        log.warning(QStringLiteral("reprocess.noAsset"));
        return;
    }
    bool ocrDone = false;
    QHash<int, SmartFoundPage> textLayers;
    if (forceOCR) {
        ImportOCR::Options options = ocrOptions();
        // Pages before this one keep the text they have; 0 recognises the whole file.
        options.firstPage = firstPage;
        // When the recognition gives nothing, the stored bytes are used unchanged and the text is
        // still read from them.
        if (std::optional<ImportOCR::RecognizedPDF> recognized = ImportOCR::recognizePDF(*bytes, options)) {
            bytes = std::move(recognized->pdf);
            textLayers = std::move(recognized->textLayers);
            // `ocrDone` stands for a result that was stored, not just made. If storing fails, the
            // user is warned and the recognised bytes still serve to read the text.
            if (Result<QString> stored = mxStoreAsset(doc, *bytes, std::nullopt, QStringLiteral("application/pdf")); stored)
                ocrDone = true;
            else
                log.userWarning(QStringLiteral("OCR result could not be stored: ") + stored.error().message);
        }
    }
    std::optional<ProjectionPaymentCode> paymentCode;
    // Scanned only when values are wanted, and after the recognition, so that script and scanner
    // see the same bytes.
    if (applyValues)
        paymentCode = PaymentCodeScanner::scan(*bytes);
    const std::optional<QVariantMap> info
        = m_featureScripts->acquire()->parseFeaturesForImport(*bytes, FeatureParseConfig::fromLibrary(doc.managedObjectContext()),
                                                              textLayers);
    if (info) {
        MxFoundFeatures found = MxFoundFeatures::fromInfo(*info).merging(paymentCode);
        // The flag is only ever added here: a document recognised earlier keeps it when this run
        // did no recognition.
        found.ocr = found.ocr || doc.ocr() || ocrDone;
        // Without `applyValues` only the text is taken over, and title, amounts and contact stay
        // as they are.
        mxApplyFoundFeatures(found, doc, !applyValues);
        if (applyValues)
            applyContactCreditorAndRate(doc, paymentCode, *info);
    }
    // Also reached when the script returned nothing, so a stored recognition is marked on the
    // document even then.
    if (ocrDone)
        doc.setOcr(true);
}

} // namespace kelvara
