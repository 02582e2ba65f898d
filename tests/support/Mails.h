#pragma once

// Mail messages that more than one suite sends through the program.

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

namespace kelvara::test {

// A mail whose HTML body (the paragraph "Newsletter") names one inline
// PNG image (content id "logo") `references` times. Lines end in CRLF.
inline QByteArray mailNamingOneImage(const QByteArray &image, int references,
                                     const QByteArray &subject = "One logo, many times")
{
    QByteArray body = "<html><body><p>Newsletter</p>";
    for (int i = 0; i < references; ++i)
        body += "<img src=\"cid:logo\">";
    body += "</body></html>";
    QByteArray encoded;
    const QByteArray base64 = image.toBase64();
    for (qsizetype at = 0; at < base64.size(); at += 76)
        encoded += base64.mid(at, 76) + "\r\n";
    return "From: news@example.com\r\n"
           "To: me@example.com\r\n"
           "Subject: " + subject + "\r\n"
           "Message-ID: <logo-bomb@example.com>\r\n"
           "MIME-Version: 1.0\r\n"
           "Content-Type: multipart/related; boundary=\"part\"\r\n"
           "\r\n"
           "--part\r\n"
           "Content-Type: text/html; charset=utf-8\r\n"
           "\r\n"
           + body
           + "\r\n"
             "--part\r\n"
             "Content-Type: image/png\r\n"
             "Content-ID: <logo>\r\n"
             "Content-Transfer-Encoding: base64\r\n"
             "\r\n"
           + encoded + "--part--\r\n";
}

// A small mail whose HTML body names one inline image (`imageBytes` bytes)
// `references` times: pasted at each reference, the image would make a
// page of references × its base64 size (with the defaults a 0.25 MB mail
// would become 683 MB of HTML). The image bytes are a fixed pattern, not a
// decodable image.
inline QByteArray mailNamingOneImageManyTimes(qsizetype imageBytes = 100000, int references = 5000)
{
    QByteArray image(imageBytes, Qt::Uninitialized);
    quint32 state = 4711;
    for (char &byte : image) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
    return mailNamingOneImage(image, references);
}

// A PNG photo of `width` × `height` pixels that hardly compresses: every
// channel a fixed pattern of noise of 0 to 63 over the tint (190, 30, 30),
// so that it looks like kNoisyPhotoTint from afar. 1200 × 1170 pixels make
// about 3 MB.
inline const QColor kNoisyPhotoTint(221, 61, 61);
inline QByteArray noisyPhotoPNG(int width = 1200, int height = 1170)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 state = 2718;
    const auto noise = [&state] {
        state = state * 1103515245u + 12345u;
        return int(state >> 26);
    };
    for (int y = 0; y < height; ++y) {
        auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
        for (int x = 0; x < width; ++x)
            line[x] = qRgb(190 + noise(), 30 + noise(), 30 + noise());
    }
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

} // namespace kelvara::test
