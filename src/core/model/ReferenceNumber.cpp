/*
 * Extracts the last run of digits of a text as a number, with 0 standing for every failure. The
 * text is trimmed and matched by one shared ICU pattern, and the third group goes to a strict
 * ASCII conversion that refuses overflow. The compiled pattern is the only shared state; each call
 * makes its own matcher.
 */
#include "core/model/ReferenceNumber.h"

#include "core/model/DocumentSchema.h"

#include "core/foundation/logging/MxLogger.h"

#include <unicode/regex.h>
#include <unicode/unistr.h>

#include <limits>
#include <memory>

namespace kelvara {
namespace {

// Other devices read the same number from the same name, so the pattern is
// matched by ICU, whose rules the stored numbers follow.
const icu::RegexPattern *referencePattern()
{
    // Initialized once, even with concurrent first calls. If compiling fails, the null result is
    // kept: the error is logged once and referenceNumber() returns 0 from then on.
    static const std::unique_ptr<icu::RegexPattern> pattern = [] {
        UErrorCode status = U_ZERO_ERROR;
        UParseError parseError;
        std::unique_ptr<icu::RegexPattern> compiled(
            icu::RegexPattern::compile(icu::UnicodeString(u"^(.*?)(0*)(\\d+)([^\\d]*)$"), 0, parseError, status));
        if (U_FAILURE(status)) {
            log.error(QStringLiteral("Reference number pattern: ") % QString::fromLatin1(u_errorName(status)));
            return std::unique_ptr<icu::RegexPattern>();
        }
        return compiled;
    }();
    return pattern.get();
}

// The decimal value of ASCII digits; nullopt for anything else and for an
// overflow.
std::optional<qint64> asciiDecimal(const icu::UnicodeString &digits)
{
    if (digits.isEmpty())
        return std::nullopt;
    qint64 value = 0;
    for (int32_t i = 0; i < digits.length(); ++i) {
        const char16_t c = digits.charAt(i);
        if (c < u'0' || c > u'9')
            return std::nullopt;
        const int digit = c - u'0';
        // Tests before multiplying, so value never overflows: after 922337203685477580 a digit 7
        // gives exactly the 64-bit maximum, while 8 is refused.
        if (value > (std::numeric_limits<qint64>::max() - digit) / 10)
            return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

qint64 referenceNumber(const std::optional<QString> &text)
{
    if (!text)
        return 0;
    const icu::RegexPattern *pattern = referencePattern();
    if (!pattern)
        return 0;
    const QString trimmed = text->trimmed();
    // The matcher refers to this string without copying it, so input must be declared first and
    // outlive it.
    const icu::UnicodeString input(reinterpret_cast<const char16_t *>(trimmed.constData()), int32_t(trimmed.size()));
    UErrorCode status = U_ZERO_ERROR;
    const std::unique_ptr<icu::RegexMatcher> matcher(pattern->matcher(input, status));
    if (U_FAILURE(status) || !matcher->find(status) || U_FAILURE(status))
        return 0;
    // For "RE-2024-0017" the groups are "RE-2024-", "00", "17" and "". For "000" the zeros group
    // gives one digit back, so this group is "0". ICU's \d also accepts non-ASCII digits, hence
    // the check in asciiDecimal().
    const icu::UnicodeString digits = matcher->group(3, status);
    if (U_FAILURE(status))
        return 0;
    return asciiDecimal(digits).value_or(0);
}

qint64 referenceNumber(const DocumentSchema &document)
{
    return referenceNumber(document.name());
}

} // namespace kelvara
