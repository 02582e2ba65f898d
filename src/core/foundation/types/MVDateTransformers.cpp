#include "core/foundation/types/MVDateTransformers.h"

#include "core/foundation/text/MVRegex.h"
#include "core/foundation/time/DateCalendar.h"
#include "core/foundation/time/DateParsing.h"
#include "core/foundation/time/IcuDates.h"
#include "core/foundation/types/LenientConversions.h"

#include <QRegularExpression>

#include <algorithm>

#include <unicode/datefmt.h>
#include <unicode/reldatefmt.h>
#include <unicode/smpdtfmt.h>

namespace kelvara {

namespace {

// Noon of that day in the current calendar, or nothing when the day does not
// exist (no carrying into the next month).
std::optional<QDateTime> existingDay(qint64 year, qint64 month, qint64 day)
{
    constexpr qint64 kYearLimit = 5'000'000;
    if (year < 1 || year > kYearLimit || month < 1 || month > 12 || day < 1 || day > 31)
        return std::nullopt;
    const std::unique_ptr<icu::Calendar> calendar = icudates::makeCalendar();
    calendar->setLenient(false);
    return icudates::instantOf(*calendar, {int(year), int(month), int(day), 12, 0, 0});
}

// The year of a day typed without one: this year, or the one before when the
// day would lie more than 7 days ahead. (A 29 February is placed by the 28th.)
qint64 yearOfYearlessDay(const QDateTime &now, qint64 month, qint64 day)
{
    const int year = yearOfCommonEra(now);
    std::optional<QDateTime> probe;
    for (qint64 d = day; !probe && d >= 28; --d)
        probe = existingDay(year, month, d);
    if (!probe)
        probe = existingDay(year, month, day);
    return probe && daysSince(now, *probe) < -7 ? year - 1 : year;
}

// A two-digit year as the typed numbers rule places it: in the window from 79
// years before to 20 years after `thisYear`.
qint64 fourDigitYear(qint64 twoDigits, int thisYear)
{
    qint64 year = twoDigits + 100 * (thisYear / 100);
    if (twoDigits > thisYear % 100 + 20)
        year -= 100;
    return year;
}

// One piece of a date form: a field ('d', 'M' or 'y') or, with `field`
// null, literal text between fields; `expression` matches it.
struct DateFormPiece
{
    QChar field;
    QString expression;
};

// The short date form of the user's locale (ICU's default), the form date
// fields show, as pieces: its day, month and year fields with its own
// separators between them ("M/d/yy" for en_US, "dd.MM.yy" for de_DE,
// "dd/MM/y" for en_GB). A day or month takes one or two digits, a year two
// or four. Nothing for a form that is not made of those three numbers alone
// (names of months or weekdays, eras).
std::optional<QList<DateFormPiece>> localeShortDatePieces()
{
    const std::unique_ptr<icu::DateFormat> format(icu::DateFormat::createDateInstance(icu::DateFormat::kShort));
    const auto *simple = dynamic_cast<const icu::SimpleDateFormat *>(format.get());
    if (!simple)
        return std::nullopt;
    icu::UnicodeString icuPattern;
    simple->toPattern(icuPattern);
    const QString pattern = icudates::fromUnicode(icuPattern);
    QList<DateFormPiece> pieces;
    const auto literal = [&pieces](const QString &expression) {
        if (pieces.isEmpty() || !pieces.last().field.isNull())
            pieces.append({QChar(), QString()});
        pieces.last().expression += expression;
    };
    QString fields;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern.at(i);
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern.at(i + run) == c)
            ++run;
        if (c == u'\'') {
            // Quoted literal text; '' is one apostrophe.
            const qsizetype close = pattern.indexOf(u'\'', i + 1);
            const QString text = close < 0 ? pattern.mid(i + 1) : pattern.mid(i + 1, close - i - 1);
            literal(text.isEmpty() ? QStringLiteral("'") : QRegularExpression::escape(text));
            i = close < 0 ? pattern.size() : close + 1;
            continue;
        }
        if (c == u'd' || ((c == u'M' || c == u'L') && run <= 2)) {
            pieces.append({c == u'd' ? QChar(u'd') : QChar(u'M'), QStringLiteral(R"((\d{1,2}))")});
        } else if (c == u'y' || c == u'u') {
            pieces.append({QChar(u'y'), QStringLiteral(R"((\d{4}|\d{2}))")});
        } else if (c.isLetter()) {
            return std::nullopt;
        } else if (c.isSpace()) {
            literal(QStringLiteral(R"(\s*)"));
        } else {
            literal(QRegularExpression::escape(QString(run, c)));
        }
        if (!pieces.last().field.isNull())
            fields += pieces.last().field;
        i += run;
    }
    if (fields.size() != 3 || !fields.contains(u'd') || !fields.contains(u'M') || !fields.contains(u'y'))
        return std::nullopt;
    return pieces;
}

