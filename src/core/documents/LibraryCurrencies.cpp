// The library's currencies: its default one, the ones its documents use,
// and the list that currency pickers offer.
#include "core/documents/LibraryCurrencies.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"
#include "core/model/AppWorkspace.h"
#include "core/model/Context.h"
#include "core/model/DocumentSchema.h"
#include "core/model/Predicate.h"

#include <QSet>
#include <QStringList>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>

namespace kelvara {
namespace {

// Every currency code a picker offers after the separator, sorted.
constexpr const char *kCurrencyTable[] = {
    "ADP", "AED", "AFA", "AFN", "ALK", "ALL", "AMD", "ANG", "AOA", "AOK", "AON", "AOR", "ARA", "ARL", "ARM", "ARP",
    "ARS", "ATS", "AUD", "AWG", "AZM", "AZN", "BAD", "BAM", "BAN", "BBD", "BDT", "BEC", "BEF", "BEL", "BGL", "BGM",
    "BGN", "BGO", "BHD", "BIF", "BMD", "BND", "BOB", "BOL", "BOP", "BOV", "BRB", "BRC", "BRE", "BRL", "BRN", "BRR",
    "BRZ", "BSD", "BTC", "BTN", "BTS", "BUK", "BWP", "BYB", "BYN", "BYR", "BZD", "CAD", "CDF", "CHF", "CHW", "CLE",
    "CLF", "CLP", "CNH", "CNX", "CNY", "COP", "COU", "CRC", "CSD", "CSK", "CUC", "CUP", "CVE", "CYP", "CZK", "DASH",
    "DDM", "DEM", "DJF", "DKK", "DOGE", "DOP", "DZD", "EAC", "ECS", "ECV", "EEK", "EGP", "EMC", "EQE", "ERN", "ESA",
    "ESB", "ESP", "ETB", "ETH", "EUR", "FCT", "FIM", "FJD", "FKP", "FRF", "FTC", "GBP", "GEK", "GEL", "GHC", "GHS",
    "GIP", "GMD", "GNF", "GNS", "GQE", "GRD", "GTQ", "GWE", "GWP", "GYD", "HKD", "HNL", "HRD", "HRK", "HTG", "HUF",
    "IDR", "IEP", "ILP", "ILR", "ILS", "INR", "IQD", "IRR", "ISJ", "ISK", "ITL", "JMD", "JOD", "JPY", "KES", "KGS",
    "KHR", "KMF", "KPW", "KRH", "KRO", "KRW", "KWD", "KYD", "KZT", "LAK", "LBP", "LKR", "LRD", "LSL", "LSM", "LTC",
    "LTL", "LTT", "LUC", "LUF", "LUL", "LVL", "LVR", "LYD", "MAD", "MAF", "MCF", "MDC", "MDL", "MGA", "MGF", "MKD",
    "MKN", "MLF", "MMK", "MNT", "MOP", "MRO", "MRU", "MTL", "MTP", "MUR", "MVP", "MVR", "MWK", "MXN", "MXP", "MXV",
    "MYR", "MZE", "MZM", "MZN", "NAD", "NGN", "NIC", "NIO", "NLG", "NMC", "NOK", "NPR", "NVC", "NXT", "NZD", "OMR",
    "PAB", "PEI", "PEN", "PES", "PGK", "PHP", "PKR", "PLN", "PLZ", "PPC", "PTE", "PYG", "QAR", "RHD", "ROL", "RON",
    "RSD", "RUB", "RUR", "RWF", "SAR", "SBD", "SCR", "SDD", "SDG", "SDP", "SEK", "SGD", "SHP", "SIT", "SKK", "SLL",
    "SOS", "SRD", "SRG", "SSP", "STD", "STN", "STR", "SUR", "SVC", "SYP", "SZL", "THB", "TJR", "TJS", "TMM", "TMT",
    "TND", "TOP", "TPE", "TRL", "TRY", "TTD", "TWD", "TZS", "UAH", "UAK", "UGS", "UGX", "USD", "USN", "USS", "UYI",
    "UYP", "UYU", "UZS", "VEB", "VEF", "VND", "VNN", "VTC", "VUV", "WST", "XAF", "XAG", "XAU", "XBA", "XBB", "XBC",
    "XBD", "XCD", "XDR", "XEU", "XFO", "XFU", "XMR", "XOF", "XPD", "XPF", "XPM", "XPT", "XRE", "XRP", "XSU", "XTS",
    "XUA", "XXX", "YDD", "YER", "YUD", "YUM", "YUN", "YUR", "ZAL", "ZAR", "ZMK", "ZMW", "ZRN", "ZRZ", "ZWD", "ZWL",
    "ZWR",
};

// The used currencies, computed for the current library and kept for the
// process until invalidated. `generation` counts the invalidations, so a
// list computed while an invalidation happened is not stored. Made on first
// use, when it starts to hear mx_didChangeCurrencyUsed: nothing is cached
// before.
struct UsedCurrenciesCache
{
    UsedCurrenciesCache()
    {
        // The handler captures nothing and reaches the cache through its accessor, so no pointer
        // to this object is handed out while it is still being built.
        NotificationCenter::defaultCenter().addObserver(QString(mx_didChangeCurrencyUsed), nullptr,
                                                        NotificationCenter::Delivery::Posting,
                                                        [](const Notification &) { invalidateUsedCurrenciesCache(); });
    }

