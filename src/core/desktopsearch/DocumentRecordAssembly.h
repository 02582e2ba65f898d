#pragma once

#include "core/desktopsearch/SpotlightRecord.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// A document's raw values, as a record source reads them.
struct SpotlightDocumentValues
{
    QString id;
    std::optional<QString> title;
    std::optional<QString> fileName;
    std::optional<QString> notes;
    std::optional<QString> text;
    std::optional<QString> reference;
    std::optional<QString> iban;
    std::optional<double> gross;
    std::optional<double> amount; // gross in the library's default currency; no record's amount
    std::optional<QString> currency;
    std::optional<qint64> dayNumber;
    std::optional<qint64> paymentDayNumber; // absent while unpaid
    std::optional<double> updated;          // seconds since 1970
    std::optional<QString> mimeType;
    bool isStarred = false;
    bool isCredit = false;
    bool hasDocumentType = false;
};

// The names of the records a document refers to.
struct SpotlightDocumentNames
{
    std::optional<QString> contact;
    std::optional<QString> category;
    std::optional<QString> doctype;
    QStringList tags;
};

// Four localised words of the records.
struct SpotlightDocumentWords
{
    QString income;
    QString expense;
    QString document;
    QString paid;

    // The words of the keys "export.doctype.credit", "export.doctype.debit",
    // "export.doctype.document" and "Paid", localised now.
    static SpotlightDocumentWords localized();
};

// The longest searchable text taken from a document, in user-perceived
// characters, before its notes are added.
inline constexpr qsizetype kSpotlightTextLimit = 16000;

// The record of a document: title (own title, else contact, else file
// name, the first that is not blank), keywords (contact, category, tags,
// the file name and reference unless they are the title, IBAN, the paid
// word), the text cut to kSpotlightTextLimit then the notes, the subtitle
// (kind - amount - contact - category), dates, content type and ranking
// (100 starred, 50 others). The record's amount is the gross in the
// document's currency; a document without a gross has none. Reads the current calendar and locale; pure
// otherwise, any thread.
SpotlightRecord makeSpotlightRecord(const SpotlightDocumentValues &values, const SpotlightDocumentNames &names,
                                    const SpotlightDocumentWords &words,
                                    const std::optional<QByteArray> &thumbnailData = std::nullopt);

// The currency text of an amount in the current locale, with the currency
// code (else the locale's currency, else "EUR"); nothing when it cannot be
// formatted.
std::optional<QString> spotlightAmountText(double value, const std::optional<QString> &currency);

} // namespace kelvara
