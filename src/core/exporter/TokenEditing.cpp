/*
 * Provides the option menus, labels and previews for editing template tokens. All of them rest on
 * tokenSampleObject, a made-up value map that is run through the same transformedObject as real
 * exports, so a preview shows what an option really does. optionRows is the single table behind
 * the menus: tokenOptions turns its rows into titles, tokenHasMenu counts them, and
 * tokenDisplayString relies on their order. The two transformers at the end offer whole-template
 * previews by registered name.
 */
#include "core/exporter/TokenEditing.h"

#include "core/foundation/types/Vav.h"
#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/text/Localization.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/types/ValueTransformerRegistry.h"

#include <QDateTime>

namespace kelvara {
namespace {

// The id is what a token stores as its option. The titleKey is a localization key in which %@
// stands for a sample; a null one means the title is the library's currency.
struct OptionRow
{
    const char *id;
    const char *titleKey;
};

// The first row of each kind must be the one that behaves like no option at all, because
// tokenDisplayString hides its title. The ids must match the strings transformedObject compares;
// "iso", "long", "default" and "normalized" match none there and so get its fallback.
QList<OptionRow> optionRows(const QString &className)
{
    if (className == u"MVTokenDate")
        return {{"iso", "ISO: %@"},   {"short", "Localized: %@"}, {"year", "Year: %@"},
                {"month", "Month: %@"}, {"day", "Day: %@"},         {"week", "Week: %@"},
                {"weekday", "Weekday: %@"}, {"quarter", "Quarter: %@"}};
    if (className == u"MVTokenCurrency")
        return {{"default", "Default: %@"}, {"currency", "Name: %@"}, {"currencySymbol", "Symbol: %@"}};
    if (className == u"MVTokenAmount" || className == u"MVTokenNet" || className == u"MVTokenTax")
        return {{"normalized", nullptr},
                {"original", "Original"},
                {"normalizedFloor", "Original (without cents, %@)"},
                {"originalFloor", "Original (without cents)"}};
    if (className == u"MVTokenUID")
        return {{"long", "Long: %@"}, {"short", "Short: %@"}};
    if (className == u"MVTokenCounter") {
        static const char *const ids[] = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"};
        QList<OptionRow> rows;
        for (const char *id : ids)
            rows.append(OptionRow{id, "%@"});
        return rows;
    }
    return {};
}

// The key whose sample value a kind's option titles show.
QString sampleKey(const QString &className)
{
    if (className == u"MVTokenDate")
        return QStringLiteral("date");
    if (className == u"MVTokenCurrency")
        return QStringLiteral("currencyCode");
    if (className == u"MVTokenUID")
        return QStringLiteral("uid");
    if (className == u"MVTokenCounter")
        return QStringLiteral("counter");
    // The amount kinds end here too. The empty key makes tokenOptions keep the currency as the
    // filler.
    return QString();
}

} // namespace

TemplateObject tokenSampleObject(const TokenSampleContext &context)
{
    const QDateTime now = QDateTime::currentDateTime();
    const QVariant gross = QVariant::fromValue(Decimal::fromString(QStringLiteral("119.00")).value_or(Decimal()));
    const QVariant net = QVariant::fromValue(Decimal::fromString(QStringLiteral("100.00")).value_or(Decimal()));
    const QVariant tax = QVariant::fromValue(Decimal::fromString(QStringLiteral("19.00")).value_or(Decimal()));
    QVariantList tags;
    // Each tag is a map with a "title", one of the two shapes tagTitles reads.
    for (const char *title : {"tag1", "tag2", "tag3"})
        tags.append(QVariantMap{{QStringLiteral("title"), QString::fromLatin1(title)}});
    // The document pointer stays null, so values are read from this map. Its keys are the ones
    // after remappedTokenKey: a token's "date" is looked up as "dayDate", and an entry named
    // "date" would not be found.
    TemplateObject object;
    object.values = QVariantMap{
        {QStringLiteral("dayDate"), now},
        {QStringLiteral("today"), now},
        {QStringLiteral("mxPaymentDate"), now},
        {QStringLiteral("mxGross"), gross},
        {QStringLiteral("amountNormalized"), gross},
        {QStringLiteral("mxReadNet"), net},
        {QStringLiteral("mxNetNormalized"), net},
        {QStringLiteral("mxReadTax"), tax},
        {QStringLiteral("taxNormalized"), tax},
        {QStringLiteral("uid"), Vav::uid()},
        {QStringLiteral("currencyCode"), QStringLiteral("EUR")},
        {QStringLiteral("mxTags"), tags},
        {QStringLiteral("counter"), context.counter},
        {QStringLiteral("title"), localize(QStringLiteral("Title"))},
        {QStringLiteral("name"), QStringLiteral("123")},
        {QStringLiteral("notes"), localize(QStringLiteral("Notes"))},
        {QStringLiteral("mxCategoryTitle"), localize(QStringLiteral("Category"))},
        {QStringLiteral("mxContactTitle"), localize(QStringLiteral("Contact"))},
    };
    return object;
}

QList<TokenOption> tokenOptions(const QString &className, const TokenSampleContext &context)
{
    const QList<OptionRow> rows = optionRows(className);
    if (rows.isEmpty())
        return {};
    const TemplateObject sample = tokenSampleObject(context);
    QList<TokenOption> options;
    for (const OptionRow &row : rows) {
        const QString id = QString::fromLatin1(row.id);
        if (!row.titleKey) { // the normalised amount: the library's currency
            options.append({id, context.currency});
            continue;
        }
        const QString key = QString::fromLatin1(row.titleKey);
        // A title without a placeholder is only translated and needs no sample.
        if (!key.contains(u"%@")) {
            options.append({id, lc(key)});
            continue;
        }
        // This filler remains for the amount kinds, giving "Original (without cents, EUR)" when
        // the currency is EUR.
        QString filler = context.currency;
        if (className == u"MVTokenUID")
            filler = QStringLiteral("0123456789abcdef0123456789abcdef");
        if (const QString keyOfSample = sampleKey(className); !keyOfSample.isEmpty()) {
            // A temporary token carrying the row's id as its option, so the title shows that very
            // option at work: for counter 7, row "3" is titled "007".
            MVToken token{className, QString(), keyOfSample, id};
            if (className == u"MVTokenUID") {
                // A fixed uid keeps the menu titles the same each time. The long row shows all 32
                // characters, the short one "abcdef". The copy leaves the shared sample untouched.
                TemplateObject fixed = sample;
                fixed.values.insert(QStringLiteral("uid"), filler);
                filler = transformedObject(token, fixed).value_or(QString());
            } else {
                filler = transformedObject(token, sample).value_or(QString());
            }
        }
        options.append({id, lcc(key, {filler})});
    }
    return options;
}

bool tokenHasMenu(const MVToken &token) { return optionRows(token.className).size() >= 2; }

QString tokenDisplayString(const MVToken &token, const TokenSampleContext &context)
{
    if (!token.option)
        return token.title;
    const QList<TokenOption> options = tokenOptions(token.className, context);
    for (qsizetype i = 0; i < options.size(); ++i) {
        if (options.at(i).id != *token.option)
            continue;
        // Index 0 is the default option and adds nothing to the title. With counter 7, a token
        // titled "No" shows "No (0007)" for option "4" but only "No" for "1". An option id not
        // found in the list also falls through to the plain title.
        if (i >= 1 && !options.at(i).title.isEmpty())
            return lcc(QStringLiteral("%@ (%@)"), {token.title, options.at(i).title});
        break;
    }
    return token.title;
}

QString tokenDescription(const MVToken &token) { return QStringLiteral("<#%1 key=%2>").arg(token.title, token.key); }

QString tokenSampleString(const MVToken &token, const TokenSampleContext &context)
{
    const TemplateObject sample = tokenSampleObject(context);
    // A plain token without a key has no value to look up, so its title stands in before the
    // description is tried.
    if (token.className == u"MVToken" && token.key.isEmpty())
        return token.title;
    return transformedObject(token, sample).value_or(tokenDescription(token));
}

QString MVTokenTransformer::applyFormat(const QVariantList &pieces)
{
    QString result;
    for (const QVariant &piece : pieces) {
        if (piece.typeId() == QMetaType::QString)
            result += piece.toString();
        else if (piece.canConvert<MVToken>() && piece.typeId() == qMetaTypeId<MVToken>())
            result += tokenSampleString(piece.value<MVToken>());
    }
    return result;
}

QVariant MVTokenTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString)
        return QVariant();
    const std::optional<QVariant> read = mxKelvaraDataUnserialize(value.toString());
    // Only a stored list is previewed; other text gives an invalid variant.
    if (!read || read->typeId() != QMetaType::QVariantList)
        return QVariant();
    return applyFormat(read->toList());
}

