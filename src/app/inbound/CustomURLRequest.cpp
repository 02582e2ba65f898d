/*
 * Reads a link's host and query into one of the request variants and does nothing with the result:
 * acting on it is up to the caller. The host picks the variant; import content passes through
 * decodeURLSafeBase64() and a thread id through isSafeThreadId() before either enters a request.
 */
#include "app/inbound/CustomURLRequest.h"

#include "core/foundation/types/URLTypeOperations.h"

#include <QSet>

#include <algorithm>

namespace kelvara {

const QSet<QString> &ownURLSchemes()
{
    static const QSet<QString> schemes{QStringLiteral("kelvara"), QStringLiteral("kelvara-space"),
                                       QStringLiteral("kelvara2"), QStringLiteral("kelvara-sync")};
    return schemes;
}

bool isOwnURLScheme(const QUrl &url) { return ownURLSchemes().contains(url.scheme()); }

std::optional<QByteArray> decodeURLSafeBase64(QString text)
{
    text.replace(u'-', u'+').replace(u'_', u'/');
    // For example "-_8" becomes "+/8"; 3 % 4 leaves 3, so one "=" is added and "+/8=" decodes to
    // the bytes FB FF.
    if (const qsizetype rest = text.size() % 4)
        text.append(QString(4 - rest, u'='));
    const QByteArray::FromBase64Result decoded =
        QByteArray::fromBase64Encoding(text.toLatin1(), QByteArray::AbortOnBase64DecodingErrors);
    // toLatin1() turns characters it cannot carry into "?", which never decodes.
    if (!decoded)
        return std::nullopt;
    return decoded.decoded;
}

bool isSafeThreadId(const QString &text)
{
    if (text.isEmpty() || text.size() > kMaxThreadIdLength)
        return false;
    // The ranges are spelled out because QChar's own letter and digit tests also accept characters
    // outside ASCII.
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) {
        return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'-';
    });
}

CustomURLRequest customURLRequest(const QUrl &url)
{
    // QUrl keeps hosts in lower case, so "IMPORT" matches as well.
    const QString host = url.host(QUrl::FullyDecoded);
    if (host == QLatin1String("import")) {
        const QMap<QString, QString> query = mxQueryParameters(url);
        const auto content = query.constFind(QStringLiteral("content"));
        if (content == query.cend())
            return std::monostate();
        std::optional<QByteArray> bytes = decodeURLSafeBase64(*content);
        if (!bytes)
            return std::monostate();
        return ImportContentRequest{std::move(*bytes)};
    }
    if (host == QLatin1String("support")) {
        const QMap<QString, QString> query = mxQueryParameters(url);
        SupportFormRequest request;
        request.body = query.value(QStringLiteral("body"));
        request.includePreferences = query.contains(QStringLiteral("attachPrefs"));
        if (const auto threadId = query.constFind(QStringLiteral("threadId"));
            threadId != query.cend() && isSafeThreadId(*threadId))
            request.threadId = *threadId;
        return request;
    }
    // "kelvara:import", without the slashes, has a path but no host and ends here.
    if (host.isEmpty())
        return UnhandledHostRequest{};
    return UnhandledHostRequest{host};
}

} // namespace kelvara