    std::mutex lock;
    std::optional<QVariantList> list; // guarded by lock
    quint64 generation = 0;           // guarded by lock
};

// A function-local static is built once even when several threads arrive first together. Reading
// and invalidating both come through here, so whichever happens first also registers the observer.
UsedCurrenciesCache &usedCurrenciesCache()
{
    static UsedCurrenciesCache cache;
    return cache;
}

QVariantMap currencyEntry(const QString &code)
{
    return QVariantMap{{QStringLiteral("name"), code}};
}

// The codes of the confirmed documents that are neither deleted nor in the
// trash, other than `defaultCurrency`, each once, sorted.
QStringList fetchUsedCurrencyCodes(Context &moc, const QString &defaultCurrency)
{
    // The default currency is bound to %@ as an argument and not pasted into the format, so its
    // characters cannot change how the format is parsed.
    const Result<Predicate> predicate = Predicate::fromFormat(
        QStringLiteral("(deleted_ <> TRUE AND archived <> TRUE) AND currencyCode <> %@ AND confirmed == TRUE"),
        {defaultCurrency});
    if (!predicate) {
        log.error(QStringLiteral("#lib used currencies: ") + predicate.error().message);
        return {};
    }
    FetchRequest request = FetchRequest::forEntity(DocumentSchema::entityDescription().name());
    request.predicate = predicate.value();
    // Only one column is asked for, which is why the code of a row is values[0] below.
    const Result<std::vector<FetchedValues>> rows = moc.fetchValues(request, {QStringLiteral("currencyCode")});
    if (!rows) {
        log.warning(QStringLiteral("#lib used currencies: ") + rows.error().message);
        return {};
    }
    QSet<QString> codes;
    for (const FetchedValues &row : rows.value()) {
        // A row whose code is not a text, such as an unset one, is passed over. The set reduces
        // many documents in one currency to a single entry.
        if (row.values[0].typeId() == QMetaType::QString)
            codes.insert(row.values[0].toString());
    }
    // A QSet has no dependable order, so the codes are sorted to keep the list steady between
    // calls: rows USD, CHF, USD end as CHF, USD.
    QStringList sorted(codes.cbegin(), codes.cend());
    std::sort(sorted.begin(), sorted.end());
    return sorted;
}

} // namespace

// A context without a workspace is treated like no context. What the workspace answers is passed
// on unchanged.
QString libraryCurrency(const Context *moc)
{
    const std::shared_ptr<AppWorkspace> workspace = moc ? moc->workspace() : nullptr;
    return workspace ? workspace->defaultCurrency() : QStringLiteral("EUR");
}

// Looks into the cache under the lock, fetches with the lock released, then locks again to store.
// Holding the lock during the fetch would make other readers and invalidations wait for the
// database, and because std::mutex is not recursive, an invalidation arriving on this same thread
// would block forever.
QVariantList usedCurrencies(Context *moc)
{
    UsedCurrenciesCache &cache = usedCurrenciesCache();
    quint64 generation = 0;
    {
        std::lock_guard locker(cache.lock);
        // The cache is not keyed by context: a stored list is returned whatever moc is, even null.
        // This is why a change of library has to invalidate it.
        if (cache.list)
            return *cache.list;
        // Taken under the same lock as the look at the list, so an invalidation from here on shows
        // up as a different number.
        generation = cache.generation;
    }
    if (!moc)
        return {};
    QVariantList list;
    for (const QString &code : fetchUsedCurrencyCodes(*moc, libraryCurrency(moc)))
        list.append(currencyEntry(code));
    std::lock_guard locker(cache.lock);
    // Stores only if nothing was invalidated since the first look and no other thread stored a
    // list meanwhile. If generation was 4 at the start and an invalidation makes it 5 during the
    // fetch, this caller still gets its list, but the next call fetches afresh.
    if (cache.generation == generation && !cache.list)
        cache.list = list;
    return list;
}

void invalidateUsedCurrenciesCache()
{
    UsedCurrenciesCache &cache = usedCurrenciesCache();
    std::lock_guard locker(cache.lock);
    // Both steps belong under one lock. Clearing the list alone would not reach a fetch that is
    // already running, which could then store what it read before the change.
    cache.list.reset();
    ++cache.generation;
}

const QStringList &currencyTable()
{
    // Built on the first call and kept for the process, so the returned reference stays valid for
    // callers that hold on to it.
    static const QStringList codes = [] {
        QStringList list;
        for (const char *code : kCurrencyTable)
            list.append(QLatin1String(code));
        return list;
    }();
    return codes;
}

// With EUR as default and CHF in use, the list starts EUR, CHF, ---, ADP, and both CHF and EUR
// come up again further down in the table part. A search from the front therefore finds the entry
// above the separator first.
QVariantList supportedCurrencies(Context *moc)
{
    QVariantList list{currencyEntry(libraryCurrency(moc))};
    list.append(usedCurrencies(moc));
    // The separator has the same shape as a currency, so whoever reads the list must recognise it
    // by its name and not take it for a code.
    list.append(currencyEntry(QStringLiteral("---")));
    for (const char *code : kCurrencyTable)
        list.append(currencyEntry(QLatin1String(code)));
    return list;
}

} // namespace kelvara