// The expression over the whole typed text of the pieces; `order` gets the
// field letters in the order of its groups. Without `withYear` the year is
// left out and the separator that joined it to the other fields may be
// typed or not ("5/4" and "5/4/" for "M/d/yy", "5.4." and "5.4" for
// "dd.MM.yy").
QRegularExpression dateFormExpression(const QList<DateFormPiece> &pieces, bool withYear, QString &order)
{
    const auto isYear = [](const DateFormPiece &piece) { return piece.field == u'y'; };
    const qsizetype year = std::find_if(pieces.begin(), pieces.end(), isYear) - pieces.begin();
    const bool yearComesLast = std::none_of(pieces.begin() + year + 1, pieces.end(),
                                            [](const DateFormPiece &piece) { return !piece.field.isNull(); });
    // The separator that joins the year to the day and month.
    const qsizetype joint = yearComesLast ? year - 1 : year + 1;
    QString expression = QStringLiteral(R"(^\s*)");
    order.clear();
    for (qsizetype i = 0; i < pieces.size(); ++i) {
        const DateFormPiece &piece = pieces.at(i);
        if (!withYear && i == year)
            continue;
        if (!withYear && i == joint && piece.field.isNull()) {
            expression += QStringLiteral("(?:") + piece.expression + QStringLiteral(")?");
            continue;
        }
        expression += piece.expression;
        if (!piece.field.isNull())
            order += piece.field;
    }
    return QRegularExpression(expression + QStringLiteral(R"(\s*$)"));
}

// The day of a text typed in the locale's short date form, the way a date
// field shows it (under en_US "5/4/24" is 4 May 2024; under de_DE
// "05.04.24" is 5 April), or in that form without its year ("5/4" is 4 May
// under en_US, in the year the seven-day rule gives); nothing for any other
// text.
std::optional<QDateTime> dateInLocaleShortForm(const QString &text, const QDateTime &now)
{
    const std::optional<QList<DateFormPiece>> pieces = localeShortDatePieces();
    if (!pieces)
        return std::nullopt;
    for (const bool withYear : {true, false}) {
        QString order;
        const QRegularExpressionMatch match = dateFormExpression(*pieces, withYear, order).match(text);
        if (!match.hasMatch())
            continue;
        qint64 day = 0, month = 0;
        std::optional<qint64> year;
        for (qsizetype i = 0; i < order.size(); ++i) {
            const QString digits = match.captured(int(i) + 1);
            const qint64 number = digits.toLongLong();
            switch (order.at(i).unicode()) {
            case u'd':
                day = number;
                break;
            case u'M':
                month = number;
                break;
            default:
                year = digits.size() == 2 ? fourDigitYear(number, yearOfCommonEra(now)) : number;
                break;
            }
        }
        if (!year && month >= 1 && month <= 12 && day >= 1 && day <= 31)
            year = yearOfYearlessDay(now, month, day);
        return year ? existingDay(*year, month, day) : std::nullopt;
    }
    return std::nullopt;
}

// Step 2 of dateFromTypedText(): the numbers at the start of the text.
std::optional<QDateTime> dateFromTypedNumbers(const QString &text, const QDateTime &now, bool monthFirst)
{
    static const QString pattern =
        QString::fromUtf8(R"(^\s*(\d+)\s*[\,\-\\\'\`\\./]?\s*(\d+)?\s*[\,\-\\\'\`\\./]?\s*(\d+)?)");
    const std::optional<MVRegexMatch> match =
        MVRegex::regexWithPattern(pattern, MVRegex::defaultOptions, true)->firstMatchInString(text);
    if (!match)
        return std::nullopt;
    const auto number = [&match](int group) { return toInt(QVariant(match->inString(group).value_or(QString()))); };
    const qint64 a = number(1);
    const qint64 b = number(2);
    qint64 c = number(3);

    const int thisYear = yearOfCommonEra(now);
    if (c >= 1 && c <= 100)
        c = fourDigitYear(c, thisYear);
    if (a < 1)
        return std::nullopt;
    if (b == 0)
        return existingDay(thisYear, monthOfYear(now), a);
    const qint64 day = monthFirst ? b : a;
    const qint64 month = monthFirst ? a : b;
    if (month > 12 || day > 31)
        return std::nullopt;
    const qint64 year = c > 0 ? c : yearOfYearlessDay(now, month, day);
    return existingDay(year, month, day);
}

icu::UnicodeString dayWord(const icu::RelativeDateTimeFormatter &formatter, qint64 days)
{
    const UDateDirection directions[] = {UDAT_DIRECTION_LAST_2, UDAT_DIRECTION_LAST, UDAT_DIRECTION_THIS,
                                         UDAT_DIRECTION_NEXT, UDAT_DIRECTION_NEXT_2};
    icu::UnicodeString word;
    UErrorCode status = U_ZERO_ERROR;
    formatter.format(directions[days + 2], UDAT_ABSOLUTE_DAY, word, status);
    return U_SUCCESS(status) ? word : icu::UnicodeString();
}

} // namespace

