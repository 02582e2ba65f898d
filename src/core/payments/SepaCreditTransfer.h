#pragma once

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/types/Result.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// The SEPA credit-transfer file (a pain.001.001.03 customer credit transfer
// initiation) of one payment, made from the template ":/sepa/SEPA-Template-EU.xml"
// or, for a library whose currency is CHF, ":/sepa/SEPA-Template-CH.xml".
//
// The templates carry the placeholders __ID_MSG__, __ID_PAY__, __ID_INS__,
// __ID_END__ (four fresh identifiers per file), __TYPE__ ("SEPA"),
// __AMOUNT_IN_EUR__, __CREDITOR_NAME__, __CREDITOR_IBAN__, __DEBITOR_NAME__,
// __DEBITOR_IBAN__, __DEBITOR_BIC__, __CURRENCY__, __REASON__, __DATE__ and
// __CREATION_DATE__; every value but the identifiers and the type is XML
// escaped.
//
// A file a bank would refuse is not made: the debtor's name and a valid
// IBAN are required, the debtor's BIC, when there is one, must be valid once
// normalised (it is written so: upper case, no blanks), the creditor's IBAN
// must be valid (it is written normalised), the gross must be above zero; the reason is cut to the 140 characters the format holds, and
// a debtor without BIC gets the agent "<Othr><Id>NOTPROVIDED</Id></Othr>"
// (an empty BIC element is invalid). Last, the filled file is checked
// against the pain.001.001.03 schema (SepaSchema.h; the Swiss file under
// the ISO namespace, since its profile narrows that schema), and a file the
// schema refuses is not made either.
//
// Pure; any thread.

enum class SepaError {
    setupMissing, // no debtor name or no valid debtor IBAN: "SEPA Setup"
    ibanMissing,  // no creditor IBAN: "IBAN is missing"
    ibanInvalid,  // a creditor IBAN that does not normalise
    amountMissing, // no gross, or a gross of zero or less
    templateUnreadable,
    bicInvalid,    // a debtor BIC that is not 8 or 11 characters of the right kinds (checked after the setup)
    schemaInvalid, // the filled file fails the schema; the detail names why
};

struct SepaTransfer
{
    std::optional<QString> creditorName; // mxPaymentName
    QString creditorIban;                // the panel's IBAN
    QString debitorName;                 // sSepaDebitorName
    QString debitorIban;                 // sSepaDebitorIBAN
    std::optional<QString> debitorBic;   // sSepaDebitorBIC, as typed
    QString currency;                    // the document's, else the library's
    std::optional<QString> reason;       // already a remittance text
    std::optional<Decimal> gross;
};

// "SEPA-Template-CH" for the library currency "CHF", else "SEPA-Template-EU".
QString sepaTemplateName(const QString &libraryCurrency);
// The template's text from the program's resources; nothing when unreadable.
std::optional<QString> sepaTemplate(const QString &name);

// The checks above, in their order; nothing when the transfer can be made.
std::optional<SepaError> sepaTransferProblem(const SepaTransfer &transfer);

// Four fresh identifiers of 26 characters (base 32 of a new UUID each).
QStringList freshSepaIdentifiers();

// The template filled for the transfer (checked first), with the given
// identifiers and `now` in local time; checked against the schema last.
Result<QString> sepaCreditTransferXml(const QString &templateText, const SepaTransfer &transfer,
                                      const QStringList &identifiers, const QDateTime &now);

} // namespace kelvara
