#pragma once

#include <QImage>
#include <QString>

#include <optional>

namespace kelvara {

// The QR code of a payment text (an EPC payload) as an image for a phone to
// scan: the text's UTF-8 bytes in byte mode, error correction level M, the
// smallest version that holds them, each module `scale` × `scale` pixels,
// black on white, with the standard quiet zone of 4 modules on every side.
// The image is 8-bit grey.
//
// Nothing for an empty text, a text too long for a QR code, a scale below 1,
// or an image that would be wider than 16384 pixels.
//
// Pure; may be called from any thread.
std::optional<QImage> paymentQRCodeImage(const QString &text, int scale);

} // namespace kelvara
