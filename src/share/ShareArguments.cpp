/*
 * Sorts raw arguments into share items in two passes. The first reads each argument as a URL and
 * lets its scheme decide between link, foreign address and file, appending an item with exactly
 * one attachment. The second counts files and links over the finished list, because only the
 * totals show whether a link can be attached to a file.
 */
#include "share/ShareArguments.h"

#include <QDir>
#include <QFileInfo>
#include <QMimeDatabase>
#include <QUrl>

namespace kelvara {

QList<ShareItem> shareItemsFromArguments(const QStringList &arguments, const QString &workingFolder)
{
    static const QMimeDatabase types;
    QList<ShareItem> items;
    for (const QString &argument : arguments) {
        ShareAttachment attachment;
        // Strict parsing leaves the URL empty for text that is no valid URL, so its scheme is
        // empty too and the argument is taken as a path.
        const QUrl url(argument, QUrl::StrictMode);
        const QString scheme = url.scheme().toLower();
        if (scheme == QLatin1String("http") || scheme == QLatin1String("https")) {
            attachment.typeIdentifiers = {ShareAttachment::kLinkType};
            // A one-letter scheme counts as a path: "c:/a.pdf" parses with the scheme "c" and goes
            // to the last branch.
            attachment.link = url;
        } else if (scheme.size() > 1 && scheme != QLatin1String("file")) {
            // Another scheme: nothing the program could take; kept (without
            // a type) only to be named as not sent.
            attachment.link = url;
        } else {
            const QString path = url.isLocalFile() ? url.toLocalFile() : QDir(workingFolder).absoluteFilePath(argument);
            const QFileInfo info(path);
            attachment.filePath = info.absoluteFilePath();
            // Only the last suffix is cut: "paper.v2.pdf" gives "paper.v2".
            attachment.suggestedName = info.completeBaseName();
            if (info.suffix().compare(QLatin1String("emlx"), Qt::CaseInsensitive) == 0) {
                attachment.typeIdentifiers = {SlotBuilder::kEmlxType};
            } else {
                const QMimeType type = types.mimeTypeForFile(info);
                attachment.typeIdentifiers = QStringList{type.name()} + type.parentMimeTypes();
            }
        }
        items.append(ShareItem{std::nullopt, {attachment}});
    }
    // A single file and a single link were shared together: one item, the
    // file with the address it came from.
    qsizetype file = -1, link = -1, files = 0, links = 0;
    for (qsizetype i = 0; i < items.size(); ++i) {
        const ShareAttachment &attachment = items.at(i).attachments.first();
        if (!attachment.filePath.isEmpty()) {
            file = i;
            ++files;
        } else if (attachment.conformsTo(ShareAttachment::kLinkType)) {
            link = i;
            ++links;
        }
    }
    if (files == 1 && links == 1) {
        // Append first, then remove: with the link at 0 and the file at 1, removing first would
        // shift the file to 0 and leave both indexes stale.
        items[file].attachments.append(items.at(link).attachments.first());
        items.removeAt(link);
    }
    return items;
}

} // namespace kelvara
