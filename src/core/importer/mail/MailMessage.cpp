/*
 * Turns the bytes of a mail into a MailMessage and that message into one self-contained HTML page.
 * fromData() copies texts, date and link out of the parsed handle and keeps just the PDFs and the
 * images that carry a content id. pageForRendering() prefers the HTML body, replaces its "cid:"
 * references by data URLs and adds a style sheet; otherwise it escapes the plain text into a page
 * of its own. Size limits are tested before the costly steps and once more on the finished page.
 * Mail stored with a leading byte count is unwrapped separately by mailBytesFromEmlx().
 */
#include "core/importer/mail/MailMessage.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/importer/mail/MailFacade.h"

#include <QFileInfo>
#include <QHash>
#include <QRegularExpression>
#include <QUrl>

#include <algorithm>
#include <limits>

#include <climits>
#include <memory>

namespace kelvara {

namespace {

// The characters a URL host keeps unencoded besides letters, digits and "-._~".
const QByteArray kMailHostAllowedExtra = QByteArrayLiteral("!$&'()*+,:;=[]");
// The same for a URL path.
const QByteArray kMailPathAllowedExtra = QByteArrayLiteral("!$&'()*+,/:=@");

// Used for HTML mail through mailHTMLWithStyle(). Pages made from plain text carry their own rules
// in mailHTMLFromPlainText().
const QString kMailStyleSheet = QStringLiteral("\n"
                                           "body {\n"
                                           "  margin: 2em;\n"
                                           "  font-family: system-ui, Helvetica, Arial, sans-serif;\n"
                                           "  font-size: 14px;\n"
                                           "  line-height: 1.5;\n"
                                           "  color: #333;\n"
                                           "}\n"
                                           "img {\n"
                                           "  max-width: 100%;\n"
                                           "  height: auto;\n"
                                           "}\n"
                                           "table {\n"
                                           "  border-collapse: collapse;\n"
                                           "}\n"
                                           "pre, code {\n"
                                           "  font-family: Menlo, Monaco, monospace;\n"
                                           "  font-size: 12px;\n"
                                           "}\n"
                                           "/* Web views render linear-gradient overlays as black images. */\n"
                                           "*[style*=\"linear-gradient\"] {\n"
                                           "  background-image: none !important;\n"
                                           "}\n");

// Keeps absent and empty apart. Code that treats them alike asks mailIsPresent().
std::optional<QString> mailFacadeText(const char *text)
{
    if (!text)
        return std::nullopt;
    return QString::fromUtf8(text);
}

// Percent-encoded text is pure ASCII, so reading it back as Latin-1 loses nothing.
QString mailPercentEncoded(const QString &text, const QByteArray &allowedExtra)
{
    return QString::fromLatin1(QUrl::toPercentEncoding(text, allowedExtra));
}

// Either sign is enough: "scan.PDF" sent as application/octet-stream counts. The name is lowered
// here but the type is not, so it must arrive in lower case, as fromData() stores it.
bool mailIsPDFAttachment(const std::optional<QString> &contentType, const std::optional<QString> &fileName)
{
    return contentType == QStringLiteral("application/pdf")
        || (fileName && fileName->toLower().endsWith(QStringLiteral(".pdf")));
}

bool mailIsPresent(const std::optional<QString> &text)
{
    return text && !text->isEmpty();
}

// The UTF-8 length of `text` (an unpaired surrogate counts as the three
// bytes of its replacement character).
qint64 mailUTF8Length(QStringView text)
{
    qint64 length = 0;
    for (qsizetype at = 0; at < text.size(); ++at) {
        // By the ranges of UTF-8: "e" takes 1 byte, "é" 2 and "€" 3.
        const char16_t unit = text[at].unicode();
        if (unit < 0x80)
            length += 1;
        else if (unit < 0x800)
            length += 2;
        else if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && QChar::isLowSurrogate(text[at + 1].unicode())) {
            // A surrogate pair is one character of four bytes, so its second half is skipped.
            length += 4;
            ++at;
        } else
            length += 3;
    }
    return length;
}

// The length mailHTMLFromPlainText() gives `text`, without making it.
qint64 mailPlainPageLength(const QString &text)
{
    // Each term is what one replacement adds: "&" to "&amp;" is 4 more, "<" and ">" 3 more each,
    // and a line feed to "<br>" plus line feed 4 more. "a<b" with a line feed thus counts 4 + 3 +
    // 4 = 11 on top of the empty page. The sums must follow any change to the replacements in
    // mailHTMLFromPlainText().
    return text.size() + 4 * text.count(QLatin1Char('&')) + 3 * text.count(QLatin1Char('<'))
        + 3 * text.count(QLatin1Char('>')) + 4 * text.count(QLatin1Char('\n')) + mailHTMLFromPlainText(QString()).size();
}

Error mailPageError(MailPageProblem problem, const QString &message)
{
    return Error::make(QString::fromLatin1(kMailPageErrorDomain), problem, message);
}

// Lets unique_ptr release the handle on every way out of fromData().
struct mailHandleDeleter
{
    void operator()(mail_message *handle) const { mail_message_free(handle); }
};

} // namespace

