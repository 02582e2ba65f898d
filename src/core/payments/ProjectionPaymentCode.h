#pragma once

#include "core/foundation/decimal/Decimal.h"

#include <QString>
#include <QStringList>
#include <QStringView>

#include <optional>

namespace kelvara {

// A payment read from a QR code printed on a document: an EPC payment code
// (SEPA Credit Transfer, versions 001 and 002) or a Swiss QR-bill (data
// version 0200).
//
// Invariants of every code the parsers make: `iban` is a normalised valid
// IBAN (normalizedIBAN()); `amount`, when present, lies within 0.01 to
// 999999999.99; `currency`, when present, is upper case.
//
// The parsers are pure functions of the payload's text; they trust nothing
// in it. A plain value: copy it, compare it, pass it between threads.
struct ProjectionPaymentCode
{
    enum class Scheme { epc, swiss };

    Scheme scheme = Scheme::epc;
    QString iban;
    std::optional<QString> creditor;
    std::optional<Decimal> amount;
    std::optional<QString> currency;
    std::optional<QString> reference;

    // The payment code of a QR code's text: the text is split into lines
    // (payloadLines()), and the first line, trimmed and upper-cased, chooses
    // the parser: "BCD" the EPC parser, "SPC" the QR-bill parser. Nothing for
    // any other payload or one its parser refuses.
    static std::optional<ProjectionPaymentCode> parse(const QString &payload);

    // The lines of a payload: CR LF and lone CR count as LF, and the text is
    // split at every LF with empty lines kept, so that each line keeps its
    // position.
    static QStringList payloadLines(const QString &payload);

    // The EPC parser, on the lines of the payload (line 1 is not looked at
    // again). Nothing for fewer than 7 lines, a service code (line 4) other
    // than "SCT", or an invalid IBAN (line 7). Line 8 is the amount: a line
    // of 4 characters or more that starts with three ASCII letters gives the
    // currency (upper-cased) and the amount from the rest; one that does not
    // gives no currency and the amount from the whole line; shorter lines
    // give neither. An amount outside the bounds, or not written as a plain
    // number, is left out without refusing the code. The reference is the
    // structured reference (line 10) when not empty, else the remittance
    // text (line 11) when not empty. The creditor is line 6 (see
    // cleanedPaymentCreditor()). Every line is trimmed of blanks.
    static std::optional<ProjectionPaymentCode> parseEPC(const QStringList &lines);

    // The QR-bill parser, on the lines of the payload. Nothing for fewer than
    // 31 lines, a trailer (line 31) other than "EPD", or an invalid account
    // IBAN (line 4). The currency is line 20 when it has exactly 3
    // characters, the amount line 19; the reference is the reference number
    // (line 29, unless the reference type in line 28 is "NON") when not
    // empty, else the message (line 30) when not empty; the creditor is
    // line 6. Every line is trimmed of blanks.
    static std::optional<ProjectionPaymentCode> parseSwissQR(const QStringList &lines);

    friend bool operator==(const ProjectionPaymentCode &, const ProjectionPaymentCode &) = default;
};

// "epc" and "swiss"; the name reads back as its scheme, and no other text
// reads as a scheme.
QString paymentCodeSchemeName(ProjectionPaymentCode::Scheme scheme);
std::optional<ProjectionPaymentCode::Scheme> paymentCodeSchemeFromName(QStringView name);

} // namespace kelvara
