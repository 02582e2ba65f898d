#pragma once

#include "core/analysis/JavascriptApi.h"
#include "core/analysis/MxFoundFeatures.h"
#include "core/pdf/PdfAttachments.h"

#include <QByteArray>
#include <QString>
#include <QVariantMap>

#include <optional>
#include <utility>

namespace kelvara {

class DocumentSchema;

// The language the analysis scripts write in: the language code of the
// system's current locale, "en" when it has none.
QString scriptLanguageCode();

// The e-invoice script ("dump01", "js-einvoice"): the invoice data embedded
// in a PDF as found values, an XML e-invoice rendered as a PDF that carries
// the XML, and a PDF rendered from an invoice dictionary.
//
// The bytes of a call reach the script through a data handle of the shared
// registry; the entry is removed when the call ends, whatever the outcome.
// The three calls block and refuse the GUI thread. A call that reads bytes
// waits the limit once more for every started MiB of them, so that a long
// invoice is read rather than cut off; lastCallTimedOut() tells when it was.
//
// The invoice embedded in a PDF is looked for among its attachments as qpdf
// reads them (invoiceCandidates()); only a PDF that qpdf cannot open goes to
// the script's own PDF reader. One
// object per piece of work at a time (the script keeps nothing between
// calls, so a JavascriptApiPool may hand the object on).
class JavascriptEInvoiceAPI : public JavascriptApi
{
public:
    explicit JavascriptEInvoiceAPI(std::chrono::milliseconds limit = kBlockingLimit);

    // The found values of the e-invoice embedded in a PDF; nothing for
    // empty bytes, a PDF without an invoice, or no answer.
    std::optional<MxFoundFeatures> parseEInvoice(const QByteArray &data);
    // The found values of an XML e-invoice; nothing for XML that is no
    // invoice, or no answer.
    std::optional<MxFoundFeatures> parseEInvoiceXml(const QByteArray &xml);
    // The rendered PDF and the invoice's found values; nothing for empty
    // bytes, XML that is no invoice, or an answer without usable PDF bytes.
    std::optional<std::pair<QByteArray, std::optional<MxFoundFeatures>>> pdfFromXml(const QByteArray &data);
    // The PDF rendered from an invoice dictionary.
    std::optional<QByteArray> pdfFromJson(const QVariantMap &invoice);
    // The found values of an answer's "info"; nothing (and the warning)
    // when it has none.
    static std::optional<MxFoundFeatures> found(const QVariantMap &answer);

    // `parseEInvoiceBin:doc:skipValues:`: true when an invoice's values were
    // applied to the document.
    bool parseEInvoiceBin(const QByteArray &data, DocumentSchema &doc, bool skipValues);
    // `pdfFromXmlBin:doc:skipValues:`: the rendered PDF, its values applied
    // to the document when it carries some.
    std::optional<QByteArray> pdfFromXmlBin(const QByteArray &data, DocumentSchema &doc, bool skipValues);

    // The "info" of the last answer that had one (its "found" items name the
    // seller's VAT id and IBAN for finding the contact); empty before.
    const QVariantMap &lastInfo() const { return m_lastInfo; }
    // Empties lastInfo(), for an object taken up for new work.
    void forgetLastInfo()
    {
        m_lastInfo.clear();
        m_lastCallTimedOut = false;
    }
    // Whether the last call of a script ended by the limit.
    bool lastCallTimedOut() const { return m_lastCallTimedOut; }

    // The attachments of a PDF that may hold its invoice, in the order they
    // are tried: the standard names (factur-x.xml, zugferd-invoice.xml,
    // ZUGFeRD-invoice.xml, xrechnung.xml, in that order), then files the
    // PDF associates as its data, alternative or source, then any other XML
    // file (by name or type). Otherwise in the PDF's order.
    static QList<PdfAttachment> invoiceCandidates(QList<PdfAttachment> attachments);

    // The most an embedded file may decode to (as the script's own reader).
    static constexpr qint64 kMaximumAttachmentBytes = 16 * 1024 * 1024;

private:
    std::optional<MxFoundFeatures> foundKeepingInfo(const QVariantMap &answer);
    std::optional<QVariantMap> callReading(const QString &methodName, const QVariantList &arguments, qint64 bytes);

    QVariantMap m_lastInfo;
    bool m_lastCallTimedOut = false;
};

} // namespace kelvara