// The lookup is exact, so the type must be in lower case and without parameters. The spellings
// "image/jpg" and "image/tif" share the entries of the regular names.
std::optional<QString> mailUTIForMIMEType(const QString &mimeType)
{
    static const QHash<QString, QString> table = {
        {QStringLiteral("application/pdf"), QStringLiteral("com.adobe.pdf")},
        {QStringLiteral("image/bmp"), QStringLiteral("com.microsoft.bmp")},
        {QStringLiteral("image/gif"), QStringLiteral("com.compuserve.gif")},
        {QStringLiteral("image/heic"), QStringLiteral("public.heic")},
        {QStringLiteral("image/jpeg"), QStringLiteral("public.jpeg")},
        {QStringLiteral("image/jpg"), QStringLiteral("public.jpeg")},
        {QStringLiteral("image/png"), QStringLiteral("public.png")},
        {QStringLiteral("image/svg+xml"), QStringLiteral("public.svg-image")},
        {QStringLiteral("image/tif"), QStringLiteral("public.tiff")},
        {QStringLiteral("image/tiff"), QStringLiteral("public.tiff")},
        {QStringLiteral("image/webp"), QStringLiteral("org.webmproject.webp")},
    };
    const auto found = table.constFind(mimeType);
    if (found == table.constEnd())
        return std::nullopt;
    return *found;
}

QString mailMIMEType(const std::optional<QString> &fileName)
{
    if (!fileName)
        return QStringLiteral("application/octet-stream");
    static const QHash<QString, QString> byExtension = {
        {QStringLiteral("bmp"), QStringLiteral("image/bmp")},      {QStringLiteral("gif"), QStringLiteral("image/gif")},
        {QStringLiteral("jpg"), QStringLiteral("image/jpeg")},     {QStringLiteral("jpeg"), QStringLiteral("image/jpeg")},
        {QStringLiteral("pdf"), QStringLiteral("application/pdf")}, {QStringLiteral("png"), QStringLiteral("image/png")},
        {QStringLiteral("svg"), QStringLiteral("image/svg+xml")},  {QStringLiteral("tif"), QStringLiteral("image/tiff")},
        {QStringLiteral("tiff"), QStringLiteral("image/tiff")},    {QStringLiteral("webp"), QStringLiteral("image/webp")},
    };
    // Only the last extension counts, in any letter case: "a.b.PNG" gives "png". A name without a
    // dot has an empty extension and gets the general binary type.
    const qsizetype dot = fileName->lastIndexOf(QLatin1Char('.'));
    const QString extension = dot < 0 ? QString() : fileName->mid(dot + 1).toLower();
    return byExtension.value(extension, QStringLiteral("application/octet-stream"));
}

QString mailURLStringForMessageID(const QString &messageID)
{
    // "%3c" and "%3e" are the encoded angle brackets around the id. "@" is not among the allowed
    // extras, so it becomes "%40".
    return QStringLiteral("message://%3c") + mailPercentEncoded(messageID, kMailHostAllowedExtra) + QStringLiteral("%3e");
}