// ---- relative dates ----------------------------------------------------

struct MxDateTimeTransformer::Formatter
{
    std::unique_ptr<icu::DateFormat> format;
};

MxDateTimeTransformer::MxDateTimeTransformer() = default;
MxDateTimeTransformer::~MxDateTimeTransformer() = default;

QVariant MxDateTimeTransformer::transformedValue(const QVariant &value) const
{
    if (variantKind(value) != VariantKind::Date || !value.toDateTime().isValid())
        return {};
    std::lock_guard locker(m_mutex);
    if (!m_formatter) {
        m_formatter = std::make_unique<Formatter>();
        m_formatter->format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kShort,
                                                                          icu::DateFormat::kShort));
    }
    if (!m_formatter->format)
        return {};
    m_formatter->format->adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString text;
    m_formatter->format->format(icudates::toUDate(value.toDateTime()), text);
    return icudates::fromUnicode(text);
}

struct MVRelativeDateTransformer::Formatters
{
    std::unique_ptr<icu::DateFormat> medium;
    std::unique_ptr<icu::RelativeDateTimeFormatter> days; // null when ICU has none for the locale
};

MVRelativeDateTransformer::MVRelativeDateTransformer(std::shared_ptr<const ValueTransformerServices> services)
    : m_services(std::move(services))
{
}

MVRelativeDateTransformer::~MVRelativeDateTransformer() = default;

QVariant MVRelativeDateTransformer::transformedValue(const QVariant &value) const
{
    if (variantKind(value) != VariantKind::Date || !value.toDateTime().isValid())
        return QString(QLatin1String(""));
    const QDateTime date = value.toDateTime();
    const qint64 days = daysSince(date, ValueTransformerServices::ownOrShared(m_services)->currentDate());

    std::lock_guard locker(m_mutex);
    if (!m_formatters) {
        m_formatters = std::make_unique<Formatters>();
        m_formatters->medium.reset(icu::DateFormat::createDateInstance(icu::DateFormat::kMedium));
        UErrorCode status = U_ZERO_ERROR;
        m_formatters->days = std::make_unique<icu::RelativeDateTimeFormatter>(
            icu::Locale::getDefault(), nullptr, UDAT_STYLE_LONG, UDISPCTX_CAPITALIZATION_FOR_BEGINNING_OF_SENTENCE,
            status);
        if (U_FAILURE(status))
            m_formatters->days.reset();
    }
    if (m_formatters->days && days >= -2 && days <= 2) {
        if (const icu::UnicodeString word = dayWord(*m_formatters->days, days); !word.isEmpty())
            return icudates::fromUnicode(word);
    }
    if (!m_formatters->medium)
        return QString(QLatin1String(""));
    m_formatters->medium->adoptTimeZone(icu::TimeZone::createDefault());
    icu::UnicodeString text;
    m_formatters->medium->format(icudates::toUDate(date), text);
    return icudates::fromUnicode(text);
}

// ---- short and long dates ----------------------------------------------

MVShortDateTransformer::MVShortDateTransformer(std::shared_ptr<const ValueTransformerServices> services)
    : m_services(std::move(services))
{
}

MVShortDateTransformer::MVShortDateTransformer(DateStyle dateStyle, DateStyle timeStyle,
                                               std::shared_ptr<const ValueTransformerServices> services)
    : VavShortDateTransformer(dateStyle, timeStyle), m_services(std::move(services))
{
}

QVariant MVShortDateTransformer::reverseTransformedValue(const QVariant &value) const
{
    const std::optional<QString> text = toString(value);
    if (!text)
        return {};
    const std::optional<QDateTime> date = dateFromTypedText(*text, *ValueTransformerServices::ownOrShared(m_services));
    return date ? QVariant(*date) : QVariant();
}

std::optional<QDateTime> MVShortDateTransformer::dateFromTypedText(const QString &text,
                                                                   const ValueTransformerServices &services)
{
    const bool monthFirst = services.isMonthFirst();
    std::optional<QDateTime> date = dateInLocaleShortForm(text, services.currentDate());
    if (!date)
        date = mvDateFromHumanString(text);
    if (!date)
        date = dateFromTypedNumbers(text, services.currentDate(), monthFirst);
    if (!date && services.findDate)
        date = services.findDate(text, monthFirst);
    if (!date || !date->isValid())
        return std::nullopt;
    return dayStart(*date);
}

MVLongDateTransformer::MVLongDateTransformer(std::shared_ptr<const ValueTransformerServices> services)
    : MVShortDateTransformer(DateStyle::Full, DateStyle::Long, std::move(services))
{
}

} // namespace kelvara
