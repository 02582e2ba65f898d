/*
 * Reads electronic invoices from PDF or XML bytes, and renders invoices as PDF, by calling
 * functions of the "dump01" script and waiting for them. Input bytes are put into the shared
 * registry for the length of a call and the script gets a handle to them. For a PDF the
 * attachments are tried first, and the whole file goes to the script only when no attachment list
 * could be read. Answers become found features, which the Bin variants apply to a document.
 * m_lastCallTimedOut and m_lastInfo carry state from one call to later readers, so they describe
 * recent work of this object.
 */
#include "core/analysis/JavascriptEInvoiceAPI.h"

#include "core/analysis/DataRegistry.h"
#include "core/analysis/FoundValueAppliers.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/Identifiers.h"

#include <QLocale>

#include <algorithm>

namespace kelvara {

namespace {

// The bytes of a base64 answer; nothing for a value that is no text or no
// strict base64.
std::optional<QByteArray> decodedPdfData(const QVariantMap &answer)
{
    // A missing key gives an invalid QVariant, which the type test turns away like a number or a
    // map.
    const QVariant value = answer.value(QStringLiteral("pdfData"));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // Empty bytes count as no PDF, even though an empty text is valid base64.
    if (!decoded || decoded.decoded.isEmpty())
        return std::nullopt;
    return decoded.decoded;
}

// Registers the bytes for one call and removes them when the call is over.
class RegisteredData
{
public:
    explicit RegisteredData(const QByteArray &data)
        : m_identifier(mxUUID()), m_handle(makeDataHandle(data, m_identifier))
    {
    }
    // Runs after a time-out too; a script still running then finds its identifier gone from the
    // registry.
    ~RegisteredData() { DataRegistry::shared().remove(m_identifier); }
    RegisteredData(const RegisteredData &) = delete;
    RegisteredData &operator=(const RegisteredData &) = delete;