std::optional<MailMessage> MailMessage::fromData(const QByteArray &data)
{
    if (data.isEmpty())
        return std::nullopt;
    // The handle holds its own copies, and the texts taken from it below are copied again into Qt
    // types, so nothing in the message points into it after it is freed.
    const std::unique_ptr<mail_message, mailHandleDeleter> handle(
        mail_message_parse(reinterpret_cast<const uint8_t *>(data.constData()), size_t(data.size())));
    if (!handle) {
        log.warning(QStringLiteral("Mail could not be parsed (%1 bytes)").arg(data.size()));
        return std::nullopt;
    }
    MailMessage message;
    message.subject = mailFacadeText(mail_message_subject(handle.get()));
    message.bodyPlain = mailFacadeText(mail_message_body_plain(handle.get()));
    message.bodyHTML = mailFacadeText(mail_message_body_html(handle.get()));
    const int64_t seconds = mail_message_date(handle.get());
    // Without this test a mail with no date would get a nonsensical one far in the past.
    if (seconds != INT64_MIN)
        message.date = QDateTime::fromSecsSinceEpoch(seconds, Qt::UTC);
    if (const std::optional<QString> messageID = mailFacadeText(mail_message_message_id(handle.get()));
        mailIsPresent(messageID))
        message.urlString = mailURLStringForMessageID(*messageID);

    QList<MailAttachment> kept;
    const size_t count = mail_message_attachment_count(handle.get());
    for (size_t index = 0; index < count; ++index) {
        std::optional<QString> contentType = mailFacadeText(mail_message_attachment_content_type(handle.get(), index));
        if (contentType)
            contentType = contentType->toLower();
        std::optional<QString> fileName = mailFacadeText(mail_message_attachment_file_name(handle.get(), index));
        std::optional<QString> contentId = mailFacadeText(mail_message_attachment_content_id(handle.get(), index));
        // An image is of use only when the HTML body can refer to it, which takes a content id.
        // Other images and other file types are left out.
        const bool isImageWithId = mailIsPresent(contentId) && contentType
            && contentType->startsWith(QStringLiteral("image/"));
        if (!mailIsPDFAttachment(contentType, fileName) && !isImageWithId)
            continue;
        const size_t length = mail_message_attachment_data_len(handle.get(), index);
        const uint8_t *bytes = mail_message_attachment_data(handle.get(), index);
        // Skips attachments without bytes, and makes sure the length fits the signed size before
        // it is narrowed below.
        if (length < 1 || !bytes || length > size_t(std::numeric_limits<qsizetype>::max()))
            continue;
        MailAttachment attachment;
        attachment.fileName = std::move(fileName);
        attachment.contentId = std::move(contentId);
        attachment.data = QByteArray(reinterpret_cast<const char *>(bytes), qsizetype(length));
        if (mailIsPresent(contentType)) {
            attachment.uti = mailUTIForMIMEType(*contentType);
            // An image type missing from the table, such as "image/x-icon", still gets the general
            // image identifier.
            if (!attachment.uti && contentType->startsWith(QStringLiteral("image/")))
                attachment.uti = QStringLiteral("public.image");
        }
        // Moved last, because the lines above still read it.
        attachment.contentType = std::move(contentType);
        kept.append(std::move(attachment));
    }
    // The list stays unset when nothing was kept, so the emptiness test below need only ask
    // whether it is there.
    if (!kept.isEmpty())
        message.attachments = std::move(kept);

    // A date or a message id alone does not make a usable mail.
    if (!mailIsPresent(message.subject) && !mailIsPresent(message.bodyPlain) && !mailIsPresent(message.bodyHTML)
        && !message.attachments) {
        log.warning(QStringLiteral("Mail carried neither subject, body nor attachment (%1 bytes)").arg(data.size()));
        return std::nullopt;
    }
    return message;
}