// Gives a description of the value, not the stored template: a preview cannot be turned back into
// its tokens.
QVariant MVTokenTransformer::reverseTransformedValue(const QVariant &value) const { return objectDescription(value); }

QVariant MVTokenFilePathTransformer::transformedValue(const QVariant &value) const
{
    if (value.typeId() != QMetaType::QString)
        return QVariant();
    const std::optional<QString> path = filePathForObject(tokenSampleObject(), value);
    if (!path || path->isEmpty())
        return QVariant();
    QStringList parts;
    // Empty, "." and ".." parts are dropped, so the shown path is relative and has no step
    // upwards: "/a//../b" becomes "a/b.pdf". If no part is left there is no preview, rather than a
    // bare ".pdf".
    for (const QString &part : path->split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..")
            continue;
        parts.append(part);
    }
    if (parts.isEmpty())
        return QVariant();
    return lcc(QStringLiteral("%@.pdf"), {parts.join(u'/')});
}

void registerTokenTransformers()
{
    // Neither class declares fields of its own, so one instance of each is enough.
    ValueTransformerRegistry &registry = ValueTransformerRegistry::shared();
    registry.setValueTransformer(std::make_shared<MVTokenTransformer>(), QStringLiteral("MVTokenTransformer"));
    registry.setValueTransformer(std::make_shared<MVTokenFilePathTransformer>(),
                                 QStringLiteral("MVTokenFilePathTransformer"));
}

} // namespace kelvara