    const QVariant &handle() const { return m_handle; }

private:
    // Must stay declared before m_handle, whose initializer already uses the identifier.
    QString m_identifier;
    QVariant m_handle;
};

} // namespace

// The two-letter code of the default locale's language, such as "de". The neutral C locale, and a
// language without a two-letter code, give "en".
QString scriptLanguageCode()
{
    const QLocale locale;
    if (locale.language() == QLocale::C || locale.language() == QLocale::AnyLanguage)
        return QStringLiteral("en");
    const QString code = QLocale::languageToCode(locale.language(), QLocale::ISO639Part1);
    return code.isEmpty() ? QStringLiteral("en") : code;
}

JavascriptEInvoiceAPI::JavascriptEInvoiceAPI(std::chrono::milliseconds limit)
    : JavascriptApi(QStringLiteral("dump01"), QStringLiteral("js-einvoice"), limit)
{
}

// Calls a script function with a limit that grows with the input and records in m_lastCallTimedOut
// whether it ran out.
std::optional<QVariantMap> JavascriptEInvoiceAPI::callReading(const QString &methodName, const QVariantList &arguments,
                                                               qint64 bytes)
{
    constexpr qint64 kMiB = 1024 * 1024;
    // Sizes are rounded up to whole MiB and one base limit is added: with a base of 10 s, 2.5 MiB
    // counts as 3 and allows 40 s, a single byte allows 20 s.
    const std::chrono::milliseconds limit = this->limit() * (1 + (bytes + kMiB - 1) / kMiB);
    return callBlockingReturningObject(methodName, arguments, limit, &m_lastCallTimedOut);
}

// Keeps the attachments that may be an invoice, most likely first. For notes.xml without a listed
// relationship, a.pdf marked "Data" and factur-x.xml the ranks are 5, 4 and 0, so the order
// becomes factur-x.xml, a.pdf, notes.xml.
QList<PdfAttachment> JavascriptEInvoiceAPI::invoiceCandidates(QList<PdfAttachment> attachments)
{
    static const QStringList standardNames = {QStringLiteral("factur-x.xml"), QStringLiteral("zugferd-invoice.xml"),
                                              QStringLiteral("ZUGFeRD-invoice.xml"), QStringLiteral("xrechnung.xml")};
    static const QStringList invoiceRelationships
        = {QStringLiteral("Data"), QStringLiteral("Alternative"), QStringLiteral("Source")};
    const auto rank = [](const PdfAttachment &attachment) -> qsizetype {
        // The comparison is case-sensitive and the position in the list is the rank, 0 to 3. A
        // name in other letter case falls through to the tests below.
        if (const qsizetype standard = standardNames.indexOf(attachment.name); standard >= 0)
            return standard;
        if (invoiceRelationships.contains(attachment.relationship))
            return standardNames.size();
        if (attachment.name.endsWith(QLatin1String(".xml"), Qt::CaseInsensitive)
            || attachment.subtype.endsWith(QLatin1String("xml"), Qt::CaseInsensitive))
            return standardNames.size() + 1;
        return -1;
    };
    attachments.removeIf([&](const PdfAttachment &attachment) { return rank(attachment) < 0; });
    // Stable, so attachments of equal rank keep the order they came in.
    std::stable_sort(attachments.begin(), attachments.end(),
                     [&](const PdfAttachment &a, const PdfAttachment &b) { return rank(a) < rank(b); });
    return attachments;
}

std::optional<MxFoundFeatures> JavascriptEInvoiceAPI::parseEInvoice(const QByteArray &data)
{
    m_lastCallTimedOut = false;
    if (data.isEmpty()) {
        log.warning(QStringLiteral("#js parseEInvoice: no data"));
        return std::nullopt;
    }
    if (const std::optional<QList<PdfAttachment>> attachments = readPdfAttachments(data, kMaximumAttachmentBytes)) {
        // The first candidate that yields features wins; the rest are not parsed.
        for (const PdfAttachment &candidate : invoiceCandidates(*attachments)) {
            if (std::optional<MxFoundFeatures> features = parseEInvoiceXml(candidate.data))
                return features;
            // parseEInvoiceXml() resets the flag on each call, so it has to be read right after
            // it. Going on after a time-out could cost a full limit for each further candidate.
            if (m_lastCallTimedOut)
                return std::nullopt;
        }
        // The attachments were readable but none was an invoice, so the PDF itself is not sent to
        // the script.
        return std::nullopt;
    }
    // Has to live until the call is over, since the script fetches the bytes through the handle
    // while it runs.
    const RegisteredData registered(data);
    const std::optional<QVariantMap> answer
        = callReading(QStringLiteral("hostAsyncParseZugferdPdfBin"), {registered.handle()}, data.size());
    if (!answer)
        return std::nullopt;
    return foundKeepingInfo(*answer);
}

std::optional<MxFoundFeatures> JavascriptEInvoiceAPI::parseEInvoiceXml(const QByteArray &xml)
{
    m_lastCallTimedOut = false;
    if (xml.isEmpty())
        return std::nullopt;
    const RegisteredData registered(xml);
    const std::optional<QVariantMap> answer
        = callReading(QStringLiteral("hostAsyncParseEInvoiceXmlBin"), {registered.handle()}, xml.size());
    // An answer without "info" is XML that is no invoice: no warning.
    if (!answer || !answer->contains(QStringLiteral("info")))
        return std::nullopt;
    return foundKeepingInfo(*answer);
}

std::optional<std::pair<QByteArray, std::optional<MxFoundFeatures>>>
JavascriptEInvoiceAPI::pdfFromXml(const QByteArray &data)
{
    log.debug(QStringLiteral("#js Generating PDF from XML of %1 bytes").arg(data.size()));
    m_lastCallTimedOut = false;
    if (data.isEmpty()) {
        log.warning(QStringLiteral("#js pdfFromXml: no data"));
        return std::nullopt;
    }
    const QString language = scriptLanguageCode();
    const RegisteredData registered(data);
    const QString digest = QString::fromLatin1(mxSHA256(data).toHex());
    const std::optional<QVariantMap> answer
        = callReading(QStringLiteral("hostAsyncPdfFromXmlBin"), {registered.handle(), language, digest}, data.size());
    if (!answer)
        return std::nullopt;
    std::optional<QByteArray> pdf = decodedPdfData(*answer);
    if (!pdf)
        return std::nullopt;
    // The PDF is required but the features are optional: an answer with unusable info still
    // returns its PDF.
    return std::make_pair(std::move(*pdf), foundKeepingInfo(*answer));
}

std::optional<QByteArray> JavascriptEInvoiceAPI::pdfFromJson(const QVariantMap &invoice)
{
    log.debug(QStringLiteral("#js Generating PDF from JSON with keys: ") + invoice.keys().join(QStringLiteral(", ")));
    if (invoice.isEmpty()) {
        log.warning(QStringLiteral("#js pdfFromJson: no data"));
        return std::nullopt;
    }
    m_lastCallTimedOut = false;
    // The invoice travels as a script object, not as registered bytes, so there is no size to
    // scale by and the plain limit applies.
    const std::optional<QVariantMap> answer = callBlockingReturningObject(
        QStringLiteral("hostAsyncPdfFromJson"), {invoice, scriptLanguageCode()}, limit(), &m_lastCallTimedOut);
    if (!answer)
        return std::nullopt;
    std::optional<QByteArray> pdf = decodedPdfData(*answer);
    if (!pdf)
        log.warning(QStringLiteral("#js pdfFromJson: the answer carries no PDF"));
    return pdf;
}

std::optional<MxFoundFeatures> JavascriptEInvoiceAPI::found(const QVariantMap &answer)
{
    const QVariant info = answer.value(QStringLiteral("info"));
    if (info.typeId() != QMetaType::QVariantMap) {
        log.warning(QStringLiteral("#js e-invoice result carries no info object"));
        return std::nullopt;
    }
    return MxFoundFeatures::fromInfo(info.toMap());
}

// m_lastInfo changes only when features were found; after a failure it still holds the info of the
// last success.
std::optional<MxFoundFeatures> JavascriptEInvoiceAPI::foundKeepingInfo(const QVariantMap &answer)
{
    std::optional<MxFoundFeatures> features = found(answer);
    if (features)
        m_lastInfo = answer.value(QStringLiteral("info")).toMap();
    return features;
}

// Returns false with the document untouched when no features were found.
bool JavascriptEInvoiceAPI::parseEInvoiceBin(const QByteArray &data, DocumentSchema &doc, bool skipValues)
{
    const std::optional<MxFoundFeatures> features = parseEInvoice(data);
    if (!features)
        return false;
    mxApplyFoundFeatures(*features, doc, skipValues);
    return true;
}

std::optional<QByteArray> JavascriptEInvoiceAPI::pdfFromXmlBin(const QByteArray &data, DocumentSchema &doc,
                                                               bool skipValues)
{
    auto rendered = pdfFromXml(data);
    if (!rendered)
        return std::nullopt;
    // Without features the document stays as it was, and the PDF is still returned.
    if (rendered->second)
        mxApplyFoundFeatures(*rendered->second, doc, skipValues);
    // Moved explicitly, because a member of a local is not moved by a plain return and the PDF
    // bytes would be copied as a shared reference.
    return std::move(rendered->first);
}

} // namespace kelvara
