#pragma once

#include "core/importer/ImportOperationServices.h"
#include "core/payments/ProjectionPaymentCode.h"

#include <QString>

#include <chrono>
#include <memory>
#include <optional>

namespace kelvara {

class Context;
class JavascriptEInvoiceAPI;
class JavascriptFeaturesAPI;
class SmartOCRDelegate;
template<typename Api>
class JavascriptApiPool;

// The recognition the program gives its imports: the feature script over
// the PDF's text, the OCR of a PDF or image without enough text (its first
// pages, in parallel), the payment code of a QR code, and the found values,
// the contact and the creditor written onto a new document. An import into
// an existing document gets its text only. An e-invoice embedded in a PDF
// gives its values; an XML e-invoice becomes a readable PDF carrying the
// XML, with its values; both get the "e-invoice" tag and the contact of the
// seller's VAT id or IBAN (or the learned one). An XML file that is no
// invoice fails with a clear error instead of being stored.
//
// Thread-safe: holds settings and the script objects between imports
// (JavascriptApiPool); every step runs on its operation's thread.
class LibraryImportRecognition : public ImportRecognition
{
public:
    struct Options
    {
        explicit Options(QString producerName = {}) : producer(std::move(producerName)) {}
        // The PDF producer of recognised documents ("<name>/<version>").
        QString producer;
        // The recognition settings; the user defaults when empty.
        std::shared_ptr<SmartOCRDelegate> ocrSettings;
        // How long a script call may take.
        std::chrono::milliseconds scriptLimit{10'000};
    };

    explicit LibraryImportRecognition(Options options);
    ~LibraryImportRecognition() override;

    // More than this many letters a-z, A-Z make a usable text layer.
    static constexpr int kTextLayerLetters = ImportOCR::kTextLayerLetters;
    // The letters a-z and A-Z of the text, the rest dropped.
    static QString letters(const QString &text);

    Result<void> processPDFContent(MVImportOperation &operation) override;
    Result<void> processXMLContent(MVImportOperation &operation) override;
    Result<void> extractFeaturesAndText(MVImportOperation &operation) override;
    void applyFoundValues(MVImportOperation &operation) override;
    std::optional<QByteArray> removeCameraBorder(const QByteArray &pdf) override;
    std::optional<QByteArray> recognizePDFText(const QByteArray &data, const QString &uti) override;
    std::optional<ImportOCR::RecognizedPDF> recognizePDF(const QByteArray &data, const QString &uti) override;
    void reprocess(DocumentSchema &doc, bool forceOCR, bool applyValues) override;
    void reprocessAppendedPages(DocumentSchema &doc, int firstNewPage) override;

private:
    ImportOCR::Options ocrOptions() const;
    // reprocess() reading the file anew from `firstPage` on with `forceOCR`.
    void reprocessFrom(DocumentSchema &doc, bool forceOCR, bool applyValues, int firstPage);
    void parseFeaturesIfNeeded(MVImportOperation &operation) const;
    static void handleEInvoiceFound(MVImportOperation &operation, const QVariantMap &info);
    Result<void> handlePDFOCRIfNeeded(MVImportOperation &operation);
    void scanPaymentCodeIfNeeded(MVImportOperation &operation) const;
    void applyPaymentCodeValues(MVImportOperation &operation) const;
    static void applyContactCreditorAndRate(DocumentSchema &doc, const std::optional<ProjectionPaymentCode> &paymentCode,
                                            const QVariantMap &features);

    Options m_options;
    // As many of each as imports run side by side.
    std::unique_ptr<JavascriptApiPool<JavascriptFeaturesAPI>> m_featureScripts;
    std::unique_ptr<JavascriptApiPool<JavascriptEInvoiceAPI>> m_einvoiceScripts;
};

} // namespace kelvara
