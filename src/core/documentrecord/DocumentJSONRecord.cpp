/*
 * Turns one document into the nested map that is exchanged as JSON. Both public forms go through
 * documentRecord, which reads the document's fields and calls back once for each of its two files.
 * The callbacks differ only in where they say the bytes can be found: the general form asks the
 * current library, the pasteboard form uses the caller's URLs. assetObject then adds the type,
 * checksum and size it parses from the asset URL. Nothing here writes to the document.
 */
#include "core/documentrecord/DocumentJSONRecord.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/time/DateFormatting.h"
#include "core/foundation/types/Identifiers.h"
#include "core/foundation/types/UTType.h"
#include "core/library/CurrentLibrarySlot.h"
#include "core/library/Library.h"
#include "core/library/LibraryModuleRegistry.h"
#include "core/model/CategorySchema.h"
#include "core/model/ContactSchema.h"
#include "core/model/DocumentAmounts.h"
#include "core/model/DocumentCurrency.h"
#include "core/model/DocumentDates.h"
#include "core/model/DocumentKinds.h"
#include "core/model/DocumentLinks.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/TagSchema.h"
#include "core/model/TaxDetails.h"
#include "core/storage/AssetInfo.h"
#include "core/storage/DocumentAssetFiles.h"
#include "core/storage/DocumentAssetUrls.h"
#include "core/storage/DocumentFileNames.h"

#include <QDateTime>

#include <algorithm>
#include <functional>

