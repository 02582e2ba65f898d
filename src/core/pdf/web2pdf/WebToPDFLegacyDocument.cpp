/*
 * Feeds HTML to Qt's rich text document, answers its requests for resources from memory, and
 * prints the result. Loading stores the resources first, then parses, and strips backgrounds from
 * the finished document when asked. Requests from Qt arrive at loadResource, which knows data
 * addresses and the stored resources and does not pass on to the base class. Printing comes after
 * loading and sets the page size that the layout uses.
 */
#include "core/pdf/web2pdf/WebToPDFLegacyDocument.h"

#include "core/pdf/web2pdf/WebToPDFSetup.h"

#include <QByteArray>
#include <QImage>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFrame>
#include <QTextTable>

#include <optional>
#include <utility>
#include <vector>

namespace kelvara {

namespace {

// The bytes of a data address ("data:[type][;base64],payload"); none for
// any other address.
std::optional<QByteArray> dataAddressBytes(const QUrl &url)
{
    if (url.scheme().compare(QLatin1String("data"), Qt::CaseInsensitive) != 0)
        return std::nullopt;
    const QByteArray whole = url.toEncoded();
    const qsizetype comma = whole.indexOf(',');
    if (comma < 0)
        return std::nullopt;
    // The 5 skips "data:". In "data:image/png;base64,AAAA" the comma is at 21, so 16 characters
    // remain: "image/png;base64".
    const QByteArray header = whole.mid(5, comma - 5).toLower();
    // Percent escapes are undone before base64, since characters such as "+" or "=" may arrive
    // escaped.
    const QByteArray payload = QByteArray::fromPercentEncoding(whole.mid(comma + 1));
    if (header.endsWith(";base64"))
        return QByteArray::fromBase64(payload);
    return payload;
}

} // namespace

WebToPDFLegacyDocument::WebToPDFLegacyDocument()
{
    QFont font = defaultFont();
    font.setPixelSize(16);
    setDefaultFont(font);
    setDocumentMargin(0);
}

void WebToPDFLegacyDocument::load(const QString &html, const QUrl &baseUrl, bool noBackground,
                                  const HTMLResources &resources)
{
    // Must be in place before the HTML is set, because Qt may ask loadResource for images from
    // then on.
    m_resources = resources;
    setBaseUrl(baseUrl);
    setHtml(html);
    if (noBackground)
        removeBackgrounds(*this);
}

void WebToPDFLegacyDocument::printOn(QPagedPaintDevice &device)
{
    // Laid out on the printable area (in the document's 96 dpi pixels), so
    // that printing scales each page onto it and adds no margin of its own.
    const QSizeF printable = WebToPDFSetup::pageLayout().paintRect(QPageLayout::Point).size() * (96.0 / 72.0);
    setPageSize(printable);
    print(&device);
}

QVariant WebToPDFLegacyDocument::loadResource(int type, const QUrl &name)
{
    std::optional<QByteArray> bytes = dataAddressBytes(name);
    // A stored resource wins over the bytes of a data address with the same name.
    if (const HTMLResource *resource = m_resources.find(name))
        bytes = resource->bytes;
    if (type == QTextDocument::ImageResource) {
        QImage image;
        if (bytes)
            image = QImage::fromData(*bytes);
        if (image.isNull()) {
            // Not nothing: for an image without data Qt reads the name as a
            // file path itself.
            image = QImage(1, 1, QImage::Format_ARGB32);
            // A new QImage has undefined pixels, so without this the placeholder could show as a
            // speck.
            image.fill(Qt::transparent);
        }
        return image;
    }
    // An invalid variant means "no such resource"; a style sheet, for example, is then left out.
    if (!bytes)
        return {};
    return *bytes;
}

void WebToPDFLegacyDocument::removeBackgrounds(QTextDocument &document)
{
    const auto clear = [](QTextFormat &format) {
        // The brush and the image address are separate properties, and clearing one leaves the
        // other.
        format.clearBackground();
        format.clearProperty(QTextFormat::BackgroundImageUrl);
    };
    // A list of frames still to visit replaces recursion, so deeply nested tables do not use up
    // the call stack.
    std::vector<QTextFrame *> frames{document.rootFrame()};
    while (!frames.empty()) {
        QTextFrame *frame = frames.back();
        frames.pop_back();
        QTextFrameFormat frameFormat = frame->frameFormat();
        clear(frameFormat);
        frame->setFrameFormat(frameFormat);
        // Cells carry backgrounds of their own, apart from the table's frame format. A merged cell
        // is met once for each position it spans, and clearing it again changes nothing.
        if (auto *table = qobject_cast<QTextTable *>(frame)) {
            for (int row = 0; row < table->rows(); ++row) {
                for (int column = 0; column < table->columns(); ++column) {
                    QTextTableCell cell = table->cellAt(row, column);
                    QTextCharFormat cellFormat = cell.format();
                    clear(cellFormat);
                    cell.setFormat(cellFormat);
                }
            }
        }
        const QList<QTextFrame *> children = frame->childFrames();
        frames.insert(frames.end(), children.begin(), children.end());
    }
    // Collected first and changed afterwards, since setting a format can split or join fragments
    // under the iterator. The positions stay valid because formatting does not alter the text.
    std::vector<std::pair<int, int>> coloured; // fragments (position, length) with a background
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        QTextBlockFormat blockFormat = block.blockFormat();
        if (blockFormat.hasProperty(QTextFormat::BackgroundBrush)
            || blockFormat.hasProperty(QTextFormat::BackgroundImageUrl)) {
            clear(blockFormat);
            QTextCursor(block).setBlockFormat(blockFormat);
        }
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.charFormat().hasProperty(QTextFormat::BackgroundBrush))
                coloured.emplace_back(fragment.position(), fragment.length());
        }
    }
    for (const auto &[position, length] : coloured) {
        QTextCursor cursor(&document);
        cursor.setPosition(position);
        cursor.setPosition(position + length, QTextCursor::KeepAnchor);
        // The cursor reads the character before its position: for a fragment at 10 of length 5 it
        // stands at 15 and reads 14, still inside the fragment. Starting from that format keeps
        // font and text colour.
        QTextCharFormat format = cursor.charFormat();
        clear(format);
        cursor.setCharFormat(format);
    }
}

} // namespace kelvara
