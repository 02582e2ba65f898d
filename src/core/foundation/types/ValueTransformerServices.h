#pragma once

#include <QDateTime>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

// What the MV value transformers ask of the rest of the application: the
// clock, the open library's currency and date order, the receipt parsers'
// currency and date finders and the IBAN check. The foundation cannot reach
// those areas, so the application hands them in at launch (setShared());
// tests hand a transformer its own.
//
// Every member may be left empty: the transformers then answer as they do
// when no library is open (the system clock, day before month, "EUR", no
// currency or date found in a text, every normalised IBAN accepted).
//
// An installed ValueTransformerServices is immutable; its functions are
// called from whatever thread runs a transformer, so they must be
// thread-safe.
struct ValueTransformerServices
{
    std::function<QDateTime()> now;
    // The open library's month-first date order.
    std::function<bool()> monthFirst;
    // The open library's currency code.
    std::function<std::optional<QString>()> currencyCode;
    // The code of the first currency mentioned in `text` (mentions that
    // several currencies share resolve to `defaultCurrency` when it is one of
    // them); nothing when the text names none.
    std::function<std::optional<QString>(const QString &text, const QString &defaultCurrency)> findCurrency;
    // The first date found in `text`, day first unless `monthFirst`.
    std::function<std::optional<QDateTime>(const QString &text, bool monthFirst)> findDate;
    // Whether a normalised text (upper case, no white space) is a valid IBAN.
    std::function<bool(const QString &iban)> isValidIBAN;

    // The answers, with the fallbacks above.
    QDateTime currentDate() const { return now ? now() : QDateTime::currentDateTime(); }
    bool isMonthFirst() const { return monthFirst && monthFirst(); }
    QString currency() const;

    // The services of the running application; an empty set until the
    // launch installs one. Thread-safe.
    static std::shared_ptr<const ValueTransformerServices> shared();
    static void setShared(std::shared_ptr<const ValueTransformerServices> services);
    // `own` when there is one, else shared().
    static std::shared_ptr<const ValueTransformerServices>
    ownOrShared(const std::shared_ptr<const ValueTransformerServices> &own);
};

} // namespace kelvara
