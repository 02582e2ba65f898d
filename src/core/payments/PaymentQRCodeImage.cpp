/*
 * Encodes a text with libqrencode and paints the resulting module matrix, enlarged and framed by
 * the quiet zone, into a grey image.
 */
#include "core/payments/PaymentQRCodeImage.h"

#include <QByteArray>

#include <qrencode.h>

#include <algorithm>
#include <memory>

namespace kelvara {
namespace {

constexpr int kQuietZoneModules = 4;
constexpr qint64 kMaximumImageSide = 16384;

// Lets the unique_ptr release the code through the library's own function on every way out.
struct QRcodeFree
{
    void operator()(QRcode *code) const noexcept { QRcode_free(code); }
};

} // namespace

std::optional<QImage> paymentQRCodeImage(const QString &text, int scale)
{
    const QByteArray bytes = text.toUtf8();
    if (bytes.isEmpty() || scale < 1)
        return std::nullopt;
    const std::unique_ptr<QRcode, QRcodeFree> code(
        QRcode_encodeData(int(bytes.size()), reinterpret_cast<const unsigned char *>(bytes.constData()), 0,
                          QR_ECLEVEL_M));
    if (!code)
        return std::nullopt;
    const int modules = code->width + 2 * kQuietZoneModules;
    // Multiplied in 64 bits because a large scale could overflow an int; once this passes, the int
    // products below fit. A code 21 modules wide has 29 with its margins, so scale 10 gives 290
    // pixels.
    if (qint64(modules) * scale > kMaximumImageSide)
        return std::nullopt;
    QImage image(modules * scale, modules * scale, QImage::Format_Grayscale8);
    if (image.isNull())
        return std::nullopt;
    image.fill(Qt::white);
    for (int row = 0; row < code->width; ++row) {
        for (int column = 0; column < code->width; ++column) {
            // Bit 0 of each module's byte: dark.
            if (!(code->data[row * code->width + column] & 1))
                continue;
            // Shifted by the quiet zone, so at scale 10 module 0 starts at pixel 40.
            const int top = (row + kQuietZoneModules) * scale;
            const int left = (column + kQuietZoneModules) * scale;
            for (int y = top; y < top + scale; ++y)
                std::fill_n(image.scanLine(y) + left, scale, uchar(0));
        }
    }
    return image;
}

} // namespace kelvara
