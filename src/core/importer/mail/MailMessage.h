#pragma once

#include "core/foundation/types/Result.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>

namespace kelvara {

// The largest page a mail's body becomes for rendering, in UTF-8 bytes:
// 32 MiB, the most a mail may bring in through the script commands. Each
// reference to an inline image gets the whole image, so a small mail that
// names one image thousands of times would otherwise make a page of
// hundreds of megabytes.
inline constexpr qint64 kMaximumMailPageBytes = qint64(32) << 20;

// Why a mail has no page to render (the code of the Error of
// MailMessage::pageForRendering(), domain kMailPageErrorDomain).
enum class MailPageProblem {
    noBody,   // neither an HTML nor a plain body
    tooLarge, // the page would exceed kMaximumMailPageBytes
};
inline constexpr char kMailPageErrorDomain[] = "MailMessage.page";

// One attachment of a mail message that an import can use: a PDF, or an
// image that the HTML body shows (it has a content id).
struct MailAttachment
{
    std::optional<QString> fileName;
    // Without angle brackets.
    std::optional<QString> contentId;
    // Lower case ("image/png").
    std::optional<QString> contentType;
    // Never empty.
    QByteArray data;
    // The type identifier of contentType (mailUTIForMIMEType).
    std::optional<QString> uti;

    friend bool operator==(const MailAttachment &, const MailAttachment &) = default;
};

// A mail message read from RFC 822 / MIME bytes.
struct MailMessage
{
    std::optional<QString> subject;
    std::optional<QDateTime> date;
    // "message://%3c" + the message id encoded for URL hosts + "%3e".
    std::optional<QString> urlString;
    std::optional<QString> bodyPlain;
    std::optional<QString> bodyHTML;
    // In message order; absent, never empty, when none was kept.
    std::optional<QList<MailAttachment>> attachments;

    // `init(data:)`: the message of `data`, or nothing when the bytes are
    // empty, do not parse, or carry neither subject, body nor attachment
    // (both logged with the byte count).
    static std::optional<MailMessage> fromData(const QByteArray &data);

    // The HTML page the body is rendered from: the HTML body with its inline
    // images embedded and the mail style sheet added, else the plain body as
    // a page; an Error with a MailPageProblem when there is no body or the
    // page would exceed kMaximumMailPageBytes (nothing that large is built).
    Result<QString> pageForRendering() const;
    // The page of pageForRendering(), or nothing.
    std::optional<QString> htmlForRendering() const;

    // The first PDF attachment (by type, or by a name ending in ".pdf").
    const MailAttachment *firstPDFAttachment() const;
};

// The type identifier of a lower-case MIME type, or nothing (11 rows).
std::optional<QString> mailUTIForMIMEType(const QString &mimeType);
// The MIME type of a file name's extension; "application/octet-stream" for
// an absent name or an unknown extension.
QString mailMIMEType(const std::optional<QString> &fileName);
// `html` with every "cid:" reference of an attachment replaced by its data
// URL; nothing when the result would grow beyond `maximumLength` characters
// (checked before each replacement, so nothing larger is ever built).
std::optional<QString> mailHTMLWithInlineImages(const QString &html, const MailMessage &message,
                                                qint64 maximumLength = kMaximumMailPageBytes);
// `html` with the mail style sheet added.
QString mailHTMLWithStyle(const QString &html);
// A page showing plain text.
QString mailHTMLFromPlainText(const QString &text);
// The message of an ".emlx" file: the bytes its first line counts, without
// that line and the property list after them. Other bytes unchanged.
QByteArray mailBytesFromEmlx(const QByteArray &data);

// The message id as it is stored in a document's source address.
QString mailURLStringForMessageID(const QString &messageID);

} // namespace kelvara
