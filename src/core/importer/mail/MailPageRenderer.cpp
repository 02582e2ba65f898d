/*
 * Turns a mail's HTML into PDF bytes by laying it out in a rich-text document and printing that to
 * an in-memory buffer. While the document is laid out and drawn, it asks its loadResource override
 * for images, which looks in the page's own resources first and then decodes data URLs. Both paths
 * end in the same decoding step with its pixel limit.
 */
#include "core/importer/mail/MailPageRenderer.h"

#include <QBuffer>
#include <QImage>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>
#include <QVariant>

namespace kelvara {

namespace {

// Larger inline images are not drawn (an image decoded from a data URL may
// claim any size).
constexpr qint64 kMaxImagePixels = qint64(40) * 1000 * 1000;

// A text document whose resources are data URLs and the page's own
// resources only.
class SealedTextDocument final : public QTextDocument
{
public:
    explicit SealedTextDocument(const HTMLResources &resources) : m_resources(resources) {}

protected:
    QVariant loadResource(int type, const QUrl &name) override
    {
        // The base implementation is not called for any type, so a style sheet request, for
        // example, gets an empty variant.
        if (type != QTextDocument::ImageResource)
            return {};
        if (const HTMLResource *resource = m_resources.find(name))
            return imageOf(resource->bytes);
        if (name.scheme().compare(QStringLiteral("data"), Qt::CaseInsensitive) != 0)
            return {};
        const QByteArray url = name.toEncoded();
        const qsizetype comma = url.indexOf(',');
        if (comma < 0)
            return {};
        // Skips the five characters of "data:". For "data:image/png;base64,iVBO" the comma is at
        // index 21, so the header is the 16 characters "image/png;base64".
        const QByteArray header = url.mid(5, comma - 5);
        // Percent escapes are undone first because base64 padding may arrive as "%3D".
        QByteArray payload = QByteArray::fromPercentEncoding(url.mid(comma + 1));
        if (header.endsWith(";base64"))
            payload = QByteArray::fromBase64(payload);
        return imageOf(payload);
    }

private:
    static QVariant imageOf(const QByteArray &bytes)
    {
        QImage image;
        // The product is taken in 64 bits so that it cannot overflow an int. 8000 x 5000 is
        // exactly the limit and is kept.
        if (!image.loadFromData(bytes) || qint64(image.width()) * image.height() > kMaxImagePixels)
            return {};
        return image;
    }

    // Held by reference: the resources must outlive the document.
    const HTMLResources &m_resources;
};

} // namespace

std::optional<QByteArray> MailPageRenderer::render(const QByteArray &html, const HTMLResources &resources)
{
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        QPdfWriter writer(&buffer);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        writer.setResolution(96);
        writer.setCreator(QStringLiteral("Kelvara"));
        SealedTextDocument document(resources);
        document.setHtml(QString::fromUtf8(html));
        document.print(&writer);
    }
    if (pdf.isEmpty())
        return std::nullopt;
    return pdf;
}

} // namespace kelvara
