/*
 * Keeps a document's tax amounts by rate as one JSON object in its `taxDetailsJson` text, for
 * example {"19":3.8,"7":0.7}. Reads decode that text into a map through mxTaxDetailsObject(), and
 * changes go back as a whole through setMxTaxDetailsObject(), so altering one rate means decoding,
 * editing and encoding the full map. Changing the details does not touch the document's total;
 * mxTaxUpdateSum() has to run afterwards, as setTaxForRate() does. Lookups try the key's text
 * first and then its numeric value, because stored keys may spell a rate differently. The last
 * function offers the same data as computed keys.
 */
#include "core/model/TaxDetails.h"

#include "core/model/ComputedKeys.h"
#include "core/model/DocumentKinds.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/decimal/TaxRate.h"

#include <QRegularExpression>
#include <QVariantMap>

#include <charconv>
#include <cmath>

namespace kelvara {

namespace {

Error decodingError(JsonError code, const QString &message)
{
    return Error::make(QString::fromLatin1(kJsonErrorDomain), code, message);
}

// The map of the text as MxJSONEncoder writes it ({"19":3.8,"7":0.7}: no
// white space, keys of plain printable ASCII, numbers without exponent and
// of few digits), read as the shared decoder reads it; nothing for any other
// text, which the decoder then reads.
std::optional<QMap<QString, Decimal>> decodeWrittenTaxDetails(QStringView text)
{
    const qsizetype size = text.size();
    if (size < 2 || text.front() != u'{' || text.back() != u'}')
        return std::nullopt;
    QMap<QString, Decimal> details;
    qsizetype at = 1;
    // The index of the closing brace, which bounds the scan. In {"19":3.8} it is 9: the key spans
    // 2 to 4, the number 6 to 9, and reaching 9 after a number ends the map.
    const qsizetype end = size - 1;
    if (at == end)
        return details;
    const auto isDigit = [&](qsizetype i) { return i < end && text[i] >= u'0' && text[i] <= u'9'; };
    while (true) {
        // Reading text[at] is within bounds here: the empty object has returned already, and a
        // comma is accepted further down only when another character stands before the brace.
        if (text[at] != u'"')
            return std::nullopt;
        const qsizetype keyFrom = ++at;
        while (at < end && text[at] != u'"') {
            const char16_t c = text[at].unicode();
            if (c < 0x20 || c > 0x7E || c == u'\\')
                return std::nullopt;
            ++at;
        }
        // Also catches a key without a closing quote, where `at` has run up to `end`. The step of
        // two below may land on `end`; isDigit() then answers false and the text is refused.
        if (at + 1 >= end || text[at + 1] != u':')
            return std::nullopt;
        const QStringView key = text.sliced(keyFrom, at - keyFrom);
        at += 2;
        // -?(0|[1-9][0-9]*)(\.[0-9]+)?, at most 18 digits before the point
        // and 30 in all, so the decoder neither overflows nor rounds.
        const qsizetype numberFrom = at;
        if (at < end && text[at] == u'-')
            ++at;
        const qsizetype wholeFrom = at;
        // A zero may stand before the point but not before another digit: "0.7" passes, "07" does
        // not.
        if (!isDigit(at) || (text[at] == u'0' && isDigit(at + 1)))
            return std::nullopt;
        while (isDigit(at))
            ++at;
        const qsizetype wholeDigits = at - wholeFrom;
        qsizetype fractionDigits = 0;
        if (at < end && text[at] == u'.') {
            ++at;
            while (isDigit(at)) {
                ++at;
                ++fractionDigits;
            }
            if (fractionDigits == 0)
                return std::nullopt;
        }
        if (wholeDigits > 18 || wholeDigits + fractionDigits > 30)
            return std::nullopt;
        const QStringView number = text.sliced(numberFrom, at - numberFrom);
        // Whole amounts skip the decimal parser; at most 18 digits fit a signed 64-bit integer.
        if (fractionDigits == 0) {
            bool ok = false;
            const qint64 integer = number.toLongLong(&ok);
            if (!ok)
                return std::nullopt;
            details.insert(key.toString(), Decimal(integer));
        } else {
            const std::optional<Decimal> amount = Decimal::fromString(number);
            if (!amount || amount->isNaN())
                return std::nullopt;
            // With a repeated key the later amount replaces the earlier one.
            details.insert(key.toString(), *amount);
        }
        if (at == end)
            return details;
        if (text[at] != u',' || at + 1 >= end)
            return std::nullopt;
        ++at;
    }
}

// The map of a stored text as the strict shared decoder reads it: an object
// whose members are all numbers (kept exactly).
Result<QMap<QString, Decimal>> decodeTaxDetails(const QString &text)
{
    // An empty optional means the text is not in the written form, not that it is wrong; the
    // general decoder below decides that.
    if (std::optional<QMap<QString, Decimal>> written = decodeWrittenTaxDetails(text))
        return *std::move(written);
    const Result<QVariant> parsed = mxJSONDecoder().read(text);
    if (!parsed)
        return parsed.error();
    if (variantKind(parsed.value()) != VariantKind::Map)
        return decodingError(JsonError::typeMismatch, QStringLiteral("Tax details must be an object of amounts by rate, not ")
                                                          % objectDescription(parsed.value()));
    QMap<QString, Decimal> details;
    const QVariantMap object = parsed.value().toMap();
    for (auto it = object.cbegin(); it != object.cend(); ++it) {
        // The kind is checked before the conversion, so an amount stored as text is an error. One
        // such member rejects the whole map; no partial result is returned.
        if (isJsonNumberKind(variantKind(it.value()))) {
            if (const std::optional<Decimal> amount = toDecimalNumber(it.value())) {
                details.insert(it.key(), *amount);
                continue;
            }
        }
        return decodingError(JsonError::typeMismatch, QStringLiteral("The amount of rate \"") % it.key()
                                                          % QStringLiteral("\" must be a number, not ")
                                                          % objectDescription(it.value()));
    }
    return details;
}

// A number's own text where the key formatter gives none (NaN, infinities).
QString numberDescription(double value)
{
    // NaN is tested first and loses its sign; the infinities keep theirs.
    if (std::isnan(value))
        return QStringLiteral("nan");
    if (std::isinf(value))
        return value < 0 ? QStringLiteral("-inf") : QStringLiteral("inf");
    return Decimal::fromDouble(value).toString();
}

// The rate a key stands for, when the whole key is a plain decimal number
// ("19", "7.25", ".5", "19.0"); nothing for any other text.
bool isPlainNumber(const QString &key)
{
    static const QRegularExpression plainNumber(QStringLiteral(R"(\A[+-]?(\d+\.?\d*|\.\d+)([eE][+-]?\d+)?\z)"));
    const auto isDigit = [](QChar c) { return c >= u'0' && c <= u'9'; };
    const qsizetype size = key.size();
    qsizetype at = 0;
    const auto skipDigits = [&] {
        const qsizetype from = at;
        while (at < size && isDigit(key[at]))
            ++at;
        return at - from;
    };
    for (QChar c : key) {
        // The pattern is the rule; the loop below only reads ASCII texts.
        if (c.unicode() >= 0x80)
            return plainNumber.match(key).hasMatch();
    }
    // Follows the pattern by hand: optional sign, digits with an optional point, optional
    // exponent. At least one digit must stand before or after the point, so "19." and ".5" pass
    // while "." and the empty key fail. An exponent mark needs digits, so "1e" fails.
    if (at < size && (key[at] == u'+' || key[at] == u'-'))
        ++at;
    const qsizetype whole = skipDigits();
    if (at < size && key[at] == u'.') {
        ++at;
        if (skipDigits() == 0 && whole == 0)
            return false;
    } else if (whole == 0) {
        return false;
    }
    if (at < size && (key[at] == u'e' || key[at] == u'E')) {
        ++at;
        if (at < size && (key[at] == u'+' || key[at] == u'-'))
            ++at;
        if (skipDigits() == 0)
            return false;
    }
    // Anything left over, as in "19 %", makes the key no number.
    return at == size;
}

std::optional<Decimal> rateOfKey(const QString &key)
{
    // The check comes first so that parseLoose() sees keys that are numbers as a whole, and its
    // own leniency does not decide what counts as a rate.
    if (!isPlainNumber(key))
        return std::nullopt;
    const Decimal rate = Decimal::parseLoose(key);
    return rate.isNaN() ? std::nullopt : std::optional<Decimal>(rate);
}

// Whether `key` is the key `canonicalKey` written by another hand: the same
// rate after the key formatter's rounding.
bool isKeyOfRate(const QString &key, const QString &canonicalKey)
{
    if (key == canonicalKey)
        return true;
    const std::optional<Decimal> rate = rateOfKey(key);
    // A key that is no number gives an empty rate and matches by its text alone. The formatter's
    // result is optional too, and an empty one equals no key.
    return rate && mxTaxRateKeyFormatter().string(*rate) == canonicalKey;
}

// Replaces the amount of one rate; `key` must already be in the formatter's spelling, or in the
// fallback the callers use. Reading, editing and writing share one performAndWait() so that other
// work on the context cannot come between them and lose a change. These calls nest, since
// setTaxForRate() gets here from inside its own.
void setDetail(DocumentSchema &document, const QString &key, const std::optional<Decimal> &amount)
{
    document.managedObjectContext()->performAndWait([&] {
        QMap<QString, Decimal> details = mxTaxDetailsObject(document);
        // Removes each spelling of the rate, not just the canonical one; otherwise an old "19.0"
        // could stay beside a new "19" and be counted twice in the sum. erase() returns the
        // following position, so the loop advances in just one of the two branches.
        for (auto it = details.begin(); it != details.end();)
            it = isKeyOfRate(it.key(), key) ? details.erase(it) : std::next(it);
        // No amount, or NaN, leaves the rate removed.
        if (amount && !amount->isNaN())
            details.insert(key, *amount);
        setMxTaxDetailsObject(document, details);
    });
}

// The floating-point number of a whole text (as the platform's Double(text)
// reads it: an optional sign, digits, fraction, exponent, "inf", "nan");
// 0 for anything else.
double percentOfKey(const QString &key)
{
    const QByteArray utf8 = key.toUtf8();
    const char *begin = utf8.constData();
    const char *end = begin + utf8.size();
    // std::from_chars() does not accept a leading plus, so it is skipped here. The minus test
    // keeps "+-5" from then being read as -5.
    if (begin != end && *begin == '+') {
        ++begin;
        if (begin != end && *begin == '-')
            return 0;
    }
    if (begin == end)
        return 0;
    double value = 0;
    const auto [stop, error] = std::from_chars(begin, end, value);
    // A number followed by other text, such as "19%", and one beyond the range of a double both
    // give 0.
    if (error != std::errc() || stop != end)
        return 0;
    return value;
}

} // namespace

TaxDetail::TaxDetail(double percent, const Decimal &amount)
    : m_percent(percent), m_amount(amount.rounded(2, Decimal::RoundingMode::Bankers))
{
}

QVariantMap TaxDetail::toVariantMap() const
{
    return QVariantMap{{QStringLiteral("percent"), m_percent}, {QStringLiteral("amount"), QVariant::fromValue(m_amount)}};
}

// Gives the amounts unrounded, as stored. A missing text and one that cannot be decoded both give
// an empty map; the latter also logs a warning, so callers cannot tell the two apart from the
// result.
QMap<QString, Decimal> mxTaxDetailsObject(const DocumentSchema &document)
{
    const std::optional<QString> stored = document.taxDetailsJson();
    if (!stored)
        return {};
    Result<QMap<QString, Decimal>> details = decodeTaxDetails(*stored);
    if (!details) {
        log.warning(QStringLiteral("Error decoding tax details: ") % details.error().message);
        return {};
    }
    return details.value();
}

// Replaces the whole stored map. NaN amounts are left out, and an empty map is encoded like any
// other. It enters no performAndWait() itself, so a caller that reads the map first must hold both
// steps together, as setDetail() does.
void setMxTaxDetailsObject(DocumentSchema &document, const QMap<QString, Decimal> &details)
{
    QVariantMap map;
    for (auto it = details.cbegin(); it != details.cend(); ++it) {
        if (!it.value().isNaN())
            map.insert(it.key(), QVariant::fromValue(it.value()));
    }
    document.setTaxDetailsJson(MxJSONEncoder().encodeToString(map));
}

// The list follows the map's order, which compares keys as text: "19" comes before "7". A key that
// is no number appears with percent 0.
QList<TaxDetail> mxTaxDetailsList(const DocumentSchema &document)
{
    QList<TaxDetail> list;
    const QMap<QString, Decimal> details = mxTaxDetailsObject(document);
    for (auto it = details.cbegin(); it != details.cend(); ++it)
        list.append(TaxDetail(percentOfKey(it.key()), it.value()));
    return list;
}

void mxSetTaxDetailWithPercent(DocumentSchema &document, double percent, const std::optional<Decimal> &amount)
{
    // The fallback gives NaN and infinite rates a key of their own where the formatter returns
    // nothing.
    setDetail(document, mxTaxRateKeyFormatter().string(percent).value_or(numberDescription(percent)), amount);
}

void mxSetTaxDetailWithPercent(DocumentSchema &document, const Decimal &percent, const std::optional<Decimal> &amount)
{
    setDetail(document, mxTaxRateKeyFormatter().string(percent).value_or(percent.toString()), amount);
}

// Adds the amounts after each is rounded to cents: two details of 0.125 give 0.24, not 0.25.
void mxTaxUpdateSum(DocumentSchema &document)
{
    document.managedObjectContext()->performAndWait([&] {
        Decimal sum;
        for (const TaxDetail &detail : mxTaxDetailsList(document))
            sum += detail.amount();
        document.setTax(sum);
    });
}

// Leaves the document's tax total as it was.
void removeAllTaxValues(DocumentSchema &document)
{
    setMxTaxDetailsObject(document, {});
}

// Makes this the document's one rate. Clearing comes first so that other rates drop out, and the
// sum last so that it sees the new detail: {"7":0.7} with amount 3.8 at 19 percent ends with a
// single detail and a tax of 3.8. Note that the amount precedes the percent here, unlike in
// mxSetTaxDetailWithPercent().
void setTaxForRate(DocumentSchema &document, const Decimal &amount, double percent)
{
    document.managedObjectContext()->performAndWait([&] {
        removeAllTaxValues(document);
        mxSetTaxDetailWithPercent(document, percent, amount);
        mxTaxUpdateSum(document);
    });
}

std::optional<Decimal> taxForRate(const DocumentSchema &document, double percent, bool isSigned)
{
    return document.managedObjectContext()->performAndWait(
        [&] { return taxForRate(document, mxTaxDetailsObject(document), percent, isSigned); });
}

// Takes details that are already decoded, so a caller asking for several rates parses the text
// once.
std::optional<Decimal> taxForRate(const DocumentSchema &document, const QMap<QString, Decimal> &details, double percent,
                                  bool isSigned)
{
    return taxForRate(document, details, TaxRateLookup(percent), isSigned);
}

// Holds the rate as text and as a number, so one lookup can serve many maps. The text comes from
// numberDescription(), not from the key formatter, so the formatter's rounding is not applied.
TaxRateLookup::TaxRateLookup(double percent) : m_key(numberDescription(percent)), m_rate(Decimal::fromDouble(percent))
{
}

std::optional<Decimal> taxForRate(const QMap<QString, Decimal> &details, const TaxRateLookup &lookup)
{
    if (const auto exact = details.constFind(lookup.key()); exact != details.cend())
        return *exact;
    const Decimal &rate = lookup.rate();
    // A NaN rate can match by its text alone, which has been tried above.
    if (rate.isNaN())
        return std::nullopt;
    for (auto it = details.cbegin(); it != details.cend(); ++it) {
        // Finds other spellings: for 19 percent a stored "19.0" misses the text search but equals
        // 19 here. The values are compared without the rounding that isKeyOfRate() applies, and
        // the first match in key order is taken.
        if (rateOfKey(it.key()) == rate)
            return it.value();
    }
    return std::nullopt;
}

std::optional<Decimal> taxForRate(const DocumentSchema &document, const QMap<QString, Decimal> &details,
                                  const TaxRateLookup &lookup, bool isSigned)
{
    return document.managedObjectContext()->performAndWait([&]() -> std::optional<Decimal> {
        const std::optional<Decimal> amount = taxForRate(details, lookup);
        if (!amount)
            return std::nullopt;
        // Credit documents keep the stored sign; for others a signed amount is negated, so 3.8
        // becomes -3.8.
        if (isSigned && !mxIsCredit(document))
            return mxNegative(*amount);
        return amount;
    });
}

std::optional<Decimal> mxValue(const Decimal &value)
{
    if (value.isNaN())
        return std::nullopt;
    return value;
}

std::optional<Decimal> mxNegative(const Decimal &value)
{
    static const Decimal minusOne(-1);
    if (value.isNaN())
        return std::nullopt;
    return value * minusOne;
}

void registerTaxDetailsComputedKeys()
{
    const QString &entity = kDocumentSchemaEntityName;
    // Both keys are derived from this one attribute, so a change to it affects both.
    const QStringList affectedBy = {QStringLiteral("taxDetailsJson")};
    const auto document = [](const Record &record) -> const DocumentSchema & {
        // The cast is unchecked and relies on the keys being registered for the document entity.
        return static_cast<const DocumentSchema &>(record);
    };
    // The getters capture `document` by copy because they outlive this function's locals. This key
    // gives the amounts as stored, while the list below gives them rounded to cents.
    ComputedKeys::add(entity, QStringLiteral("mxTaxDetailsObject"),
                      [document](const Record &r) {
                          QVariantMap map;
                          const QMap<QString, Decimal> details = mxTaxDetailsObject(document(r));
                          for (auto it = details.cbegin(); it != details.cend(); ++it)
                              map.insert(it.key(), QVariant::fromValue(it.value()));
                          return QVariant(map);
                      },
                      affectedBy);
    ComputedKeys::add(entity, QStringLiteral("mxTaxDetailsList"),
                      [document](const Record &r) {
                          QVariantList list;
                          for (const TaxDetail &detail : mxTaxDetailsList(document(r)))
                              list.append(detail.toVariantMap());
                          return QVariant(list);
                      },
                      affectedBy);
}

} // namespace kelvara
