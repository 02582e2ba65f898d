/*
 * Builds the default templates from pieces, each either a plain string or a token, and turns them
 * into their stored text. All tokens come from one helper, which looks up the localised title at
 * each call, so nothing here is kept between calls.
 */
#include "core/create/DefaultTemplates.h"

#include "core/model/TemplateText.h"
#include "core/foundation/text/Localization.h"

#include <optional>

namespace kelvara {
namespace {

// `title` is the English text handed to lc(), while the class name and key go in as they stand.
// Without `option` the token carries none.
QVariant token(const char *className, const char *title, const char *key,
               std::optional<QString> option = std::nullopt)
{
    return QVariant::fromValue(MVToken{QString::fromLatin1(className), lc(QString::fromLatin1(title)),
                                       QString::fromLatin1(key), std::move(option)});
}

// The serialiser takes a list, so a lone token is wrapped in one.
QString single(const QVariant &piece) { return mxKelvaraDataSerialize(QVariantList{piece}); }

} // namespace

QVariantList defaultExportTemplatePieces()
{
    // The hyphens are plain strings and so stay fixed text between the three tokens.
    return {token("MVTokenDate", "Date", "date", QStringLiteral("iso")), QStringLiteral("-"),
            token("MVToken", "Contact", "contact"), QStringLiteral("-"),
            token("MVTokenUID", "Unique ID", "uid", QStringLiteral("short"))};
}

QString defaultTemplateExport() { return mxKelvaraDataSerialize(defaultExportTemplatePieces()); }
QString defaultTemplatePDFTopLeft() { return single(token("MVToken", "Reference", "name")); }
QString defaultTemplatePDFTopRight() { return single(token("MVTokenDate", "Date", "date", QStringLiteral("iso"))); }
QString defaultTemplatePDFBottomLeft() { return single(token("MVToken", "Title", "title")); }
QString defaultTemplatePDFBottomRight() { return single(token("MVTokenAmount", "Amount", "gross")); }
QString defaultTemplateBankReason() { return single(token("MVToken", "Title", "title")); }
QString defaultTemplateReference() { return single(token("MVTokenCounter", "Counter", "counter")); }

QVariantList templateTokenCatalogue()
{
    static constexpr const char *tokens[][3] = {
        {"MVToken", "Reference", "name"},           {"MVToken", "Title", "title"},
        {"MVTokenDate", "Date", "date"},            {"MVTokenAmount", "Amount", "gross"},
        {"MVTokenNet", "Net", "mxNet"},             {"MVTokenTax", "Tax", "tax"},
        {"MVTokenCurrency", "Currency", "currencyCode"}, {"MVToken", "Contact", "contact"},
        {"MVToken", "Category", "category"},        {"MVTokenTags", "Tags", "tags"},
        {"MVToken", "Notes", "notes"},              {"MVTokenDate", "Payment Date", "paymentDate"},
        {"MVTokenUID", "Unique ID", "uid"},
    };
    QVariantList pieces;
    for (const auto &[className, title, key] : tokens) {
        // The separator goes before each token but the first: 13 tokens and 12 spaces make 25
        // pieces.
        if (!pieces.isEmpty())
            pieces.append(QStringLiteral(" "));
        pieces.append(token(className, title, key));
    }
    return pieces;
}

} // namespace kelvara
