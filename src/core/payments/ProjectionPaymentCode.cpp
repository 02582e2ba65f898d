/*
 * Reads a scanned payment text into a ProjectionPaymentCode. parse() splits it into lines and lets
 * the first one choose between parseEPC() and parseSwissQR(), which pick fields by fixed line
 * number. Both need their marker line, a minimum number of lines and a valid IBAN; an unreadable
 * amount, creditor or reference is merely left unset. codeForAccount() does the part that the two
 * formats share.
 */
#include "core/payments/ProjectionPaymentCode.h"

#include "core/payments/Graphemes.h"
#include "core/payments/MxIBAN.h"
#include "core/payments/PaymentCodeText.h"

namespace kelvara {
namespace {

constexpr qsizetype kEpcMinimumLines = 7;
constexpr qsizetype kSwissMinimumLines = 31;

// Line `number` (counted from 1) trimmed of blanks; empty when the payload
// has fewer lines.
QString paymentLine(const QStringList &lines, qsizetype number)
{
    // Lets the parsers ask for optional lines beyond the minimum without checking the count first.
    return number <= lines.size() ? trimmedPaymentLine(lines[number - 1]) : QString();
}

// The first of the two texts that is not empty; nothing when both are.
std::optional<QString> firstNonEmpty(const QString &text, const QString &fallback)
{
    if (!text.isEmpty())
        return text;
    return fallback.isEmpty() ? std::nullopt : std::optional<QString>(fallback);
}

// A code of the scheme for the account written in `ibanLine`, with the
// creditor of `creditorLine`; nothing when the account is no valid IBAN.
std::optional<ProjectionPaymentCode> codeForAccount(ProjectionPaymentCode::Scheme scheme, const QString &ibanLine,
                                                    const QString &creditorLine)
{
    // The normalised form is what gets stored, so a code never holds the account as it was written
    // in the payload.
    const std::optional<QString> iban = normalizedIBAN(ibanLine);
    if (!iban)
        return std::nullopt;
    ProjectionPaymentCode code;
    code.scheme = scheme;
    code.iban = *iban;
    code.creditor = cleanedPaymentCreditor(creditorLine);
    return code;
}

bool startsWithThreeAsciiLetters(const QString &text)
{
    if (text.size() < 3)
        return false;
    for (qsizetype i = 0; i < 3; ++i) {
        const char16_t c = text[i].unicode();
        if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z')))
            return false;
    }
    return true;
}

// The currency and amount of an EPC amount line ("EUR12.50").
void readEpcAmountLine(const QString &line, ProjectionPaymentCode &code)
{
    if (graphemeCount(line) < 4)
        return;
    // Without a leading currency the whole line is tried as the amount: "12.50" sets the amount
    // and no currency.
    if (!startsWithThreeAsciiLetters(line)) {
        code.amount = readPaymentAmount(line);
        return;
    }
    // Set independently of the amount, so "EUR0" keeps the currency EUR while the amount, being
    // below 0.01, stays empty.
    code.currency = line.left(3).toUpper();
    code.amount = readPaymentAmount(QStringView(line).mid(3));
}

} // namespace

std::optional<ProjectionPaymentCode> ProjectionPaymentCode::parse(const QString &payload)
{
    const QStringList lines = payloadLines(payload);
    const QString kind = trimmedPaymentLine(lines.value(0)).toUpper();
    if (kind == u"BCD")
        return parseEPC(lines);
    if (kind == u"SPC")
        return parseSwissQR(lines);
    return std::nullopt;
}

QStringList ProjectionPaymentCode::payloadLines(const QString &payload)
{
    QString text = payload;
    // Must run before lone carriage returns are replaced; otherwise each CRLF would become two
    // breaks and shift every later line number.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(u'\r', u'\n');
    // Empty lines are kept, because a field left blank still holds its position.
    return text.split(u'\n');
}

std::optional<ProjectionPaymentCode> ProjectionPaymentCode::parseEPC(const QStringList &lines)
{
    if (lines.size() < kEpcMinimumLines || paymentLine(lines, 4).toUpper() != u"SCT")
        return std::nullopt;
    std::optional<ProjectionPaymentCode> code = codeForAccount(Scheme::epc, paymentLine(lines, 7), paymentLine(lines, 6));
    if (!code)
        return std::nullopt;
    readEpcAmountLine(paymentLine(lines, 8), *code);
    code->reference = firstNonEmpty(paymentLine(lines, 10), paymentLine(lines, 11));
    return code;
}

std::optional<ProjectionPaymentCode> ProjectionPaymentCode::parseSwissQR(const QStringList &lines)
{
    if (lines.size() < kSwissMinimumLines || paymentLine(lines, 31).toUpper() != u"EPD")
        return std::nullopt;
    std::optional<ProjectionPaymentCode> code = codeForAccount(Scheme::swiss, paymentLine(lines, 4), paymentLine(lines, 6));
    if (!code)
        return std::nullopt;
    const QString currency = paymentLine(lines, 20).toUpper();
    // Anything but three characters leaves the currency unset without rejecting the code.
    if (graphemeCount(currency) == 3)
        code->currency = currency;
    code->amount = readPaymentAmount(paymentLine(lines, 19));
    const QString referenceNumber = paymentLine(lines, 28).toUpper() == u"NON" ? QString() : paymentLine(lines, 29);
    code->reference = firstNonEmpty(referenceNumber, paymentLine(lines, 30));
    return code;
}

QString paymentCodeSchemeName(ProjectionPaymentCode::Scheme scheme)
{
    switch (scheme) {
    case ProjectionPaymentCode::Scheme::epc:
        return QStringLiteral("epc");
    case ProjectionPaymentCode::Scheme::swiss:
        return QStringLiteral("swiss");
    }
    return QString();
}

// Reverses paymentCodeSchemeName(), so a name changed in one must change in the other. The match
// is exact: "EPC" gives nothing.
std::optional<ProjectionPaymentCode::Scheme> paymentCodeSchemeFromName(QStringView name)
{
    if (name == u"epc")
        return ProjectionPaymentCode::Scheme::epc;
    if (name == u"swiss")
        return ProjectionPaymentCode::Scheme::swiss;
    return std::nullopt;
}

} // namespace kelvara
