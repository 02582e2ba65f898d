#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"

#include <QDate>
#include <QList>
#include <QMap>
#include <QString>
#include <QVariantMap>

#include <optional>

namespace kelvara {

class DocumentSchema;
class UserDefaults;

// What one document gives the advance VAT return, every amount in the
// library's default currency: a document in another currency has its tax
// lines converted with its exchange rate (to cents, halves to even, as its
// normalised net is), so that rates, nets and totals never mix currencies.
// A tax line of a foreign-currency document without exchange rate cannot be
// converted and is left out.
struct VatDocument
{
    bool credit = false;                 // income; everything else is an expense
    QMap<QString, Decimal> taxDetails;   // rate text -> tax
    std::optional<Decimal> netNormalized;
    std::optional<Decimal> taxNormalized;
    std::optional<QDate> significantDay; // in the user's calendar

    // Read inside the document's context's perform.
    static VatDocument of(const DocumentSchema &document);
};

// The figures of a German advance VAT return for a set of documents, as the
// hand-off file to a tax-return application carries them:
//  - "81" / "86": the net of the 19 % / 7 % tax of income documents (only
//    the rate texts "19" and "7" count), in whole units rounded down; left out
//    when that tax is zero;
//  - "35": the income documents' total net minus those two nets (whole
//    units), "36": their total tax minus the two taxes (two decimals with a
//    comma); each left out when the total is zero;
//  - "66": the expenses' total tax (two decimals), always there;
//  - the year of the latest date, and the period: the month when both dates
//    share one, the quarter (41 to 44) when they share one, else empty.
//
// A plain value; any thread.
struct VatReturn
{
    QString year;
    QString period;
    QMap<QString, QString> codes; // line code -> amount text

    // Nothing without documents or without a date on each side.
    static std::optional<VatReturn> compute(const QList<VatDocument> &documents);

    // The hand-off property list: {"Ersteller": "Kelvara", "UStVA":
    // {"Berichtigung": false, "Kennziffern": codes, "Veranlagungsjahr":
    // year, "Voranmeldungszeitraum": period}}.
    QVariantMap propertyList() const;
    // Its XML form, the content of a ".steuerimport" file.
    Result<QByteArray> handOffFile() const;
    // A fresh name for that file ("<UUID>.steuerimport").
    static QString handOffFileName();

    friend bool operator==(const VatReturn &, const VatReturn &) = default;
};

// The user's acceptance of the disclaimer of liability that comes before
// the first hand-off, kept in the user defaults ("SteuerAppDisclaimerAccepted",
// "...AcceptedDate", "...AcceptedTerm"). It is asked again only after a
// decline has cleared it.
class VatDisclaimer
{
public:
    static bool accepted(const UserDefaults &defaults);
    // Notes the acceptance of `term` (the text the user read); date and term
    // are those of the first acceptance.
    static void accept(UserDefaults &defaults, const QString &term, const QDateTime &now);
    static void decline(UserDefaults &defaults, const QString &term);
};

} // namespace kelvara