// Fails with `noBody` when both bodies are absent or empty, and with `tooLarge` when a limit is
// passed; the latter is also logged.
Result<QString> MailMessage::pageForRendering() const
{
    const auto tooLarge = [] {
        const QString text = QStringLiteral("The mail's page for rendering would be larger than %1 bytes, not made")
                                 .arg(kMaximumMailPageBytes);
        log.warning(text);
        return mailPageError(MailPageProblem::tooLarge, text);
    };
    QString page;
    if (mailIsPresent(bodyHTML)) {
        std::optional<QString> embedded = mailHTMLWithInlineImages(*bodyHTML, *this);
        if (!embedded)
            return tooLarge();
        // The style comes after the images are embedded and adds to the length, which the last
        // check takes into account.
        page = mailHTMLWithStyle(*embedded);
    } else if (mailIsPresent(bodyPlain)) {
        // The length is worked out first, so an oversized page is not built just to be thrown
        // away. It counts UTF-16 units, which are never more than the UTF-8 bytes, so nothing that
        // would fit is refused here.
        if (mailPlainPageLength(*bodyPlain) > kMaximumMailPageBytes)
            return tooLarge();
        page = mailHTMLFromPlainText(*bodyPlain);
    } else {
        return mailPageError(MailPageProblem::noBody, QStringLiteral("The mail has no body"));
    }
    // The limit is in bytes while the earlier tests count UTF-16 units: a "€" was 1 there and is 3
    // here.
    if (mailUTF8Length(page) > kMaximumMailPageBytes)
        return tooLarge();
    return page;
}

// For callers that need no reason: a missing body and an oversized page both give nullopt.
std::optional<QString> MailMessage::htmlForRendering() const
{
    Result<QString> page = pageForRendering();
    if (!page.ok())
        return std::nullopt;
    return std::move(page).value();
}

// The pointer leads into this message's own list and is valid only while the message and the list
// stay unchanged.
const MailAttachment *MailMessage::firstPDFAttachment() const
{
    if (!attachments)
        return nullptr;
    for (const MailAttachment &attachment : *attachments) {
        if (mailIsPDFAttachment(attachment.contentType, attachment.fileName))
            return &attachment;
    }
    return nullptr;
}

std::optional<QString> mailHTMLWithInlineImages(const QString &html, const MailMessage &message, qint64 maximumLength)
{
    QString result = html;
    if (!message.attachments)
        return result;
    const QString cid = QStringLiteral("cid:");
    // Every reference gets the whole data URL: the growth is counted before
    // each replacement (overlapping matches count too, so it never falls
    // short), and a page that would outgrow the limit is never made.
    const auto replaceWithin = [&](const QString &reference, const QString &dataURL) {
        const qint64 hits = result.count(reference, Qt::CaseInsensitive);
        if (hits == 0)
            return true;
        // For a page of 1000 units, 2 hits, a reference of 10 and a data URL of 500, the new size
        // is 1000 + 2 * 490 = 1980. The 64-bit cast keeps the product from being computed in a
        // narrower type.
        if (result.size() + hits * (qint64(dataURL.size()) - reference.size()) > maximumLength)
            return false;
        result.replace(reference, dataURL, Qt::CaseInsensitive);
        return true;
    };
    for (const MailAttachment &attachment : *message.attachments) {
        const QString mime = attachment.contentType ? *attachment.contentType : mailMIMEType(attachment.fileName);
        const QString dataURL = QStringLiteral("data:") + mime + QStringLiteral(";base64,")
            + QString::fromLatin1(attachment.data.toBase64());
        if (mailIsPresent(attachment.contentId)) {
            const QString &id = *attachment.contentId;
            if (!replaceWithin(cid + id, dataURL))
                return std::nullopt;
            // HTML may write the id percent-encoded, "img%201" for "img 1". When encoding changes
            // nothing, the second pass is skipped.
            const QString encoded = mailPercentEncoded(id, kMailPathAllowedExtra);
            if (encoded != id && !replaceWithin(cid + encoded, dataURL))
                return std::nullopt;
        }
        if (mailIsPresent(attachment.fileName)) {
            const QString &name = *attachment.fileName;
            if (!replaceWithin(cid + name, dataURL)
                || !replaceWithin(cid + mailPercentEncoded(name, kMailPathAllowedExtra), dataURL))
                return std::nullopt;
            // The name without its extension is tried last. Done earlier, "cid:logo" would match
            // the start of "cid:logo.png" and leave ".png" behind the data URL.
            const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
            const QString stem = dot < 0 ? name : name.left(dot);
            // An empty stem, as from ".png", must be skipped: the bare "cid:" would match every
            // reference in the page.
            if (!stem.isEmpty() && stem != name && !replaceWithin(cid + stem, dataURL))
                return std::nullopt;
        }
    }
    // Catches a body that was over the limit from the start and had no reference to replace.
    if (result.size() > maximumLength)
        return std::nullopt;
    return result;
}

