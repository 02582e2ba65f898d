/*
 * Answers exchange rate lookups from one table per GMT day. rate() first asks cachedTable(), which
 * tries memory and then, for days old enough, the day's file; when neither serves, download()
 * fetches the text, which has to parse before saveTable() puts it in both caches. Tables are kept
 * as text and parsed again on each lookup. m_cacheLock covers the memory cache alone and is
 * released around file and network work, so callers may repeat a load but do not hold the lock
 * while they wait for one.
 */
#include "core/payments/ExchangeRateService.h"

#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/time/DayNumber.h"
#include "core/payments/ExchangeRateTable.h"

#include <QDir>
#include <QFile>
#include <QStringDecoder>
#include <QTimeZone>

namespace kelvara {
namespace {

// Counted from the day's midnight GMT, not from the download: the file for 2024-03-01 is first
// read at 2024-03-07 00:00 GMT.
constexpr qint64 kFileCacheMinimumAgeSeconds = 518400; // 6 days
// Tables are inserted at QCache's default cost of 1, so the cache's maximum cost equals a number
// of days.
constexpr int kMemoryCacheDays = 1000;
// 1048576 bytes, applied both to a downloaded body and to a cache file.
constexpr qint64 kMaximumTableBytes = 1 << 20;

// The text of UTF-8 bytes; nothing when they are not valid UTF-8.
std::optional<QString> decodedUtf8(const QByteArray &bytes)
{
    // Stateless makes a sequence cut off at the end of the bytes an error instead of holding it
    // back for a next call.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    // decode() returns a proxy and the conversion to QString does the work, so hasError() means
    // something only after this line.
    QString text = decoder.decode(bytes);
    if (decoder.hasError())
        return std::nullopt;
    return text;
}

// Midnight GMT of a date text; nothing for a text that is no date.
std::optional<QDateTime> startOfGmtDay(const QString &dateText)
{
    const std::optional<qint64> day = dayNumberFromISODate(dateText);
    // The length check admits only texts as long as the "yyyy-MM-dd" that dateText() writes,
    // because the text also serves as cache key and file name.
    if (!day || dateText.size() != 10)
        return std::nullopt;
    // The day number packs the date as decimal digits: 20240315 gives 20240315 / 10000 = 2024,
    // 202403 % 100 = 3 and 20240315 % 100 = 15.
    const QDate date(int(*day / 10000), int(*day / 100 % 100), int(*day % 100));
    return QDateTime(date, QTime(0, 0), QTimeZone::utc());
}

} // namespace

ExchangeRateService::ExchangeRateService(ExchangeRateServiceOptions options)
    : m_options(std::move(options)),
      m_fetcher(HttpFetcher::Limits{m_options.requestTimeout, m_options.resourceTimeout, kMaximumTableBytes}),
      m_cache(kMemoryCacheDays)
{
}

ExchangeRateService::~ExchangeRateService()
{
    log.debug(QStringLiteral("#deinit ExchangeRateService"));
}

const std::shared_ptr<ExchangeRateService> &ExchangeRateService::shared()
{
    // Never destroyed: the network thread must not be stopped after the
    // application object is gone.
    static const auto *instance = new std::shared_ptr<ExchangeRateService>(std::make_shared<ExchangeRateService>());
    return *instance;
}

QString ExchangeRateService::dateText(const QDateTime &date)
{
    // Converting to UTC before taking the date can change the day: 2024-03-01 00:30 at +02:00
    // gives "2024-02-29".
    return date.toUTC().date().toString(u"yyyy-MM-dd");
}

QDateTime ExchangeRateService::now() const
{
    return m_options.now ? m_options.now() : QDateTime::currentDateTimeUtc();
}

Result<ExchangeRate> ExchangeRateService::rate(const QString &from, const QString &to, const QDateTime &date)
{
    if (from == to)
        return exchangeRateError(ExchangeRateError::sameCurrency);
    const QString day = dateText(date);
    if (const std::optional<QString> cached = cachedTable(day)) {
        // A cached text that does not parse is no error here; control falls through to the
        // download.
        if (const Result<ExchangeRateTable> table = ExchangeRateTable::parse(*cached))
            return ExchangeRate{table.value().rate(from, to), date, from, to};
    }
    const Result<QString> downloaded = download(day);
    if (!downloaded)
        return downloaded.error();
    // Parsing comes before saving, so a reply without a readable rate is reported to the caller
    // and leaves both caches as they were.
    const Result<ExchangeRateTable> table = ExchangeRateTable::parse(downloaded.value());
    if (!table)
        return table.error();
    saveTable(downloaded.value(), day);
    return ExchangeRate{table.value().rate(from, to), date, from, to};
}

Result<QString> ExchangeRateService::download(const QString &dateText)
{
    // StrictMode makes a malformed address invalid instead of letting QUrl repair it, which the
    // check below relies on.
    const QUrl url(m_options.baseUrl + QStringLiteral("/exchangerate?t=") + m_options.accessToken
                       + QStringLiteral("&date=") + dateText,
                   QUrl::StrictMode);
    if (dateText.isEmpty() || !url.isValid())
        return exchangeRateError(ExchangeRateError::invalidCurrencyCode);
    const Result<HttpFetcher::Response> response = m_fetcher.get(url);
    if (!response)
        return response.error();
    // The fetcher hands over any HTTP status as a successful result, so a 404 or 500 has to be
    // turned into an error here.
    if (!response.value().isHttp || response.value().statusCode != 200) {
        const QString inner = response.value().isHttp
            ? QStringLiteral("Bad server response (HTTP status %1)").arg(response.value().statusCode)
            : QStringLiteral("Bad server response (not an HTTP response)");
        return exchangeRateError(ExchangeRateError::networkError, inner);
    }
    const std::optional<QString> text = decodedUtf8(response.value().body);
    if (!text)
        return exchangeRateError(ExchangeRateError::parsingError);
    return *text;
}

std::optional<Decimal> ExchangeRateService::cachedRate(const QString &from, const QString &to, const QDateTime &date)
{
    if (from == to)
        return Decimal(1);
    const std::optional<QString> cached = cachedTable(dateText(date));
    if (!cached)
        return std::nullopt;
    const Result<ExchangeRateTable> table = ExchangeRateTable::parse(*cached);
    if (!table)
        return std::nullopt;
    return table.value().rate(from, to);
}

std::optional<QString> ExchangeRateService::cachedTable(const QString &dateText)
{
    // Runs before the text is used as a key or joined to a folder path, so a text that is no date
    // reaches neither.
    const std::optional<QDateTime> dayStart = startOfGmtDay(dateText);
    if (!dayStart)
        return std::nullopt;
    {
        // The table is copied out under the lock, because the cache owns the object and a later
        // insert may delete it. The block ends before the file is read, so slow disk access holds
        // up no other lookup.
        std::lock_guard locker(m_cacheLock);
        if (const QString *table = m_cache.object(dateText))
            return *table;
    }
    if (dayStart->secsTo(now()) < kFileCacheMinimumAgeSeconds)
        return std::nullopt;
    const std::optional<QString> table = readTableFile(dateText);
    if (!table)
        return std::nullopt;
    std::lock_guard locker(m_cacheLock);
    // The cache takes ownership of the new string. If another thread loaded the same day
    // meanwhile, its entry is replaced by this one.
    m_cache.insert(dateText, new QString(*table));
    return table;
}

void ExchangeRateService::saveTable(const QString &table, const QString &dateText)
{
    // Repeats the checks for callers other than rate(), since a stored table is later served
    // without a download.
    if (!startOfGmtDay(dateText) || !ExchangeRateTable::parse(table))
        return;
    {
        std::lock_guard locker(m_cacheLock);
        m_cache.insert(dateText, new QString(table));
    }
    writeTableFile(table, dateText);
}

std::optional<QString> ExchangeRateService::cacheDirectory() const
{
    // value_or() evaluates its argument first, so the application support folder is looked up even
    // when the options name a folder.
    const QString folder = m_options.cacheDirectory.value_or(
        mvApplicationSupportFolder().toLocalFile() + QStringLiteral("/xchange"));
    // mkpath() also succeeds when the folder already exists, so this can run before each read and
    // write.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return std::nullopt;
    return folder;
}

std::optional<QString> ExchangeRateService::readTableFile(const QString &dateText) const
{
    const std::optional<QString> folder = cacheDirectory();
    if (!folder)
        return std::nullopt;
    QFile file(*folder + u'/' + dateText);
    // An oversized file counts as missing, and the bounded read below keeps to the limit even if
    // the file grows after this check.
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaximumTableBytes)
        return std::nullopt;
    const std::optional<QString> text = decodedUtf8(file.read(kMaximumTableBytes));
    // A damaged file is treated like a missing one, which keeps it out of the memory cache and
    // lets rate() download the day again.
    if (!text || !ExchangeRateTable::parse(*text))
        return std::nullopt;
    return text;
}

void ExchangeRateService::writeTableFile(const QString &table, const QString &dateText) const
{
    const std::optional<QString> folder = cacheDirectory();
    if (!folder) {
        log.warning(QStringLiteral("#exchange No folder for the rate table of ") + dateText);
        return;
    }
    // A failed write is only logged: the table is already in memory and the caller still gets its
    // rate.
    if (const Result<void> written = writeFileAtomically(*folder + u'/' + dateText, table.toUtf8()); !written)
        log.warning(QStringLiteral("#exchange Could not write the rate table ") + written.error().message);
}

} // namespace kelvara
