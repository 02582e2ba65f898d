/*
 * Takes an asset URL apart into a plain value and gives up at the first required part that fails.
 * The decoded path yields cid, index and name; the query is then walked into a map, from which
 * size, type and checksum are read. isDecimal() screens both numbers before Qt converts them,
 * which leaves overflow for the conversions to report.
 */
#include "core/sync/ProjectionAssetRef.h"

#include <QMap>
#include <QStringList>
#include <QUrl>
#include <QUrlQuery>

namespace kelvara {
namespace {

// Stricter than Qt's number conversions, which put up with white space around the digits: " 12",
// "" and a lone "-" all fail here.
bool isDecimal(const QString &text, bool allowSign)
{
    if (text.isEmpty())
        return false;
    qsizetype start = 0;
    if (allowSign && (text.front() == u'-' || text.front() == u'+'))
        start = 1;
    if (start == text.size())
        return false;
    for (qsizetype i = start; i < text.size(); ++i) {
        if (text.at(i) < u'0' || text.at(i) > u'9')
            return false;
    }
    return true;
}

} // namespace

std::optional<ProjectionAssetRef> ProjectionAssetRef::fromAssetUrl(const std::optional<QString> &assetUrl)
{
    if (!assetUrl || assetUrl->isEmpty())
        return std::nullopt;
    const QUrl url(*assetUrl, QUrl::StrictMode);
    if (!url.isValid() || url.scheme() != QLatin1String("asset"))
        return std::nullopt;

    QStringList parts = url.path(QUrl::FullyDecoded).split(u'/', Qt::SkipEmptyParts);
    const QString host = url.host(QUrl::FullyDecoded);
    if (!host.isEmpty())
        parts.prepend(host);
    if (parts.size() < 2)
        return std::nullopt;

    ProjectionAssetRef ref;
    ref.cid = parts.at(0);
    if (!isDecimal(parts.at(1), false))
        return std::nullopt;
    bool ok = false;
    ref.idx = parts.at(1).toULongLong(&ok);
    if (!ok)
        return std::nullopt;
    ref.name = parts.mid(2).join(u'/');

    // Items as the URL lists them: a later one replaces an earlier one, one
    // without "=" removes the name again.
    QMap<QString, QString> items;
    // Cut while still percent-encoded, so a "%26" inside a value becomes "&" only after the split.
    const QStringList pieces = url.query(QUrl::FullyEncoded).split(u'&', Qt::SkipEmptyParts);
    for (const QString &piece : pieces) {
        // The first "=" separates; "d=ab==" keeps the value "ab==".
        const qsizetype equals = piece.indexOf(u'=');
        const QString name = QUrl::fromPercentEncoding(piece.left(equals < 0 ? piece.size() : equals).toUtf8());
        if (equals < 0) {
            items.remove(name);
            continue;
        }
        items.insert(name, QUrl::fromPercentEncoding(piece.mid(equals + 1).toUtf8()));
    }

    const auto size = items.constFind(QStringLiteral("s"));
    if (size == items.cend() || !isDecimal(*size, true))
        return std::nullopt;
    ref.size = size->toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    ref.type = items.value(QStringLiteral("t"), QStringLiteral("application/octet-stream"));
    ref.checksum = items.value(QStringLiteral("d"));
    return ref;
}

} // namespace kelvara
