#pragma once

// Mail messages that more than one suite sends through the program.

#include <QByteArray>

namespace kelvara::test {

// A small mail whose HTML body names one inline image (`imageBytes` bytes,
// content id "logo") `references` times: pasted at each reference, the
// image makes a page of references × its base64 size (with the defaults a
// 0.25 MB mail becomes 683 MB of HTML). The image bytes are a fixed
// pattern, not a decodable image. Lines end in CRLF.
inline QByteArray mailNamingOneImageManyTimes(qsizetype imageBytes = 100000, int references = 5000)
{
    QByteArray image(imageBytes, Qt::Uninitialized);
    quint32 state = 4711;
    for (char &byte : image) {
        state = state * 1103515245u + 12345u;
        byte = char(state >> 24);
    }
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
           "Subject: One logo, many times\r\n"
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

} // namespace kelvara::test
