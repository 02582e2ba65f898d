/*
 * Builds the attachments of a support request and the form buttons that supply them. Attachments
 * made here go through make(), which adds a fresh id and settles the MIME type; contentsOf() reads
 * a file from disk first and then uses it too. A button carries either a direct or an asynchronous
 * provider, and the other slot stays empty.
 */
#include "core/support/SupportAttachment.h"

#include "core/foundation/files/FileNameSanitizer.h"

#include <QFile>
#include <QFileInfo>
#include <QHash>

namespace kelvara {

SupportAttachment SupportAttachment::make(QString filename, QByteArray data, QString mimeType)
{
    // Must come before the next statement, which moves `filename` away.
    QString type = mimeType.isEmpty() ? SupportAttachment::mimeTypeForFilename(filename) : std::move(mimeType);
    return SupportAttachment{QUuid::createUuid(), std::move(filename), std::move(data), std::move(type)};
}

std::optional<SupportAttachment> SupportAttachment::contentsOf(const QString &path)
{
    const QFileInfo info(path);
    QFile file(path);
    // Only regular files: a pipe or a device would never end.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        return std::nullopt;
    QByteArray data = file.readAll();
    // readAll() reports a failure only through error(); without this test a partly read file would
    // pass as whole.
    if (file.error() != QFileDevice::NoError)
        return std::nullopt;
    return make(info.fileName(), std::move(data));
}

QString SupportAttachment::mimeTypeForFilename(const QString &filename)
{
    static const QHash<QString, QString> types{
        {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")},
        {QStringLiteral("txt"), QStringLiteral("text/plain")},
        {QStringLiteral("log"), QStringLiteral("text/plain")},
        {QStringLiteral("zip"), QStringLiteral("application/zip")},
        {QStringLiteral("plist"), QStringLiteral("application/xml")},
        {QStringLiteral("xml"), QStringLiteral("application/xml")},
        {QStringLiteral("json"), QStringLiteral("application/json")},
    };
    const qsizetype dot = filename.lastIndexOf(u'.');
    // "Trace.LOG" gives "log" and so text/plain; "a.tar.gz" gives "gz", which is not in the table
    // and falls back. A name without a dot gives an empty extension, which falls back as well.
    const QString extension = dot < 0 ? QString() : filename.mid(dot + 1).toLower();
    return types.value(extension, QStringLiteral("application/octet-stream"));
}

QString SupportAttachment::safeFilename(const QString &filename)
{
    const QString name = fileNameComponent(filename);
    return name.isEmpty() ? QStringLiteral("attachment") : name;
}

SupportAttachmentAction SupportAttachmentAction::make(QString title, QString icon, Provider provider)
{
    // The empty last member is the asynchronous provider.
    return SupportAttachmentAction{QUuid::createUuid(), std::move(title), std::move(icon), std::move(provider), {}};
}

SupportAttachmentAction SupportAttachmentAction::makeAsync(QString title, QString icon, AsyncProvider provider)
{
    return SupportAttachmentAction{QUuid::createUuid(), std::move(title), std::move(icon), {}, std::move(provider)};
}

} // namespace kelvara