namespace kelvara {
namespace {

// Inserts a value only when there is one.
template<typename T>
void insertPresent(QVariantMap &object, const QString &key, const std::optional<T> &value)
{
    // Only presence is tested, so an empty text that is set is still written, as "".
    if (value)
        object.insert(key, QVariant::fromValue(*value));
}

// NaN is treated like a missing amount, since it has no usable decimal text. Writing text instead
// of a JSON number keeps the digits from passing through a binary double.
void insertDecimal(QVariantMap &object, const QString &key, const std::optional<Decimal> &value)
{
    if (value && !value->isNaN())
        object.insert(key, value->toString());
}

void insertTimestamp(QVariantMap &object, const QString &key, const std::optional<QDateTime> &date)
{
    if (date && date->isValid())
        object.insert(key, mxISODateFormatter().string(*date));
}

// Fifteen significant digits hide the noise of binary fractions: 19.000000000000004 gives "19" and
// 7.7 gives "7.7".
QString percentText(double percent)
{
    return QString::number(percent, 'g', 15);
}

QVariantList taxLines(const DocumentSchema &document)
{
    QList<TaxDetail> details = mxTaxDetailsList(document);
    // The sort is stable, so lines with the same rate keep the order in which mxTaxDetailsList
    // gave them.
    std::stable_sort(details.begin(), details.end(),
                     [](const TaxDetail &a, const TaxDetail &b) { return a.percent() < b.percent(); });
    QVariantList lines;
    for (const TaxDetail &detail : details) {
        QVariantMap line;
        line.insert(QStringLiteral("percent"), percentText(detail.percent()));
        // Halves go to the even digit: 0.125 is rounded to 0.12, 0.135 to 0.14.
        line.insert(QStringLiteral("value"), detail.amount().rounded(2, Decimal::RoundingMode::Bankers).toString());
        lines.append(line);
    }
    return lines;
}

// Where an asset object's "url", "fileurl" and "path" come from.
struct AssetLocation
{
    std::optional<QString> url;
    // Feeds both "fileurl" and "path", so these two keys appear or are missing together.
    std::optional<QUrl> file;
};

// Gives nothing when the asset URL is missing or can't be parsed, whatever the location holds. A
// location without members still gives an object, just without the keys that lead to the bytes.
std::optional<QVariantMap> assetObject(const std::optional<QString> &assetUrl, const AssetLocation &location)
{
    const std::optional<AssetInfo> info = assetInfoFromAssetUrl(assetUrl);
    if (!info)
        return std::nullopt;
    // The general data type is the fallback; it stays when the MIME type is unknown or its type
    // doesn't conform to data.
    QString uti = UTType::data().identifier();
    if (const std::optional<UTType> type = UTType::fromMIMEType(info->type); type && type->conforms(UTType::data()))
        uti = type->identifier();
    QString extension = QStringLiteral("data");
    // The extension is looked up from the identifier chosen above, not from the MIME type, so
    // "ext" and "uti" agree. "data" remains when the type has no preferred extension.
    if (const std::optional<UTType> type = UTType::fromIdentifier(uti)) {
        if (const std::optional<QString> preferred = type->preferredFilenameExtension(); preferred && !preferred->isEmpty())
            extension = *preferred;
    }
    QVariantMap object;
    object.insert(QStringLiteral("ext"), extension);
    object.insert(QStringLiteral("uti"), uti);
    object.insert(QStringLiteral("type"), info->type);
    object.insert(QStringLiteral("sha1"), info->checksum);
    object.insert(QStringLiteral("size"), info->size);
    if (location.url)
        object.insert(QStringLiteral("url"), *location.url);
    if (location.file) {
        object.insert(QStringLiteral("fileurl"), location.file->toString(QUrl::FullyEncoded));
        // Needs a file URL: toLocalFile returns an empty text for other schemes.
        object.insert(QStringLiteral("path"), location.file->toLocalFile());
    }
    return object;
}

using AssetObjectMaker = std::function<std::optional<QVariantMap>(const QString &id, bool original)>;

// Builds the record for both forms. The maker is called during this call only, first for the
// current file and then for the original.
QVariantMap documentRecord(DocumentSchema &document, const AssetObjectMaker &makeAssetObject)
{
    // A missing and an empty uid both get a new id. It isn't stored in the document, so the next
    // export of the same document may carry another one; within this record the maker receives the
    // same id.
    const QString id = document.uid().value_or(QString()).isEmpty() ? mxUUID() : *document.uid();
    QVariantMap record;
    record.insert(QStringLiteral("id"), id);
    record.insert(QStringLiteral("isConfirmed"), document.confirmed());
    // Derived from the payment date being set, not from a flag of its own.
    record.insert(QStringLiteral("isPaid"), document.paymentDate().has_value());
    record.insert(QStringLiteral("isMarked"), document.star());
    record.insert(QStringLiteral("isCredit"), document.credit());
    record.insert(QStringLiteral("isDocument"), mxIsDocument(document));
    insertPresent(record, QStringLiteral("doctype"), document.doctype());
    insertPresent(record, QStringLiteral("title"), document.title());
    insertPresent(record, QStringLiteral("reference"), document.name());
    insertPresent(record, QStringLiteral("notes"), document.notes());
    insertPresent(record, QStringLiteral("text"), document.content());
    insertPresent(record, QStringLiteral("via"), document.via());
    if (CategorySchema *category = mxCategory(document))
        record.insert(QStringLiteral("category"), entityReferenceJSONObject(*category));
    if (ContactSchema *contact = mxContact(document))
        record.insert(QStringLiteral("contact"), entityReferenceJSONObject(*contact));
    QVariantList tags;
    for (TagSchema *tag : mxTags(document))
        tags.append(entityReferenceJSONObject(*tag));
    // Inserted even when the list is empty, so readers can rely on the key.
    record.insert(QStringLiteral("tags"), tags);
    insertTimestamp(record, QStringLiteral("date"), dayDate(document));
    insertTimestamp(record, QStringLiteral("datePayment"), dayPaymentDate(document));
    // Unlike the two dates above, this key is never left out: a missing or invalid creation date
    // is replaced by the current time.
    const std::optional<QDateTime> created = document.dateCreated();
    record.insert(QStringLiteral("dateAdded"), mxISODateFormatter().string(
                                                   created && created->isValid() ? *created
                                                                                 : QDateTime::currentDateTime()));

    QVariantMap amounts;
    insertDecimal(amounts, QStringLiteral("net"), mxNetNormalized(document));
    insertDecimal(amounts, QStringLiteral("gross"), amountNormalized(document));
    insertDecimal(amounts, QStringLiteral("tax"), taxNormalized(document));
    // This currency comes from defaultCurrencyCode and is always written, whereas the one under
    // "amountsOriginal" is the document's own and may be absent.
    amounts.insert(QStringLiteral("currency"), defaultCurrencyCode(document));
    insertDecimal(amounts, QStringLiteral("exchangeRate"), document.exchangeRate());
    record.insert(QStringLiteral("amounts"), amounts);

    QVariantMap original;
    insertDecimal(original, QStringLiteral("net"), mxNet(document));
    insertDecimal(original, QStringLiteral("gross"), document.gross());
    insertDecimal(original, QStringLiteral("tax"), document.tax());
    insertPresent(original, QStringLiteral("currency"), document.currencyCode());
    original.insert(QStringLiteral("taxDetails"), taxLines(document));
    record.insert(QStringLiteral("amountsOriginal"), original);

    insertPresent(record, QStringLiteral("iban"), document.iban());
    insertPresent(record, QStringLiteral("asset"), makeAssetObject(id, false));
    insertPresent(record, QStringLiteral("assetOriginal"), makeAssetObject(id, true));
    insertPresent(record, QStringLiteral("assetUrl"), mxAsset(document));
    insertPresent(record, QStringLiteral("assetUrlOriginal"), mxAssetOriginal(document));
    record.insert(QStringLiteral("exportFileName"), promisedFileName(document));

    // The conversion covers the whole nested record at once. If its result isn't a map, callers
    // get an empty one, not a partial record.
    const QVariant compatible = mxJSONCompatible(record);
    if (compatible.typeId() != QMetaType::QVariantMap)
        return {};
    return compatible.toMap();
}

} // namespace

// Reads by key through the Record base, so one function serves categories, contacts and tags.
// Empty values are left out, which can leave an empty map.
QVariantMap entityReferenceJSONObject(Record &record)
{
    QVariantMap object;
    const QString uid = record.valueForKey(QStringLiteral("uid")).toString();
    const QString title = record.valueForKey(QStringLiteral("title")).toString();
    if (!uid.isEmpty())
        object.insert(QStringLiteral("id"), uid);
    if (!title.isEmpty())
        object.insert(QStringLiteral("title"), title);
    return object;
}

QVariantMap toJSONObject(DocumentSchema &document)
{
    const std::shared_ptr<Library> library = CurrentLibrarySlot::current();
    const std::optional<QString> asset = mxAsset(document);
    const std::optional<QString> assetOriginal = mxAssetOriginal(document);
    // Capturing by reference is fine because documentRecord runs the lambda before it returns,
    // while these locals still exist.
    return documentRecord(document, [&](const QString &id, bool original) -> std::optional<QVariantMap> {
        const std::optional<QString> &assetUrl = original ? assetOriginal : asset;
        if (!library || !assetInfoFromAssetUrl(assetUrl))
            return std::nullopt;
        AssetLocation location;
        const std::shared_ptr<LibraryModuleRegistry> modules = LibraryModuleRegistry::of(*library);
        // Without a module registry the port counts as 0, and "url" is left out while the file
        // location is still filled in.
        if (const qint64 port = modules ? modules->webServerPort() : 0; port > 0) {
            location.url = QStringLiteral("http://localhost:") + QString::number(port) + QStringLiteral("/asset/") + id
                           + (original ? QStringLiteral("?original=true") : QString());
        }
        location.file = assetFileUrl(assetUrl);
        return assetObject(assetUrl, location);
    });
}

QVariantMap toJSONObjectForPasteboard(DocumentSchema &document, const std::optional<QUrl> &localAssetUrl,
                                      const std::optional<QUrl> &localAssetOriginalUrl)
{
    const std::optional<QString> asset = mxAsset(document);
    const std::optional<QString> assetOriginal = mxAssetOriginal(document);
    // No library is consulted here. Without a local URL the asset object still appears, with its
    // type, checksum and size but no location; a local URL for a file the document doesn't have
    // adds nothing.
    return documentRecord(document, [&](const QString &, bool original) {
        const std::optional<QUrl> &local = original ? localAssetOriginalUrl : localAssetUrl;
        AssetLocation location;
        if (local) {
            location.url = local->toString(QUrl::FullyEncoded);
            location.file = local;
        }
        return assetObject(original ? assetOriginal : asset, location);
    });
}

} // namespace kelvara
