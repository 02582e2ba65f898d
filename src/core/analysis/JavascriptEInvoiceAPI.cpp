#include "core/analysis/JavascriptEInvoiceAPI.h"

#include "core/analysis/DataRegistry.h"
#include "core/analysis/FoundValueAppliers.h"
#include "core/foundation/files/PathHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/Identifiers.h"

#include <QLocale>

namespace kelvara {

namespace {

// The bytes of a base64 answer; nothing for a value that is no text or no
// strict base64.
std::optional<QByteArray> decodedPdfData(const QVariantMap &answer)
{
    const QVariant value = answer.value(QStringLiteral("pdfData"));
    if (value.typeId() != QMetaType::QString)
        return std::nullopt;
    const QByteArray::FromBase64Result decoded
        = QByteArray::fromBase64Encoding(value.toString().toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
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
    ~RegisteredData() { DataRegistry::shared().remove(m_identifier); }
    RegisteredData(const RegisteredData &) = delete;
    RegisteredData &operator=(const RegisteredData &) = delete;

    const QVariant &handle() const { return m_handle; }

private:
    QString m_identifier;
    QVariant m_handle;
};

} // namespace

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

std::optional<MxFoundFeatures> JavascriptEInvoiceAPI::parseEInvoice(const QByteArray &data)
{
    if (data.isEmpty()) {
        log.warning(QStringLiteral("#js parseEInvoice: no data"));
        return std::nullopt;
    }
    const RegisteredData registered(data);
    const std::optional<QVariantMap> answer
        = callBlockingReturningObject(QStringLiteral("hostAsyncParseZugferdPdfBin"), {registered.handle()});
    if (!answer)
        return std::nullopt;
    return foundKeepingInfo(*answer);
}

std::optional<std::pair<QByteArray, std::optional<MxFoundFeatures>>>
JavascriptEInvoiceAPI::pdfFromXml(const QByteArray &data)
{
    log.debug(QStringLiteral("#js Generating PDF from XML of %1 bytes").arg(data.size()));
    if (data.isEmpty()) {
        log.warning(QStringLiteral("#js pdfFromXml: no data"));
        return std::nullopt;
    }
    const QString language = scriptLanguageCode();
    const RegisteredData registered(data);
    const QString digest = QString::fromLatin1(mxSHA256(data).toHex());
    const std::optional<QVariantMap> answer = callBlockingReturningObject(
        QStringLiteral("hostAsyncPdfFromXmlBin"), {registered.handle(), language, digest});
    if (!answer)
        return std::nullopt;
    std::optional<QByteArray> pdf = decodedPdfData(*answer);
    if (!pdf)
        return std::nullopt;
    return std::make_pair(std::move(*pdf), foundKeepingInfo(*answer));
}

std::optional<QByteArray> JavascriptEInvoiceAPI::pdfFromJson(const QVariantMap &invoice)
{
    log.debug(QStringLiteral("#js Generating PDF from JSON with keys: ") + invoice.keys().join(QStringLiteral(", ")));
    if (invoice.isEmpty()) {
        log.warning(QStringLiteral("#js pdfFromJson: no data"));
        return std::nullopt;
    }
    const std::optional<QVariantMap> answer
        = callBlockingReturningObject(QStringLiteral("hostAsyncPdfFromJson"), {invoice, scriptLanguageCode()});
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

std::optional<MxFoundFeatures> JavascriptEInvoiceAPI::foundKeepingInfo(const QVariantMap &answer)
{
    std::optional<MxFoundFeatures> features = found(answer);
    if (features)
        m_lastInfo = answer.value(QStringLiteral("info")).toMap();
    return features;
}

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
    if (rendered->second)
        mxApplyFoundFeatures(*rendered->second, doc, skipValues);
    return std::move(rendered->first);
}

} // namespace kelvara
