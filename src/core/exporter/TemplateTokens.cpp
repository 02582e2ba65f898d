/*
 * Expands templates, lists of literal texts and tokens, into display strings or file paths. Both
 * public forms go through expand, which obtains the list from templateList, asks transformedObject
 * for each token's text and tidies the joined result. transformedObject picks the formatting by
 * the token's class name and reads values through TemplateObject, so documents and plain value
 * maps share one path. installExportNameTemplates hooks the same expansion into the export file
 * names.
 */
#include "core/exporter/TemplateTokens.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/decimal/DecimalOperations.h"
#include "core/foundation/files/FileNameSanitizer.h"
#include "core/foundation/text/StringHelpers.h"
#include "core/foundation/time/DateFormatting.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/types/MVDateTransformers.h"
#include "core/foundation/types/MVValueTransformers.h"
#include "core/model/DocumentSchema.h"
#include "core/model/DocumentTags.h"
#include "core/model/SortDescriptor.h"
#include "core/model/TagSchema.h"
#include "core/storage/DocumentFileNames.h"

#include <QDateTime>
#include <QLocale>

#include <unicode/ucurr.h>

#include <algorithm>

namespace kelvara {
namespace {

bool isMissing(const QVariant &value) { return !value.isValid() || value.isNull(); }

QString amountText(const QVariant &value)
{
    if (isMissing(value))
        return {};
    // The transformer answers with a variant; anything but a string in it counts as no text.
    const QVariant text = MVAmountTransformer().transformedValue(value);
    return text.typeId() == QMetaType::QString ? text.toString() : QString();
}

QString floorText(const QVariant &value)
{
    // Accepts a decimal or a text holding one. The digits after the point are dropped, not rounded
    // to nearest: 119.99 gives 119.
    const std::optional<Decimal> number = decimalOrTextIn(value);
    if (!number)
        return {};
    return number->rounded(0, Decimal::RoundingMode::Down).toString();
}

std::optional<QString> dateText(const QVariant &value, const std::optional<QString> &option)
{
    // A value that is present but is no QDateTime is shown by its description, whatever the option
    // says.
    if (value.typeId() != QMetaType::QDateTime)
        return isMissing(value) ? std::nullopt : std::optional<QString>(objectDescription(value));
    const QDateTime date = value.toDateTime();
    const QString chosen = option.value_or(QString());
    if (chosen == QStringLiteral("short")) {
        const QVariant text = MVShortDateTransformer().transformedValue(value);
        return text.toString();
    }
    if (chosen == QStringLiteral("relative")) {
        const QVariant text = MVRelativeDateTransformer().transformedValue(value);
        return text.toString();
    }
    // Options missing from this table, such as "iso", and a token without an option use the
    // yyyy-MM-dd fallback below. The fixed en_US locale keeps the result independent of the user's
    // settings, unlike "short" and "relative", which returned above.
    static const QHash<QString, QString> patterns{
        {QStringLiteral("year"), QStringLiteral("yyyy")},  {QStringLiteral("month"), QStringLiteral("MM")},
        {QStringLiteral("day"), QStringLiteral("dd")},     {QStringLiteral("week"), QStringLiteral("ww")},
        {QStringLiteral("weekday"), QStringLiteral("EEEE")}, {QStringLiteral("quarter"), QStringLiteral("qq")},
    };
    return mxFormat(date, patterns.value(chosen, QStringLiteral("yyyy-MM-dd")), QStringLiteral("en_US"));
}

QStringList tagTitles(const TemplateObject &object)
{
    QStringList titles;
    if (object.document) {
        for (TagSchema *tag : mxTags(*object.document))
            titles.append(tag->title().value_or(QString()));
    } else {
        // In a value map a tag may be a map with a "title" or simply the title itself.
        for (const QVariant &tag : object.values.value(QStringLiteral("mxTags")).toList())
            titles.append(tag.typeId() == QMetaType::QVariantMap ? tag.toMap().value(QStringLiteral("title")).toString()
                                                                 : tag.toString());
    }
    // A null QString equals an empty one, so this drops tags without a title, which would
    // otherwise leave stray spaces in the joined text. Sorting makes the text independent of the
    // order in which the tags are stored.
    titles.removeAll(QString());
    titles.removeDuplicates();
    std::sort(titles.begin(), titles.end(),
              [](const QString &a, const QString &b) { return localizedStandardCompare(a, b) < 0; });
    return titles;
}

std::optional<QString> amountTokenText(const MVToken &token, const TemplateObject &object)
{
    const QString option = token.option.value_or(QString());
    // The starting pair serves MVTokenAmount; the net and tax kinds replace both keys. Any further
    // amount kind needs its own branch here as well as a place in transformedObject's list, or it
    // would show the gross.
    QString original = QStringLiteral("mxGross");
    QString normalized = QStringLiteral("amountNormalized");
    if (token.className == QStringLiteral("MVTokenNet")) {
        original = QStringLiteral("mxReadNet");
        normalized = QStringLiteral("mxNetNormalized");
    } else if (token.className == QStringLiteral("MVTokenTax")) {
        original = QStringLiteral("mxReadTax");
        normalized = QStringLiteral("taxNormalized");
    }
    if (option == QStringLiteral("original"))
        return amountText(object.value(original));
    if (option == QStringLiteral("originalFloor"))
        return floorText(object.value(original));
    if (option == QStringLiteral("normalizedFloor"))
        return floorText(object.value(normalized));
    // Reached for "normalized", for no option and for an unknown one.
    return amountText(object.value(normalized));
}

// The user's locale's name (or symbol) of an ISO currency code; the code
// when ICU has none.
QString currencyDisplayText(const QString &code, bool symbol)
{
    // ISO codes have three letters. Other text is shown unchanged and never reaches ICU.
    if (code.size() != 3)
        return code;
    // ICU may return the pointer it was given when it knows no name, so the result can point into
    // iso. This string must therefore live until fromUtf16 has copied the characters.
    const std::u16string iso = code.toUpper().toStdU16String();
    UErrorCode status = U_ZERO_ERROR;
    UBool isChoiceFormat = false;
    int32_t length = 0;
    const UChar *name = ucurr_getName(iso.c_str(), QLocale().name().toUtf8().constData(),
                                      symbol ? UCURR_SYMBOL_NAME : UCURR_LONG_NAME, &isChoiceFormat, &length, &status);
    if (U_FAILURE(status) || !name)
        return code;
    return QString::fromUtf16(name, length);
}

// Brings the accepted forms to one list: a list passes through as it is, a string is unserialized
// first. Nothing means unreadable, which differs from an empty list, although expand returns
// nothing for both.
std::optional<QVariantList> templateList(const QVariant &templateOrText)
{
    if (templateOrText.typeId() == QMetaType::QVariantList)
        return templateOrText.toList();
    if (templateOrText.typeId() != QMetaType::QString)
        return std::nullopt;
    const std::optional<QVariant> read = mxKelvaraDataUnserialize(templateOrText.toString());
    if (!read)
        return std::nullopt;
    // Stored text holding a lone text is the template of that one piece.
    if (read->typeId() == QMetaType::QString)
        return QVariantList{*read};
    if (read->typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return read->toList();
}

std::optional<QString> expand(const TemplateObject &object, const QVariant &templateOrText, bool filePath)
{
    const std::optional<QVariantList> pieces = templateList(templateOrText);
    if (!pieces)
        return std::nullopt;
    QString joined;
    for (const QVariant &piece : *pieces) {
        // canConvert alone would also admit types that merely convert to a token, so the exact
        // type is required. Pieces that are neither token nor text add nothing.
        if (piece.canConvert<MVToken>() && piece.typeId() == qMetaTypeId<MVToken>()) {
            std::optional<QString> text = transformedObject(piece.value<MVToken>(), object);
            if (!text)
                continue;
            // Cleaning happens per token, before joining, because afterwards a "/" from a value
            // could not be told from one typed in the template. A title "a/b" followed by the text
            // "/x" gives "a-b/x".
            joined += filePath ? stringBySanitizingFileNameWithReplacement(*text, QStringLiteral("-")) : *text;
            continue;
        }
        if (piece.typeId() == QMetaType::QString)
            joined += piece.toString();
    }
    // Collapsing after the join also closes the gap of a token without a value: "A ", nothing and
    // " B" join with two spaces and end as "A B".
    const QString result = strip(collapse(joined));
    if (result.isEmpty())
        return std::nullopt;
    return result;
}

// Keeps the pieces already unserialized, so expanding for one document after another does not
// parse the stored text again.
class StoredExportNameTemplate : public ExportNameTemplate
{
public:
    explicit StoredExportNameTemplate(QVariantList pieces) : m_pieces(std::move(pieces)) {}
    std::optional<QString> filePathForObject(DocumentSchema &document) const override
    {
        // The qualified name is needed: inside the class, filePathForObject means this method,
        // which hides the free function.
        return kelvara::filePathForObject(TemplateObject{&document, {}}, m_pieces);
    }

private:
    QVariantList m_pieces;
};

} // namespace

QVariant TemplateObject::value(const QString &key) const
{
    // A document takes precedence; the map is then not consulted, even for a key the document
    // lacks.
    if (document)
        return document->valueForKey(key);
    return values.value(key);
}

QString remappedTokenKey(const QString &key)
{
    static const QHash<QString, QString> table{
        {QStringLiteral("category"), QStringLiteral("mxCategoryTitle")},
        {QStringLiteral("category.title"), QStringLiteral("mxCategoryTitle")},
        {QStringLiteral("contact"), QStringLiteral("mxContactTitle")},
        {QStringLiteral("contact.title"), QStringLiteral("mxContactTitle")},
        {QStringLiteral("date"), QStringLiteral("dayDate")},
        {QStringLiteral("paymentDate"), QStringLiteral("mxPaymentDate")},
        {QStringLiteral("sender.title"), QStringLiteral("mxContactTitle")},
        {QStringLiteral("tags"), QStringLiteral("mxTags")},
    };
    return table.value(key, key);
}

std::optional<QString> transformedObject(const MVToken &token, const TemplateObject &object)
{
    const QString &kind = token.className;
    // Amounts are handled before the key is looked at, since their class name and option alone
    // choose the value.
    if (kind == QStringLiteral("MVTokenAmount") || kind == QStringLiteral("MVTokenNet")
        || kind == QStringLiteral("MVTokenTax"))
        return amountTokenText(token, object);
    const QString key = remappedTokenKey(token.key);
    // Tags must come before the missing check: tagTitles fetches them itself, and an object
    // without tags yields an empty text rather than nothing.
    if (kind == QStringLiteral("MVTokenTags"))
        return tagTitles(object).join(u' ');
    const QVariant value = object.value(key);
    if (isMissing(value))
        return std::nullopt;
    if (kind == QStringLiteral("MVTokenDate"))
        return dateText(value, token.option);
    const QString text = value.typeId() == QMetaType::QString ? value.toString() : objectDescription(value);
    // The short form is the last six characters; a text of six or fewer stays whole.
    if (kind == QStringLiteral("MVTokenUID"))
        return token.option == QStringLiteral("short") ? text.right(6) : text;
    if (kind == QStringLiteral("MVTokenCounter")) {
        bool isNumber = false;
        // The option is the minimum number of digits: counter 7 with option "4" gives "0007".
        // Longer numbers are not cut, so 12345 stays 12345. An option that is no number, or lies
        // outside 2 to 10, leaves the counter unpadded.
        const int digits = token.option.value_or(QString()).toInt(&isNumber);
        if (!isNumber || digits < 2 || digits > 10)
            return text;
        return text.rightJustified(digits, u'0');
    }
    if (kind == QStringLiteral("MVTokenCurrency")) {
        // The options are the stored locale keys of the currency's name and
        // symbol; anything else shows the code.
        const QString option = token.option.value_or(QString());
        if (option != QStringLiteral("currency") && option != QStringLiteral("currencySymbol"))
            return text;
        return currencyDisplayText(text, option == QStringLiteral("currencySymbol"));
    }
    return text;
}

std::optional<QString> stringForObject(const TemplateObject &object, const QVariant &templateOrText)
{
    return expand(object, templateOrText, false);
}

std::optional<QString> filePathForObject(const TemplateObject &object, const QVariant &templateOrText)
{
    return expand(object, templateOrText, true);
}

void installExportNameTemplates()
{
    // The text is parsed here, once per template object. A null pointer tells the caller that the
    // text is unreadable.
    setExportNameTemplateUnserializer([](const QString &text) -> std::shared_ptr<const ExportNameTemplate> {
        const std::optional<QVariantList> pieces = templateList(text);
        if (!pieces)
            return nullptr;
        return std::make_shared<StoredExportNameTemplate>(*pieces);
    });
}

} // namespace kelvara
