/*
 * Tests the QR code image by reading it back with ZXing, a decoder independent of the code that
 * draws it. An EPC text goes through paymentQRCodeImage and scan, and the decoded bytes must equal
 * the UTF-8 form of the text. Size, quiet zone and refused input are checked separately. The macro
 * has to be defined before the ZXing header is included, or it would not reach it.
 */
#define ZX_USE_UTF8
#include "core/payments/PaymentQRCodeImage.h"

#include "core/payments/ProjectionPaymentCode.h"
#include "core/payments/ProjectionPaymentInfo.h"

#include <ZXing/ReadBarcode.h>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// What a phone's scanner reads from the image: the raw bytes of the code and
// its error-correction level.
struct Scanned
{
    QByteArray bytes;
    QString ecLevel;
};

std::optional<Scanned> scan(const QImage &image)
{
    // The view below takes one byte of brightness per pixel. It borrows these pixels without
    // copying them, so `gray` must live until the reading is done. bytesPerLine is passed as well
    // because QImage pads its rows to a multiple of four bytes.
    const QImage gray = image.convertToFormat(QImage::Format_Grayscale8);
    const ZXing::ImageView view(gray.constBits(), gray.width(), gray.height(), ZXing::ImageFormat::Lum,
                                int(gray.bytesPerLine()));
    const ZXing::Result result = ZXing::ReadBarcode(view, ZXing::DecodeHints().setFormats(ZXing::BarcodeFormat::QRCode));
    if (!result.isValid())
        return std::nullopt;
    const ZXing::ByteArray &bytes = result.bytes();
    // QByteArray copies the bytes here, so they outlive `result`.
    return Scanned{QByteArray(reinterpret_cast<const char *>(bytes.data()), qsizetype(bytes.size())),
                   QString::fromStdString(result.ecLevel())};
}

TEST(PaymentQRCodeImage, DecodesToTheExactPayload)
{
    // In the case of the longest texts the fixed lines take 67 bytes and the name 140, which
    // leaves 124 of 331. That holds 41 euro signs of three bytes, so the code carries 330 bytes.
    const struct {
        const char *name;
        ProjectionPaymentInfo info;
        int scale;
    } cases[] = {
        {"plain, as the panel shows it",
         {QStringLiteral("Acme Trading"), QStringLiteral("DE89370400440532013000"), Decimal::fromString(u"12.5"),
          QStringLiteral("Invoice 42")},
         12},
        {"umlauts and an emoji in UTF-8, at the smallest scale",
         {QStringLiteral("Müller & Söhne"), QStringLiteral("AT611904300234573201"), std::nullopt,
          QStringLiteral("Rechnung 2024-17 🧾 Straße")},
         1},
        {"the longest texts",
         {QString(70, u'ü'), QStringLiteral("LC55HEMM000100010012001200023015"), Decimal::fromString(u"999999999.99"),
          QString(140, u'€')},
         4},
        {"a creditor of one letter with 100,000 combining marks",
         {QStringLiteral("a") + QString(100000, QChar(0x0301)), QStringLiteral("DE89370400440532013000"),
          std::nullopt, QStringLiteral("Invoice 42")},
         4},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString payload = c.info.epcQRCodeText().value();
        const std::optional<QImage> image = paymentQRCodeImage(payload, c.scale);
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), image->height());
        // Modules are drawn as squares of whole pixels, so the width must be a multiple of the
        // scale.
        EXPECT_EQ(image->width() % c.scale, 0);
        const std::optional<Scanned> scanned = scan(*image);
        ASSERT_TRUE(scanned);
        // The raw bytes are compared, not the decoded text, so a guess by the reader about the
        // character set cannot hide a wrong encoding.
        EXPECT_EQ(scanned->bytes, payload.toUtf8());
        EXPECT_EQ(scanned->ecLevel, QStringLiteral("M"));
        EXPECT_EQ(ProjectionPaymentCode::parse(QString::fromUtf8(scanned->bytes)).value().iban,
                  c.info.iban.toUpper());
    }
}

TEST(PaymentQRCodeImage, ScaleAndQuietZone)
{
    const QString payload = QStringLiteral("BCD\n002\n1\nSCT\n\nAcme\nDE89370400440532013000\n\n\n\n");
    const std::optional<QImage> one = paymentQRCodeImage(payload, 1);
    const std::optional<QImage> twelve = paymentQRCodeImage(payload, 12);
    ASSERT_TRUE(one && twelve);
    // The quiet zone grows with the scale like the code itself; a margin of fixed pixels would
    // break this factor.
    EXPECT_EQ(twelve->size(), one->size() * 12);
    // Four white modules around the code, then the dark corner of a finder pattern.
    EXPECT_EQ(qGray(twelve->pixel(4 * 12 - 1, 4 * 12 - 1)), 255);
    // At scale 12 the zone covers pixels 0 to 47, and pixel 48 is the first of the code.
    EXPECT_EQ(qGray(twelve->pixel(4 * 12, 4 * 12)), 0);
}

TEST(PaymentQRCodeImage, NoImage)
{
    EXPECT_FALSE(paymentQRCodeImage(QString(), 12));
    EXPECT_FALSE(paymentQRCodeImage(QStringLiteral("BCD"), 0));
    EXPECT_FALSE(paymentQRCodeImage(QString(3000, u'x'), 12));   // beyond the largest QR code at level M
    // Even the smallest QR code has 21 modules a side, 29 with the quiet zone, so this image would
    // be at least 145,000 pixels wide.
    EXPECT_FALSE(paymentQRCodeImage(QStringLiteral("BCD"), 5000)); // an absurd image
}

} // namespace
} // namespace kelvara
