/*
 * Maps each key of the enum to the exact text it has in a JSON record. The lookup helpers in the
 * header go through this one function, so a text changed here changes what the record reader
 * finds. One case can serve objects at several levels, as the enum does not say where a key
 * belongs.
 */
#include "core/documentrecord/DocumentJSONKey.h"

namespace kelvara {

// The count is computed from the last case, onDuplicateExcludeKeys. A case added before it breaks
// the build here until the number is raised; a case added after it would not be counted, so that
// one has to stay last.
static_assert(kDocumentJSONKeyCount == 51);

QLatin1StringView documentJSONKeyText(DocumentJSONKey key)
{
    // The switch has no default, which lets a compiler that warns about unhandled enum cases point
    // out a new key without a text.
    switch (key) {
    // The record reader uses this key inside category and contact objects, where it is tried
    // before the title.
    case DocumentJSONKey::id:
        return QLatin1StringView("id");
    case DocumentJSONKey::title:
        return QLatin1StringView("title");
    case DocumentJSONKey::via:
        return QLatin1StringView("via");
    // The reader stores this text as the document's name.
    case DocumentJSONKey::reference:
        return QLatin1StringView("reference");
    case DocumentJSONKey::notes:
        return QLatin1StringView("notes");
    case DocumentJSONKey::text:
        return QLatin1StringView("text");
    case DocumentJSONKey::doctype:
        return QLatin1StringView("doctype");
    case DocumentJSONKey::isConfirmed:
        return QLatin1StringView("isConfirmed");
    case DocumentJSONKey::isPaid:
        return QLatin1StringView("isPaid");
    case DocumentJSONKey::isMarked:
        return QLatin1StringView("isMarked");
    case DocumentJSONKey::isCredit:
        return QLatin1StringView("isCredit");
    case DocumentJSONKey::isDocument:
        return QLatin1StringView("isDocument");
    case DocumentJSONKey::date:
        return QLatin1StringView("date");
    case DocumentJSONKey::datePayment:
        return QLatin1StringView("datePayment");
    case DocumentJSONKey::dateAdded:
        return QLatin1StringView("dateAdded");
    // The reader takes the exchange rate and the converted gross from this object; currency,
    // original gross, tax and tax lines come from amountsOriginal.
    case DocumentJSONKey::amounts:
        return QLatin1StringView("amounts");
    case DocumentJSONKey::amountsOriginal:
        return QLatin1StringView("amountsOriginal");
    case DocumentJSONKey::net:
        return QLatin1StringView("net");
    case DocumentJSONKey::gross:
        return QLatin1StringView("gross");
    case DocumentJSONKey::tax:
        return QLatin1StringView("tax");
    case DocumentJSONKey::currency:
        return QLatin1StringView("currency");
    case DocumentJSONKey::exchangeRate:
        return QLatin1StringView("exchangeRate");
    case DocumentJSONKey::taxDetails:
        return QLatin1StringView("taxDetails");
    // Percent and value name the two members of a tax line given as an object; a line given as a
    // list has them by position instead.
    case DocumentJSONKey::percent:
        return QLatin1StringView("percent");
    case DocumentJSONKey::value:
        return QLatin1StringView("value");
    case DocumentJSONKey::category:
        return QLatin1StringView("category");
    case DocumentJSONKey::contact:
        return QLatin1StringView("contact");
    // The reader looks at this key only when the record has no contact key at all.
    case DocumentJSONKey::provider:
        return QLatin1StringView("provider");
    case DocumentJSONKey::tags:
        return QLatin1StringView("tags");
    case DocumentJSONKey::asset:
        return QLatin1StringView("asset");
    case DocumentJSONKey::assetOriginal:
        return QLatin1StringView("assetOriginal");
    case DocumentJSONKey::assetUrl:
        return QLatin1StringView("assetUrl");
    case DocumentJSONKey::assetUrlOriginal:
        return QLatin1StringView("assetUrlOriginal");
    case DocumentJSONKey::exportFileName:
        return QLatin1StringView("exportFileName");
    case DocumentJSONKey::name:
        return QLatin1StringView("name");
    case DocumentJSONKey::data:
        return QLatin1StringView("data");
    case DocumentJSONKey::fileurl:
        return QLatin1StringView("fileurl");
    case DocumentJSONKey::path:
        return QLatin1StringView("path");
    case DocumentJSONKey::url:
        return QLatin1StringView("url");
    // Within an asset object this counts only when mime is not a text.
    case DocumentJSONKey::uti:
        return QLatin1StringView("uti");
    case DocumentJSONKey::mime:
        return QLatin1StringView("mime");
    case DocumentJSONKey::ext:
        return QLatin1StringView("ext");
    case DocumentJSONKey::type:
        return QLatin1StringView("type");
    case DocumentJSONKey::sha1:
        return QLatin1StringView("sha1");
    case DocumentJSONKey::size:
        return QLatin1StringView("size");
    case DocumentJSONKey::iban:
        return QLatin1StringView("iban");
    // The duplicate switches have different defaults: skipping needs an explicit true, while
    // unarchiving and flagging happen unless their key is an explicit false.
    case DocumentJSONKey::onDuplicateSkip:
        return QLatin1StringView("onDuplicateSkip");
    case DocumentJSONKey::onDuplicateUnarchive:
        return QLatin1StringView("onDuplicateUnarchive");
    case DocumentJSONKey::onDuplicateFlag:
        return QLatin1StringView("onDuplicateFlag");
    case DocumentJSONKey::onDuplicateIncludeKeys:
        return QLatin1StringView("onDuplicateIncludeKeys");
    case DocumentJSONKey::onDuplicateExcludeKeys:
        return QLatin1StringView("onDuplicateExcludeKeys");
    }
    // Each enumerator returns above. A number cast to the enum from outside its cases would arrive
    // here, which is undefined behaviour, so callers must pass real cases.
    Q_UNREACHABLE();
    return {};
}

} // namespace kelvara
