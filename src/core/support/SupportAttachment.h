#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QUuid>

#include <functional>
#include <optional>

class QObject;

namespace kelvara {

// One file that travels with a support request, held whole in memory.
// A value: its fields never change after it is made, and every attachment
// made gets a fresh id (the form's rows are told apart by it; two
// attachments with one file name count as duplicates there).
struct SupportAttachment
{
    QUuid id;
    QString filename;
    QByteArray data;
    QString mimeType;

    // An attachment with a fresh id; without a MIME type the one
    // mimeTypeForFilename() gives.
    static SupportAttachment make(QString filename, QByteArray data, QString mimeType = {});
    // The whole file, named by its last path component; none (and no
    // error) when it is no readable regular file.
    static std::optional<SupportAttachment> contentsOf(const QString &path);
    // The MIME type by the file name's last extension, case ignored:
    // png, jpg/jpeg, gif, pdf, txt/log, zip, plist/xml, json; else
    // "application/octet-stream".
    static QString mimeTypeForFilename(const QString &filename);
    // The file name made safe for writing into a folder: one confined name
    // (fileNameComponent() of FileNameSanitizer.h: no path, no control
    // characters, no leading dot, bounded length), "attachment" when that
    // leaves nothing.
    static QString safeFilename(const QString &filename);
};

// A button of the support form that adds attachments when pressed. The
// provider runs on the main thread at each press and may show interface
// of its own (an interactive screenshot); it may give nothing.
struct SupportAttachmentAction
{
    using Provider = std::function<QList<SupportAttachment>()>;
    // A provider whose attachments come later (the screenshot tool runs while
    // the form goes on): it hands them to `deliver` once, on the main thread,
    // and nothing once `context` (the form) is gone.
    using Deliver = std::function<void(const QList<SupportAttachment> &)>;
    using AsyncProvider = std::function<void(QObject *context, Deliver deliver)>;

    QUuid id;
    QString title; // shown as it is (already localised)
    QString icon;  // the name of a symbol ("doc.text", "camera", ...)
    Provider provider;
    AsyncProvider asyncProvider; // used when there is no provider

    static SupportAttachmentAction make(QString title, QString icon, Provider provider);
    static SupportAttachmentAction makeAsync(QString title, QString icon, AsyncProvider provider);
};

} // namespace kelvara
