/*
 * Puts together whole messages as byte arrays for the parser and import tests. Each builder writes
 * its headers, boundaries and parts with bare line feeds, inserts attachments through base64Lines,
 * and passes the finished text through mailText once as its last step. Converting a part earlier
 * would double its carriage returns.
 */
#pragma once

// Mail messages made for the tests: MIME text written out here, with the
// bytes of attachments filled in base64.

#include <QByteArray>
#include <QString>

namespace kelvara::test {

// `text` with its line feeds as CRLF, as mail travels.
inline QByteArray mailText(QByteArray text)
{
    // Works on its own copy of the argument. Text that already holds CRLF would come out as CR CR
    // LF, so callers append ready CRLF text only afterwards.
    return text.replace("\n", "\r\n");
}

inline QByteArray base64Lines(const QByteArray &bytes)
{
    const QByteArray encoded = bytes.toBase64();
    QByteArray lines;
    // Cuts at 76 characters, the longest line MIME allows for base64. 60 bytes encode to 80
    // characters and give lines of 76 and 4. Each line ends in a line feed, so the boundary that
    // follows starts on a line of its own; empty input gives no line.
    for (qsizetype at = 0; at < encoded.size(); at += 76)
        lines += encoded.mid(at, 76) + "\n";
    return lines;
}

// An HTML body showing the logo by content id, the logo, then a PDF.
inline QByteArray mailWithPDFBesideLogo(const QByteArray &pdf, const QByteArray &png)
{
    // Several details are there to be tested: the page spells the content id in capitals and the
    // part in small letters, the PDF has two competing names, the message id holds a slash, and
    // the date has a zone.
    return mailText("From: shop@example.com\n"
                    "To: me@example.com\n"
                    "Subject: Your order\n"
                    "Date: Mon, 01 Jan 2024 10:00:00 +0200\n"
                    "Message-ID: <12345.abc/def>\n"
                    "MIME-Version: 1.0\n"
                    "Content-Type: multipart/mixed; boundary=\"outer\"\n"
                    "\n"
                    "--outer\n"
                    "Content-Type: multipart/related; boundary=\"inner\"\n"
                    "\n"
                    "--inner\n"
                    "Content-Type: text/html; charset=utf-8\n"
                    "\n"
                    "<html><body><img src=\"CID:LOGO.PART1\">Thank you</body></html>\n"
                    "--inner\n"
                    "Content-Type: image/png\n"
                    "Content-ID: <logo.part1>\n"
                    "Content-Transfer-Encoding: base64\n"
                    "\n"
                    + base64Lines(png)
                    + "--inner--\n"
                      "--outer\n"
                      "Content-Type: application/pdf; name=\"ignored.pdf\"\n"
                      "Content-Disposition: attachment; filename=\"Rechnung 42.pdf\"\n"
                      "Content-Transfer-Encoding: base64\n"
                      "\n"
                    + base64Lines(pdf) + "--outer--\n");
}

// One attachment beside a plain body.
inline QByteArray mailWithAttachment(const QByteArray &headers, const QByteArray &bytes,
                                     const QByteArray &subject = "Attachment")
{
    // `headers` must be whole lines, each with its line feed, since the transfer encoding follows
    // directly. With empty `bytes` the part has headers but no content.
    return mailText("Subject: " + subject
                    + "\n"
                      "MIME-Version: 1.0\n"
                      "Content-Type: multipart/mixed; boundary=\"b\"\n"
                      "\n"
                      "--b\n"
                      "Content-Type: text/plain\n"
                      "\n"
                      "See attached.\n"
                      "--b\n"
                    + headers
                    + "Content-Transfer-Encoding: base64\n"
                      "\n"
                    + base64Lines(bytes) + "--b--\n");
}

// A plain and an HTML alternative of one text.
inline QByteArray mailAlternative(const QByteArray &html, const QByteArray &messageID = "<alt@example.com>")
{
    // `messageID` is inserted as it stands and so needs its angle brackets. `html` should be plain
    // ASCII to match the charset declared for its part.
    return mailText("Subject: Alternative\n"
                    "Message-ID: "
                    + messageID
                    + "\n"
                      "MIME-Version: 1.0\n"
                      "Content-Type: multipart/alternative; boundary=\"alt\"\n"
                      "\n"
                      "--alt\n"
                      "Content-Type: text/plain; charset=us-ascii\n"
                      "\n"
                      "Plain version\n"
                      "--alt\n"
                      "Content-Type: text/html; charset=us-ascii\n"
                      "\n"
                    + html + "\n--alt--\n");
}

} // namespace kelvara::test
