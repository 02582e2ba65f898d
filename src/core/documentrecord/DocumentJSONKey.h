#pragma once

#include <QLatin1StringView>
#include <QVariant>
#include <QVariantMap>

namespace kelvara {

// The keys of a document JSON record, its amount, tax-line and asset objects
// and the duplicate-mode keys of an importing record. Each case carries the
// key's text (documentJSONKeyText); the record's reader looks keys up only
// through these cases. A plain value, usable from any thread.
enum class DocumentJSONKey {
    id,
    title,
    via,
    reference,
    notes,
    text,
    doctype,
    isConfirmed,
    isPaid,
    isMarked,
    isCredit,
    isDocument,
    date,
    datePayment,
    dateAdded,
    amounts,
    amountsOriginal,
    net,
    gross,
    tax,
    currency,
    exchangeRate,
    taxDetails,
    percent,
    value,
    category,
    contact,
    provider,
    tags,
    asset,
    assetOriginal,
    assetUrl,
    assetUrlOriginal,
    exportFileName,
    name,
    data,
    fileurl,
    path,
    url,
    uti,
    mime,
    ext,
    type,
    sha1,
    size,
    iban,
    onDuplicateSkip,
    onDuplicateUnarchive,
    onDuplicateFlag,
    onDuplicateIncludeKeys,
    onDuplicateExcludeKeys,
};

inline constexpr int kDocumentJSONKeyCount = int(DocumentJSONKey::onDuplicateExcludeKeys) + 1;

// The key's text as it stands in a record ("isConfirmed", "onDuplicateSkip").
QLatin1StringView documentJSONKeyText(DocumentJSONKey key);

// The value of `key` in `object`, or an invalid QVariant when it is absent.
inline QVariant documentJSONValue(const QVariantMap &object, DocumentJSONKey key)
{
    return object.value(documentJSONKeyText(key));
}
inline bool containsDocumentJSONKey(const QVariantMap &object, DocumentJSONKey key)
{
    return object.contains(documentJSONKeyText(key));
}

} // namespace kelvara
