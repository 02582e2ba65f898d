/*
 * Builds the index record of one document from its raw values, the names it refers to and a few
 * localised words. makeSpotlightRecord() does this in steps that lean on each other: the
 * completion date decides the paid keyword, and the title must be chosen before the file name and
 * reference are compared with it. The amount goes through spotlightAmountText(), which uses ICU
 * for the currency format. The rest are small helpers that decide when a text counts as missing,
 * as equal or as too long.
 */
#include "core/desktopsearch/DocumentRecordAssembly.h"

#include "core/foundation/text/Localization.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DayNumber.h"
#include "core/foundation/types/UTType.h"

#include <QLocale>
#include <QTextBoundaryFinder>
#include <QTimeZone>

#include <unicode/unum.h>

#include <memory>

namespace kelvara {

namespace {

// Blanks alone count as missing here, unlike in isEmptyText(): a contact of two spaces cannot
// become the title, yet it is kept as a keyword.
bool isBlank(const std::optional<QString> &text)
{
    return !text || text->trimmed().isEmpty();
}

bool isEmptyText(const std::optional<QString> &text)
{
    return !text || text->isEmpty();
}

bool sameText(const QString &a, const QString &b)
{
    // Composed and decomposed forms of the same letter compare equal, such as "é" as one code
    // point or as "e" with a combining accent. Case still matters.
    return a.normalized(QString::NormalizationForm_C) == b.normalized(QString::NormalizationForm_C);
}

// The first `limit` user-perceived characters of `text`.
QString firstGraphemes(const QString &text, qsizetype limit)
{
    if (text.size() <= limit)
        return text; // never more graphemes than code units
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    qsizetype count = 0;
    qsizetype position = 0;
    // Each step moves to the end of one grapheme. For "e", a combining accent and "x" with a limit
    // of 1, the first boundary is 2, so the accent stays with its letter.
    while (count < limit) {
        const qsizetype next = finder.toNextBoundary();
        // The finder ran past the end, so the text has fewer graphemes than the limit and is
        // returned whole.
        if (next < 0)
            return text;
        position = next;
        ++count;
    }
    return text.left(position);
}

struct NumberFormatCloser
{
    void operator()(UNumberFormat *format) const { unum_close(format); }
};

} // namespace

SpotlightDocumentWords SpotlightDocumentWords::localized()
{
    const Localization &localization = Localization::shared();
    // The values follow the order of the fields: the credit word fills `income`, the debit word
    // `expense`.
    return {localization.lc(QStringLiteral("export.doctype.credit")),
            localization.lc(QStringLiteral("export.doctype.debit")),
            localization.lc(QStringLiteral("export.doctype.document")), localization.lc(QStringLiteral("Paid"))};
}

std::optional<QString> spotlightAmountText(double value, const std::optional<QString> &currency)
{
    // An empty currency is treated like a missing one.
    QString code = currency.value_or(QString());
    if (code.isEmpty())
        code = QLocale().currencySymbol(QLocale::CurrencyIsoCode);
    if (code.isEmpty())
        code = QStringLiteral("EUR");
    UErrorCode status = U_ZERO_ERROR;
    const QByteArray localeName = QLocale().name().toUtf8();
    const std::unique_ptr<UNumberFormat, NumberFormatCloser> format(
        unum_open(UNUM_CURRENCY, nullptr, 0, localeName.constData(), nullptr, &status));
    if (U_FAILURE(status) || !format)
        return std::nullopt;
    unum_setTextAttribute(format.get(), UNUM_CURRENCY_CODE, reinterpret_cast<const UChar *>(code.utf16()),
                          int32_t(code.size()), &status);
    if (U_FAILURE(status))
        return std::nullopt;
    UChar buffer[128];
    const int32_t length = unum_formatDouble(format.get(), value, buffer, 128, nullptr, &status);
    // U_FAILURE lets warnings pass. A result of exactly 128 units fills the buffer without a
    // closing NUL, which is why the string is built from the length.
    if (U_FAILURE(status) || length <= 0 || length > 128)
        return std::nullopt;
    return QString(reinterpret_cast<const QChar *>(buffer), length);
}

SpotlightRecord makeSpotlightRecord(const SpotlightDocumentValues &values, const SpotlightDocumentNames &names,
                                    const SpotlightDocumentWords &words, const std::optional<QByteArray> &thumbnailData)
{
    const Calendar calendar = currentCalendar();
    SpotlightRecord record;

    QString kind;
    // A document that has a type is named by it, or by the general word when the type's name is
    // blank. The credit flag counts only for documents without a type.
    if (values.hasDocumentType)
        kind = isBlank(names.doctype) ? words.document : *names.doctype;
    else
        kind = values.isCredit ? words.income : words.expense;

    record.completionDate = dateFromDayNumber(values.paymentDayNumber, calendar);

    if (!isEmptyText(names.contact))
        record.keywords.append(*names.contact);
    if (!isEmptyText(names.category))
        record.keywords.append(*names.category);
    for (const QString &tag : names.tags) {
        if (!tag.isEmpty())
            record.keywords.append(tag);
    }

    for (const std::optional<QString> &candidate : {values.title, names.contact, values.fileName}) {
        if (!isBlank(candidate)) {
            record.title = candidate;
            break;
        }
    }
    // Reads record.title when called, so it must not be used before the loop above has chosen the
    // title. Without a title every text differs.
    const auto differsFromTitle = [&record](const QString &text) {
        return !record.title || !sameText(text, *record.title);
    };
    if (!isBlank(values.fileName) && differsFromTitle(*values.fileName))
        record.keywords.append(*values.fileName);
    if (!isBlank(values.reference) && differsFromTitle(*values.reference))
        record.keywords.append(*values.reference);
    if (!isBlank(values.iban))
        record.keywords.append(*values.iban);
    if (record.completionDate)
        record.keywords.append(words.paid);

    std::optional<QString> text;
    // The limit applies to the document's text alone. The notes are added after the cut, so they
    // stay searchable in full behind a long text.
    if (values.text)
        text = firstGraphemes(*values.text, kSpotlightTextLimit);
    if (!isEmptyText(values.notes))
        text = text ? *text + u'\n' + *values.notes : *values.notes;
    record.text = text;

    QStringList subtitle{kind};
    // The gross alone, in the document's currency: its `amount` is in the
    // library's, which the record does not name, so a document without a
    // gross has no amount here (shown, found or summed) rather than the
    // converted figure under its own currency.
    const std::optional<double> shownAmount = values.gross;
    if (shownAmount) {
        // An amount that cannot be formatted is left out of the subtitle, but record.amount below
        // still gets its value.
        if (const std::optional<QString> amountText = spotlightAmountText(*shownAmount, values.currency))
            subtitle.append(*amountText);
    }
    // Compared with the document's own title, not with the one chosen for the record.
    if (!isEmptyText(names.contact) && (!values.title || !sameText(*names.contact, *values.title)))
        subtitle.append(*names.contact);
    if (!isEmptyText(names.category))
        subtitle.append(*names.category);
    record.subtitle = subtitle.join(QStringLiteral(" - "));
    record.kind = kind;

    record.date = dateFromDayNumber(values.dayNumber, calendar);
    // Seconds become milliseconds: 1.5 gives 1500.
    if (values.updated)
        record.modificationDate = QDateTime::fromMSecsSinceEpoch(qint64(*values.updated * 1000.0), QTimeZone::utc());
    record.amount = shownAmount;
    record.currency = values.currency;
    record.contact = names.contact;
    record.category = names.category;

    record.contentType = QStringLiteral("public.content");
    if (values.mimeType) {
        // An unknown MIME type, or one whose type does not conform to data, leaves the general
        // content type set above.
        const std::optional<UTType> type = UTType::fromMIMEType(*values.mimeType);
        if (type && type->conforms(UTType::data()))
            record.contentType = type->identifier();
    }
    record.rankingHint = values.isStarred ? 100 : 50;
    record.isCurated = values.isStarred;
    record.id = values.id;
    record.thumbnailData = thumbnailData;
    return record;
}

} // namespace kelvara
