/*
 * Shapes payment data into the texts and URLs that banks and banking applications take. The
 * remittance text and the four reason lines are separate treatments of the same reason: one swaps
 * characters for blanks, the other cuts to length. Both URL builders gather key and value pairs
 * and leave the joining and the encoding to one helper. The code keeps no state apart from a
 * pattern built once.
 */
#include "core/payments/BankPaymentTexts.h"

#include "core/foundation/text/StringHelpers.h"

#include <QRegularExpression>

namespace kelvara {
namespace {

// The characters a SEPA remittance text may hold, as a negated class.
const QRegularExpression &outsideRemittanceSet()
{
    // Only a-z is listed, since the case-insensitive option lets A-Z through as well; without it
    // every plain capital would turn into a blank.
    static const QRegularExpression pattern(
        QStringLiteral("[^a-z0-9 .,;:'+\\-/()?*\\[\\]{}~!#%&<>=_$@`\u00B4\"\u00F7\u00A3"
                       "\u00E0\u00E1\u00E2\u00E4\u00E7\u00E8\u00E9\u00EA\u00EB\u00EC\u00ED\u00EE\u00EF\u00F1"
                       "\u00F2\u00F3\u00F4\u00F6\u00F9\u00FA\u00FB\u00FC\u00FD\u00DF"
                       "\u00C0\u00C1\u00C2\u00C4\u00C7\u00C8\u00C9\u00CA\u00CB\u00CC\u00CD\u00CE\u00CF"
                       "\u00D2\u00D3\u00D4\u00D6\u00D9\u00DA\u00DB\u00DC\u00D1]"),
        QRegularExpression::CaseInsensitiveOption);
    return pattern;
}

} // namespace

std::optional<QString> remittanceText(const std::optional<QString> &reason)
{
    if (!reason)
        return std::nullopt;
    QString result = *reason;
    result.replace(outsideRemittanceSet(), QStringLiteral(" "));
    // Trimming serves the test alone: "\n\n" becomes two blanks and yields nothing, while " a "
    // comes back with its blanks.
    if (result.trimmed().isEmpty())
        return std::nullopt;
    return result;
}

std::array<QString, 4> paymentReasonLines(const std::optional<QString> &reason)
{
    std::array<QString, 4> lines;
    if (!reason || reason->isEmpty())
        return lines;
    std::size_t taken = 0;
    // Collapsing comes before the cut, so the 140 units count the collapsed text and not the raw
    // input.
    const QString text = sliceFrom(collapseLines(*reason), 0, 140);
    for (QString line : text.split(u'\n')) {
        // Each pass removes 35 units, so the loop ends. A line of 80 units gives pieces of 35, 35
        // and 10; a remainder that strips to fewer than two characters takes no line.
        while (strip(line).size() >= 2) {
            // Short lines use up a slot each, so 140 units can give more than four pieces; those
            // after the fourth are dropped.
            if (taken < lines.size())
                lines[taken++] = line.left(35);
            line = line.mid(35);
        }
    }
    return lines;
}

QString percentEncodedQueryValue(const QString &value)
{
    return QString::fromLatin1(value.toUtf8().toPercentEncoding());
}

namespace {

// Only values are encoded, so keys must be plain query text. The first pair follows "?", the later
// ones "&".
QString withQuery(QString url, const QList<std::pair<QString, QString>> &parameters)
{
    QChar separator = u'?';
    for (const auto &[key, value] : parameters) {
        url += separator + key + u'=' + percentEncodedQueryValue(value);
        separator = u'&';
    }
    return url;
}

} // namespace

QString iFinanceTransferURL(const QString &creditorName, const QString &iban, const std::optional<Decimal> &gross,
                            const std::optional<QString> &reason)
{
    QList<std::pair<QString, QString>> parameters{
        {QStringLiteral("creditorname"), creditorName},
        {QStringLiteral("iban"), iban},
        {QStringLiteral("amount"), gross && !gross->isNaN() ? gross->toString() : QString()},
    };
    // The line feed becomes a blank before encoding; otherwise it would reach the application as
    // %0A.
    if (reason && !reason->isEmpty())
        parameters.append({QStringLiteral("remittancetext"), QString(*reason).replace(u'\n', u' ')});
    return withQuery(QStringLiteral("ifinance://transfer"), parameters);
}

QString bankSinglePaymentURL(const QString &name, const QString &iban, const QString &amount,
                             const std::optional<QString> &reason)
{
    const std::array<QString, 4> lines = paymentReasonLines(reason);
    return withQuery(QStringLiteral("bank://singlepayment"), {
                                                                 {QStringLiteral("name"), name},
                                                                 {QStringLiteral("iban"), iban},
                                                                 {QStringLiteral("amount"), amount},
                                                                 {QStringLiteral("reason1"), lines[0]},
                                                                 {QStringLiteral("reason2"), lines[1]},
                                                                 {QStringLiteral("reason3"), lines[2]},
                                                                 {QStringLiteral("reason4"), lines[3]},
                                                             });
}

} // namespace kelvara
