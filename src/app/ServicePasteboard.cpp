/*
 * Reads the first URL and its title from clipboard or drag data, and uses them to choose between
 * two pasteboards. Both readers answer every kind of absence, null data included, with an empty
 * string, so the choice can compare plain strings.
 */
#include "app/ServicePasteboard.h"

#include "core/foundation/logging/MxLogger.h"

#include <QMimeData>
#include <QStringDecoder>
#include <QUrl>

namespace kelvara {
namespace {

const QString kMozillaUrl = QStringLiteral("text/x-moz-url");

bool isEmpty(const QMimeData *data) { return !data || data->formats().isEmpty(); }

} // namespace

QString pasteboardURLText(const QMimeData *data)
{
    if (!data || !data->hasUrls())
        return {};
    const QList<QUrl> urls = data->urls();
    return urls.isEmpty() ? QString() : urls.first().toString(QUrl::FullyEncoded);
}

QString pasteboardURLName(const QMimeData *data)
{
    if (!data || !data->hasFormat(kMozillaUrl))
        return {};
    const QByteArray bytes = data->data(kMozillaUrl);
    QStringDecoder decoder(QStringDecoder::Utf16LE);
    const QString text = decoder(bytes);
    // Text that does not decode counts as having no name.
    if (decoder.hasError())
        return {};
    // "URL\nTitle\r" splits into two lines and gives "Title"; trimming takes off the carriage
    // return. A text without a line break has no title.
    const QStringList lines = text.split(u'\n');
    return lines.size() > 1 ? lines.at(1).trimmed() : QString();
}

ServicePasteboardChoice chooseServicePasteboard(const QMimeData *service, const QMimeData *drag)
{
    const auto useDrag = [] {
        log.info(QStringLiteral("#openService Use dragPasteboard instead of service"));
        return ServicePasteboardChoice::drag;
    };
    // This must come before the comparisons: with an empty drag pasteboard, a service pasteboard
    // without a title would match it on the missing names and the empty one would be chosen.
    if (isEmpty(drag))
        return ServicePasteboardChoice::service;
    // Equal texts include "missing on both".
    if (pasteboardURLText(service) == pasteboardURLText(drag) || pasteboardURLName(service) == pasteboardURLName(drag))
        return useDrag();
    log.info(QStringLiteral("#openService Different pasteboards, using serviceBoard"));
    return ServicePasteboardChoice::service;
}

// The result is never null and shares ownership with nobody but the caller's pointers; `data` may
// go away afterwards.
std::shared_ptr<QMimeData> copyMimeData(const QMimeData *data)
{
    auto copy = std::make_shared<QMimeData>();
    if (!data)
        return copy;
    for (const QString &format : data->formats())
        copy->setData(format, data->data(format));
    return copy;
}

QString describeMimeData(const QMimeData *data)
{
    if (!data)
        return QStringLiteral("nil");
    return u'<' + data->formats().join(QLatin1String(", ")) + u'>';
}

} // namespace kelvara