QString mailHTMLWithStyle(const QString &html)
{
    const QString style = QStringLiteral("<style>") + kMailStyleSheet + QStringLiteral("</style>");
    QString result = html;
    // The style goes right after the opening tag, ahead of the mail's own styles, so that those
    // win where both set the same property with equal weight.
    if (html.contains(QStringLiteral("<head>"), Qt::CaseInsensitive))
        return result.replace(QStringLiteral("<head>"), QStringLiteral("<head>") + style, Qt::CaseInsensitive);
    static const QRegularExpression headTag(QStringLiteral("<head[^>]*>"), QRegularExpression::CaseInsensitiveOption);
    if (const QRegularExpressionMatch match = headTag.match(html); match.hasMatch())
        return result.insert(match.capturedEnd(), style);
    // Without a head, one is put in front of the body. Only "<body" is matched, so the attributes
    // of the tag stay as they are.
    if (html.contains(QStringLiteral("<body"), Qt::CaseInsensitive))
        return result.replace(QStringLiteral("<body"), QStringLiteral("<head>") + style + QStringLiteral("</head><body"),
                              Qt::CaseInsensitive);
    // A bare fragment gets the whole frame around it.
    return QStringLiteral("<html><head>") + style + QStringLiteral("</head><body>") + html
        + QStringLiteral("</body></html>");
}

QString mailHTMLFromPlainText(const QString &text)
{
    QString escaped = text;
    // "&" must be replaced first, or the "&" of a fresh "&lt;" would be escaped again into
    // "&amp;lt;".
    escaped.replace(QLatin1Char('&'), QStringLiteral("&amp;"))
        .replace(QLatin1Char('<'), QStringLiteral("&lt;"))
        .replace(QLatin1Char('>'), QStringLiteral("&gt;"))
        .replace(QLatin1Char('\n'), QStringLiteral("<br>\n"));
    return QStringLiteral("<!DOCTYPE html>\n"
                          "<html>\n"
                          "<head>\n"
                          "<meta charset=\"utf-8\">\n"
                          "<style>\n"
                          "body {\n"
                          "  margin: 2em;\n"
                          "  font-family: system-ui, Helvetica, Arial, sans-serif;\n"
                          "  font-size: 14px;\n"
                          "  line-height: 1.5;\n"
                          "  color: #333;\n"
                          "  white-space: pre-wrap;\n"
                          "}\n"
                          "</style>\n"
                          "</head>\n"
                          "<body>\n")
        + escaped + QStringLiteral("\n</body>\n</html>");
}

// Expects a first line with a decimal byte count, followed by that many bytes of mail; what comes
// after them is cut off. "12", a line feed and "Hello world!<plist>" give "Hello world!". Data
// that does not begin this way is returned unchanged, so plain mail can be passed in too.
QByteArray mailBytesFromEmlx(const QByteArray &data)
{
    const qsizetype lineEnd = data.indexOf('\n');
    // No line feed, an empty first line or one longer than 20 bytes cannot be a count.
    if (lineEnd <= 0 || lineEnd > 20)
        return data;
    const QByteArray countText = data.left(lineEnd).trimmed();
    // Digits only, because toLongLong() would also take a sign.
    if (countText.isEmpty() || !std::all_of(countText.begin(), countText.end(), [](char c) { return c >= '0' && c <= '9'; }))
        return data;
    bool ok = false;
    const qlonglong count = countText.toLongLong(&ok);
    // Twenty digits can exceed the 64-bit range; the conversion then fails and the data is left as
    // it is.
    if (!ok || count < 0)
        return data;
    // A count beyond the bytes present keeps what is there.
    return data.mid(lineEnd + 1, qsizetype(std::min<qlonglong>(count, data.size() - lineEnd - 1)));
}

} // namespace kelvara
