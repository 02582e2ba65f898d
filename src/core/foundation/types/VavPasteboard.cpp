/*
 * Reads an offer in stages: file paths, the URI list, file promises, then plain text that is a
 * URL; raw data comes last for the general and drag pasteboards and first for others. Paths and
 * URLs pass through handleURLs, which brings them to QUrl, while bytes pass through
 * handlePasteboardData with a type code. Both routes end at the delegate, whose refusal of a data
 * format lets the next one be tried. containsSupportedType is a separate check that
 * handlePasteboard does not make itself.
 */
#include "core/foundation/types/VavPasteboard.h"

#include "core/foundation/files/FileURLValues.h"
#include "core/foundation/types/LenientConversions.h"
#include "core/foundation/logging/LogAssert.h"
#include "core/foundation/threading/MainThread.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/foundation/text/TextEscaping.h"
#include "core/foundation/logging/VarIvo.h"

#include <algorithm>
#include <source_location>

namespace kelvara {

namespace {

const QString kUriList = QStringLiteral("text/uri-list");
const QString kFilenames = QStringLiteral("NSFilenamesPboardType");
// QMimeData compares whole format strings, so the plain form and the one with a charset have to be
// looked up separately.
const QString kPlainText = QStringLiteral("text/plain");
const QString kPlainTextUtf8 = QStringLiteral("text/plain;charset=utf-8");
const QString kPromiseContents = QStringLiteral("NSPromiseContentsPboardType");
const QString kSidecarInfo = QStringLiteral("com.apple.sidecar.pasteboard-info");
const QString kPdf = QStringLiteral("application/pdf");

// The class-based side writes to the log core directly.
void note(VarIvoLevel level, const QString &message, std::source_location where = std::source_location::current())
{
    // The default argument for the location is evaluated where note() is called, so the log names
    // the calling line and not this one.
    VarIvo::sharedObject().logLevel(level, where.file_name(), where.function_name(), qint64(where.line()),
                                    std::nullopt, message);
}

QString describe(const QStringList &list) { return objectDescription(QVariant(list)); }

// The lines of a list format, without line ends.
QStringList lines(const QByteArray &data)
{
    QStringList result;
    for (const QString &line : QString::fromUtf8(data).split(u'\n')) {
        // Removing one "\r" makes both line-end styles read alike: "a\r\nb\n" gives "a" and "b".
        result.append(line.endsWith(u'\r') ? line.chopped(1) : line);
    }
    // A line end after the last entry leaves an empty text behind, which is dropped here. Blank
    // lines between entries stay, and the readers skip them.
    while (!result.isEmpty() && result.last().isEmpty())
        result.removeLast();
    return result;
}

// The URL texts of a text/uri-list (RFC 2483: comment lines start with "#").
QStringList uriListTexts(const QByteArray &data)
{
    QStringList result;
    for (const QString &line : lines(data)) {
        // Trimmed before the test, so an indented comment line is left out too.
        const QString text = line.trimmed();
        if (!text.startsWith(u'#'))
            result.append(text);
    }
    return result;
}

bool hasWebOrFileScheme(const QString &text)
{
    return text.startsWith(QLatin1String("file://")) || text.startsWith(QLatin1String("http://"))
        || text.startsWith(QLatin1String("https://"));
}

bool hasPlainText(const QMimeData &pasteboard)
{
    return pasteboard.hasFormat(kPlainTextUtf8) || pasteboard.hasFormat(kPlainText);
}

QString plainText(const QMimeData &pasteboard)
{
    // Prefers the format that states its charset. Call it after hasPlainText(); with neither
    // format present the result is an empty text.
    return QString::fromUtf8(pasteboard.data(pasteboard.hasFormat(kPlainTextUtf8) ? kPlainTextUtf8 : kPlainText));
}

// "text/plain;charset=utf-8" becomes "text/plain", the form that supportedTypes() lists.
QString formatWithoutParameters(const QString &format) { return format.section(u';', 0, 0).trimmed(); }

} // namespace

QStringList VavPasteboard::supportedTypes() const
{
    static const QStringList types = [] {
        const QStringList all = {
            PasteboardType::promisedFileURL,
            kPromiseContents,
            kUriList, // URLs and file URLs
            kPdf,
            QStringLiteral("image/tiff"),
            QStringLiteral("image/png"),
            kPlainText,
            kUriList, // public.url
            QStringLiteral("image/jpeg"),
            QStringLiteral("image/png"),
            QStringLiteral("image/tiff"),
            QStringLiteral("image/*"),
            QStringLiteral("video/*"),
            QStringLiteral("audio/*"),
            kPdf,
            QStringLiteral("message/rfc822"), // com.apple.mail.email
            QStringLiteral("com.apple.mail.emlx"),
            // No file-promise receiver exists here, so it adds no types.
        };
        // Keeps the first occurrence of each type and thereby the order. The URI list, PDF, PNG
        // and TIFF stand twice above, so 17 entries become 13.
        QStringList unique;
        for (const QString &type : all) {
            if (!unique.contains(type))
                unique.append(type);
        }
        return unique;
    }();
    return types;
}

bool VavPasteboard::containsSupportedType(const QMimeData &pasteboard) const
{
    const QStringList supported = supportedTypes();
    const QStringList formats = pasteboard.formats();
    for (const QString &format : formats) {
        const QString bare = formatWithoutParameters(format);
        for (const QString &type : supported) {
            // Dropping only the star leaves "image/", slash included, so "image/webp" matches
            // while a type that merely begins with "image" does not. Entries without a star must
            // match exactly.
            if (type.endsWith(QLatin1String("/*")) ? bare.startsWith(type.chopped(1)) : bare == type)
                return true;
        }
    }
    note(MxLogLevel_info, QStringLiteral("Unsupported types: ") + describe(formats));
    return false;
}

bool VavPasteboard::handlePasteboard(const QString &name, const QMimeData &pasteboard, const QVariant &context)
{
    KELVARA_ASSERT(m_delegate != nullptr);
    KELVARA_ASSERT_MSG(isMainThread(), QStringLiteral("Code running outside of main thread."));

    const QStringList types = pasteboard.formats();
    const bool isStandard = name == PasteboardName::general || name == PasteboardName::drag;
    note(MxLogLevel_info, QStringLiteral("handlePasteboard '") + name + QStringLiteral("' ") + describe(types)
                              + QStringLiteral("; isStandard=") + (isStandard ? u'1' : u'0'));

    // Here bytes win over links: an image offered along with its URL goes to the delegate as image
    // data. If the delegate takes none of the data, the stages below still run.
    if (!isStandard && handleDataBasedTypesInPasteboard(pasteboard, context))
        return true;

    if (pasteboard.hasFormat(kFilenames)) {
        const QStringList paths = lines(pasteboard.data(kFilenames));
        note(MxLogLevel_info, QStringLiteral("NSFilenamesPboardType ") + describe(paths));
        QVariantList urls;
        for (const QString &path : paths) {
            // Blank lines and the file-system root, in either spelling, are left out; the other
            // paths of the list still count.
            if (path.isEmpty() || path == QLatin1String("/") || path == QLatin1String("file:///"))
                continue;
            if (const std::optional<QUrl> url = mxFileURL(QVariant(path)))
                urls.append(QVariant(*url));
        }
        handleURLs(urls, context);
        return true;
    }

    if (pasteboard.hasFormat(kUriList)) {
        const QStringList texts = uriListTexts(pasteboard.data(kUriList));
        note(MxLogLevel_info, QStringLiteral("NSURLPboardType: ") + describe(texts));
        QVariantList urls;
        for (const QString &text : texts) {
            if (text.isEmpty() || !hasWebOrFileScheme(text))
                continue;
            if (const std::optional<QUrl> url = URL(text))
                urls.append(QVariant(*url));
        }
        // A list with no usable URL does not end the reading; promises, plain text and data still
        // get their turn.
        if (!urls.isEmpty()) {
            handleURLs(urls, context);
            return true;
        }
    }

    // This answer is final: plain text, and on a standard pasteboard the data pass, are not tried
    // after it. An offer that also carries paths or usable URLs has already been handled above.
    if (pasteboard.hasFormat(PasteboardType::promisedFileURL) || pasteboard.hasFormat(kPromiseContents))
        return handleFilePromisesInPasteboard(pasteboard, context);

    if (hasPlainText(pasteboard)) {
        const QString text = plainText(pasteboard);
        note(MxLogLevel_info, QStringLiteral("NSStringPboardType: ") + text);
        // The text as a whole has to be one URL; other text is not handed over and the reading
        // goes on.
        if (!text.isEmpty() && hasWebOrFileScheme(text)) {
            if (const std::optional<QUrl> url = URL(text)) {
                handleURLs({QVariant(*url)}, context);
                return true;
            }
        }
    }

    // Bytes come last here so that a copied file offered with a preview image arrives as the file
    // and not as the picture. Other pasteboards had this pass at the start and do not repeat it.
    if (isStandard && handleDataBasedTypesInPasteboard(pasteboard, context))
        return true;
    return false;
}

bool VavPasteboard::handleDataBasedTypesInPasteboard(const QMimeData &pasteboard, const QVariant &context)
{
    const QStringList formats = pasteboard.formats();
    // The marker changes only the code given to the delegate, 8 instead of 1; the bytes come from
    // the same PDF format either way.
    const PasteboardDataType pdfType =
        formats.contains(kSidecarInfo) ? VavPasteboardDataCameraPDF : VavPasteboardDataPDF;
    // The order of the rows is the order of preference. Content offered as both text/html and
    // image/png reaches the delegate as HTML first, and as PNG only if that is refused or empty.
    const struct
    {
        QString format;
        PasteboardDataType type;
    } pairs[] = {
        {kPdf, pdfType},
        {QStringLiteral("message/rfc822"), VavPasteboardDataMail}, // com.apple.mail.email
        {QStringLiteral("com.apple.mail.emlx"), VavPasteboardDataMail},
        {QStringLiteral("text/html"), VavPasteboardDataHTML},
        {QStringLiteral("image/png"), VavPasteboardDataPNG},
        {QStringLiteral("image/jpeg"), VavPasteboardDataJPEG},
        {QStringLiteral("image/tiff"), VavPasteboardDataTIFF},
    };
    for (const auto &pair : pairs) {
        if (!formats.contains(pair.format))
            continue;
        // Fetched only when its turn comes, since a QMimeData may produce its bytes on demand.
        const QByteArray data = pasteboard.data(pair.format);
        if (!data.isEmpty() && handlePasteboardData(data, pair.type, context))
            return true;
    }
    // "public.image": any other image format, in the order offered.
    for (const QString &format : formats) {
        // Formats from the table are left out, so a PNG that the delegate refused is not offered
        // again under the general image code.
        const bool tried = std::any_of(std::begin(pairs), std::end(pairs),
                                       [&](const auto &pair) { return pair.format == format; });
        if (tried || !format.startsWith(QLatin1String("image/")))
            continue;
        const QByteArray data = pasteboard.data(format);
        if (!data.isEmpty() && handlePasteboardData(data, VavPasteboardDataImage, context))
            return true;
    }
    return false;
}

bool VavPasteboard::handleFilePromisesInPasteboard(const QMimeData &pasteboard, const QVariant &context)
{
    Q_UNUSED(context)
    note(MxLogLevel_warning,
         QStringLiteral("Pasteboard: Announces file promises but yields no receiver: ") + describe(pasteboard.formats()));
    return false;
}

void VavPasteboard::handleURLs(const QVariantList &entries, const QVariant &context)
{
    QList<QUrl> urls;
    for (const QVariant &entry : entries) {
        // The exact type is tested because a text would also convert with toUrl(), which would
        // bypass mxFileURL and leave a plain path without its file scheme.
        if (entry.metaType().id() == QMetaType::QUrl) {
            urls.append(entry.toUrl());
        } else if (entry.metaType().id() == QMetaType::QString) {
            if (const std::optional<QUrl> url = mxFileURL(entry))
                urls.append(*url);
        }
    }
    // Also called when no entry is left, for instance when the only path was "/", so a delegate
    // must be prepared for an empty list.
    handlePasteboardDataFromUrls(urls, context);
}

bool VavPasteboard::handlePasteboardData(const QByteArray &data, PasteboardDataType type, const QVariant &context)
{
    note(MxLogLevel_info, QStringLiteral("handlePasteboardData: length=") + QString::number(data.size())
                              + QStringLiteral(" type=") + QString::number(quint32(type)));
    // Without a delegate the answer is false, which the data pass treats like a refusal and goes
    // on to the next format.
    return m_delegate && m_delegate->handlePasteboardData(data, type, context);
}

bool VavPasteboard::handlePasteboardDataFromUrls(const QList<QUrl> &urls, const QVariant &context)
{
    return m_delegate && m_delegate->handlePasteboardDataFromUrls(urls, context);
}

} // namespace kelvara
