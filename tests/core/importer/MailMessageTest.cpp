/*
 * Follows a mail from its raw bytes to a document in the library. The first tests parse messages
 * with MailMessage::fromData and through the C-style functions; the next ones turn bodies and
 * inline images into a page with numbered resources and hold it to a size limit. One test runs the
 * real page renderer against a local server. The import tests at the end run whole operations with
 * a renderer that records its pages and returns a made-up PDF, so they can tell whether the
 * attachment or the body became the document.
 */
#include "core/importer/mail/MailFacade.h"
#include "core/importer/mail/MailMessage.h"
#include "core/importer/mail/MailPageRenderer.h"

#include "ImportOperationFixture.h"
#include "MailCorpus.h"
#include "support/ImportServer.h"
#include "support/LogRecorder.h"
#include "support/Mails.h"

#include <gtest/gtest.h>

#include <climits>
#include <thread>

namespace kelvara::test {
namespace {

// A summary of an attachment that can be compared. It holds the size in place of the bytes, so a
// failed comparison prints one short line rather than a whole PDF.
struct Kept
{
    std::optional<QString> fileName;
    std::optional<QString> contentType;
    std::optional<QString> contentId;
    std::optional<QString> uti;
    qsizetype size = 0;

    friend bool operator==(const Kept &, const Kept &) = default;
    // GoogleTest finds this function by argument-dependent lookup when it prints a failed
    // comparison. A missing field is shown as a dash.
    friend void PrintTo(const Kept &kept, std::ostream *out)
    {
        *out << kept.fileName.value_or(QStringLiteral("-")).toStdString() << " "
             << kept.contentType.value_or(QStringLiteral("-")).toStdString() << " "
             << kept.contentId.value_or(QStringLiteral("-")).toStdString() << " "
             << kept.uti.value_or(QStringLiteral("-")).toStdString() << " " << kept.size;
    }
};

// A missing list and an empty one both give an empty vector, so a caller that cares about the
// difference has to look at `attachments` itself.
std::vector<Kept> keptOf(const MailMessage &message)
{
    std::vector<Kept> kept;
    for (const MailAttachment &attachment : message.attachments.value_or(QList<MailAttachment>()))
        kept.push_back({attachment.fileName, attachment.contentType, attachment.contentId, attachment.uti,
                        attachment.data.size()});
    return kept;
}

const QString pdfType = QStringLiteral("application/pdf");

TEST(MailMessageTest, KeepsPDFsByTypeOrNameAndImagesWithAContentIdOnly)
{
    const QByteArray pdfData = pdfBytes(1);
    const QByteArray png = imageBytes("PNG", 2);
    // Ten MiB of zeros compressed to a small stream behind a zip signature. qCompress puts a
    // four-byte length in front of its output, which mid(4) drops.
    const QByteArray zipBomb = QByteArray("PK\x03\x04", 4) + qCompress(QByteArray(10 << 20, '\0')).mid(4);
    // Attachments keep the order of the mail, and the file name of Content-Disposition wins over
    // the name in Content-Type. A type is compared and stored in small letters, so Application/PDF
    // becomes application/pdf. Invoice.PDF is kept for its extension alone, in any case, and gets
    // no uti. Content ids lose surrounding spaces and all their angle brackets: <<x@y>> becomes
    // x@y. An image type that is not known falls back to public.image. An image without an id, an
    // empty PDF, an archive and an attached message leave nothing behind.
    const struct {
        const char *name;
        QByteArray mail;
        std::vector<Kept> kept;
    } cases[] = {
        {"logo before the PDF", mailWithPDFBesideLogo(pdfData, png),
         {{std::nullopt, QStringLiteral("image/png"), QStringLiteral("logo.part1"), QStringLiteral("public.png"), png.size()},
          {QStringLiteral("Rechnung 42.pdf"), pdfType, std::nullopt, QStringLiteral("com.adobe.pdf"), pdfData.size()}}},
        {"Invoice.PDF as octet-stream",
         mailWithAttachment("Content-Type: application/octet-stream; name=\"Invoice.PDF\"\n", pdfData),
         {{QStringLiteral("Invoice.PDF"), QStringLiteral("application/octet-stream"), std::nullopt, std::nullopt,
           pdfData.size()}}},
        {"PDF type under any name",
         mailWithAttachment("Content-Type: Application/PDF\nContent-Disposition: attachment; filename=scan.bin\n", pdfData),
         {{QStringLiteral("scan.bin"), pdfType, std::nullopt, QStringLiteral("com.adobe.pdf"), pdfData.size()}}},
        {"RFC 2231 name",
         mailWithAttachment("Content-Type: application/pdf\n"
                            "Content-Disposition: attachment; filename*=UTF-8''Rechnung%20M%C3%A4rz.pdf\n",
                            pdfData),
         {{QStringLiteral("Rechnung M\u00e4rz.pdf"), pdfType, std::nullopt, QStringLiteral("com.adobe.pdf"), pdfData.size()}}},
        {"image of an unknown type with a content id",
         mailWithAttachment("Content-Type: image/x-foo\nContent-ID:  <<x@y>> \nContent-Disposition: attachment\n", png),
         {{std::nullopt, QStringLiteral("image/x-foo"), QStringLiteral("x@y"), QStringLiteral("public.image"), png.size()}}},
        {"image without a content id", mailWithAttachment("Content-Type: image/png; name=photo.png\n", png), {}},
        {"empty PDF", mailWithAttachment("Content-Type: application/pdf\n", QByteArray()), {}},
        {"winmail.dat", mailWithAttachment("Content-Type: application/ms-tnef; name=winmail.dat\n", pdfData), {}},
        {"archive", mailWithAttachment("Content-Type: application/zip; name=bomb.zip\n", zipBomb), {}},
        {"attached message",
         mailText("Subject: Fwd\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n--m\n"
                  "Content-Type: text/plain\n\nForwarded.\n--m\nContent-Type: message/rfc822\n\n"
                  "Subject: Inner\nContent-Type: application/pdf; name=inner.pdf\n\nnot kept\n--m--\n"),
         {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MailMessage> message = MailMessage::fromData(c.mail);
        ASSERT_TRUE(message);
        EXPECT_EQ(keptOf(*message), c.kept);
        // When nothing was kept the list is absent, not empty.
        EXPECT_EQ(message->attachments.has_value(), !c.kept.empty());
    }
}

TEST(MailMessageTest, SubjectsOfEncodedWordsComeOutWhole)
{
    const QString expected = QStringLiteral("Rechnung f\u00fcr M\u00e4rz");
    const struct {
        const char *name;
        QByteArray header;
        QString subject;
    } cases[] = {
        {"one word", "=?UTF-8?B?UmVjaG51bmcgZsO8ciBNw6Ryeg==?=", expected},
        {"a character split between two words", "=?UTF-8?B?UmVjaG51bmcgZsO=?=\n =?UTF-8?B?vHIgTcOkcno=?=", expected},
        {"quoted printable, split", "=?utf-8?Q?Rechnung_f=C3?= =?utf-8?Q?=BCr_M=C3=A4rz?=", expected},
        {"plain text around a word", "Ihre =?iso-8859-1?Q?Rechnung_f=FCr?= M\xc3\xa4rz",
         QStringLiteral("Ihre Rechnung f\u00fcr M\u00e4rz")},
        {"two charsets", "=?iso-8859-1?Q?Rechnung_f=FCr?= =?UTF-8?Q?_M=C3=A4rz?=", expected},
        {"no encoded word", "Rechnung 4711", QStringLiteral("Rechnung 4711")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A header with a folded line contains a bare line feed, so it has to be inserted before
        // mailText converts the line ends.
        const std::optional<MailMessage> message = MailMessage::fromData(mailText("Subject: " + c.header + "\n\nHallo\n"));
        ASSERT_TRUE(message);
        EXPECT_EQ(message->subject, c.subject);
    }
}

TEST(MailMessageTest, ReadsHeadersAndBodies)
{
    // The date lies one hour behind UTC, so 23:30 on 15 March becomes 00:30 on 16 March. The
    // equals sign at the end of "Line two" is a soft line break: it vanishes together with the
    // line end, and the space that starts the next line separates the words.
    const QByteArray quotedPrintable = mailText("Subject: =?UTF-8?B?UmVjaG51bmcgZsO8ciBNw6Ryeg==?=\n"
                                                "Date: Fri, 15 Mar 2024 23:30:00 -0100\n"
                                                "Message-ID: <a%b@host>\n"
                                                "Content-Type: text/plain; charset=utf-8\n"
                                                "Content-Transfer-Encoding: quoted-printable\n"
                                                "\n"
                                                "Gr=C3=BC=C3=9Fe <Team>\n"
                                                "Line two=\n"
                                                " joined\n");
    const QByteArray base64Html = mailText("Subject: HTML\n"
                                           "Date: not a date\n"
                                           "Content-Type: text/html; charset=iso-8859-1\n"
                                           "Content-Transfer-Encoding: base64\n"
                                           "\n"
                                           + base64Lines("<p>Gr\xfc\xdf" "e &amp; mehr</p><script>x()</script>"));
    // Where only one body exists, the other is derived from it. HTML gives plain text without tags
    // or script and with its entities resolved; plain text gives HTML with <br/> for line ends and
    // only the opening angle bracket escaped. The address is compared character by character,
    // including the case of its escapes: the brackets appear as %3c and %3e, a slash as %2F. 10:00
    // at +0200 becomes 08:00 UTC.
    const struct {
        const char *name;
        QByteArray mail;
        std::optional<QString> subject;
        std::optional<QDateTime> date;
        std::optional<QString> urlString;
        std::optional<QString> bodyPlain;
        std::optional<QString> bodyHTML;
    } cases[] = {
        {"quoted-printable plain text", quotedPrintable, QStringLiteral("Rechnung f\u00fcr M\u00e4rz"),
         QDateTime(QDate(2024, 3, 16), QTime(0, 30), Qt::UTC), QStringLiteral("message://%3ca%25b%40host%3e"),
         QStringLiteral("Gr\u00fc\u00dfe <Team>\r\nLine two joined\r\n"),
         QStringLiteral("<html><body>Gr\u00fc\u00dfe &lt;Team><br/>Line two joined<br/></body></html>")},
        {"base64 HTML in Latin-1", base64Html, QStringLiteral("HTML"), std::nullopt, std::nullopt,
         QStringLiteral("Gr\u00fc\u00dfe & mehr\n"),
         QStringLiteral("<p>Gr\u00fc\u00dfe &amp; mehr</p><script>x()</script>")},
        {"alternative", mailAlternative("<b>HTML version</b>"), QStringLiteral("Alternative"), std::nullopt,
         QStringLiteral("message://%3calt%40example.com%3e"),
         QStringLiteral("Plain version"), QStringLiteral("<b>HTML version</b>")},
        {"message id with a slash, date with a zone", mailWithPDFBesideLogo(pdfBytes(), imageBytes("PNG")),
         QStringLiteral("Your order"), QDateTime(QDate(2024, 1, 1), QTime(8, 0), Qt::UTC),
         QStringLiteral("message://%3c12345.abc%2Fdef%3e"), QStringLiteral("Thank you"),
         QStringLiteral("<html><body><img src=\"CID:LOGO.PART1\">Thank you</body></html>")},
        {"subject only", mailText("Subject: Only this\n\n"), QStringLiteral("Only this"), std::nullopt, std::nullopt,
         std::nullopt, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::optional<MailMessage> message = MailMessage::fromData(c.mail);
        ASSERT_TRUE(message);
        EXPECT_EQ(message->subject, c.subject);
        EXPECT_EQ(message->date, c.date);
        EXPECT_EQ(message->urlString, c.urlString);
        // Trimmed on both sides, since line ends next to a boundary or at the end of a body are
        // not what is tested. A missing body and an empty one count as equal here.
        EXPECT_EQ(message->bodyPlain.value_or(QString()).trimmed(), c.bodyPlain.value_or(QString()).trimmed());
        EXPECT_EQ(message->bodyHTML.value_or(QString()).trimmed(), c.bodyHTML.value_or(QString()).trimmed());
    }
}

TEST(MailMessageTest, BrokenMessagesGiveWhatTheyCarryAndEmptyOnesNothing)
{
    const QByteArray pdfData = pdfBytes(3);
    // The message stops after the base64 lines, without a closing boundary. The attachment must
    // still come out complete.
    const QByteArray unclosed = mailText("Subject: Unclosed\nContent-Type: multipart/mixed; boundary=u\n\n--u\n"
                                         "Content-Type: application/pdf; name=a.pdf\nContent-Transfer-Encoding: base64\n\n"
                                         + base64Lines(pdfData));
    const std::optional<MailMessage> open = MailMessage::fromData(unclosed);
    ASSERT_TRUE(open);
    ASSERT_TRUE(open->firstPDFAttachment());
    EXPECT_EQ(open->firstPDFAttachment()->data, pdfData);

    // The text has been through mailText already, so the inserted line brings its own CRLF. Only
    // the closing boundary matches "--b--"; the opening ones lack the trailing dashes. The bad
    // content must not cost the message its subject.
    const std::optional<MailMessage> badBase64 = MailMessage::fromData(
        mailWithAttachment("Content-Type: application/pdf; name=b.pdf\n", QByteArray()).replace(
            "--b--", "%%%not*base64!!\r\n--b--"));
    ASSERT_TRUE(badBase64);
    EXPECT_EQ(badBase64->subject, QStringLiteral("Attachment"));

    const std::optional<MailMessage> unknownCharset = MailMessage::fromData(
        mailText("Subject: Charset\nContent-Type: text/plain; charset=x-unknown-42\n\nPr\xe9" "sent\n"));
    ASSERT_TRUE(unknownCharset);
    EXPECT_EQ(unknownCharset->bodyPlain.value_or(QString()).trimmed(), QStringLiteral("Pr\u00e9sent"));

    LogRecorder logs;
    EXPECT_FALSE(MailMessage::fromData(QByteArray()));
    const QByteArray empty = mailText("From: a@b.c\n\n");
    EXPECT_FALSE(MailMessage::fromData(empty));
    // Exactly one warning is expected: no bytes at all give nothing silently, while a message with
    // only a sender is reported. The size counts the CRLF line ends: 11 characters and two line
    // ends make 15 bytes.
    EXPECT_EQ(logs.warnings(),
              QStringList{QStringLiteral("Mail carried neither subject, body nor attachment (%1 bytes)").arg(empty.size())});
}

// The functions signal absence by value, without an error: a null pointer for text, data and
// handles, 0 for counts and lengths, and INT64_MIN for a date, since zero is a valid time.
TEST(MailMessageTest, FacadeAnswersEmptyForNoHandleOrIndexAndKeepsAttachedMessagesWhole)
{
    EXPECT_EQ(mail_message_parse(nullptr, 10), nullptr);
    EXPECT_EQ(mail_message_parse(reinterpret_cast<const uint8_t *>("x"), 0), nullptr);
    EXPECT_EQ(mail_message_subject(nullptr), nullptr);
    EXPECT_EQ(mail_message_date(nullptr), INT64_MIN);
    EXPECT_EQ(mail_message_attachment_count(nullptr), 0u);
    EXPECT_EQ(mail_message_attachment_data(nullptr, 0), nullptr);
    mail_message_free(nullptr);

    // The same kind of mail gives MailMessage no attachment at all. Here the inner message is
    // expected as one attachment, with its own headers in front of its body.
    const QByteArray forwarded = mailText("Subject: Fwd\nMIME-Version: 1.0\nContent-Type: multipart/mixed; boundary=m\n\n"
                                          "--m\nContent-Type: text/plain\n\nForwarded.\n--m\n"
                                          "Content-Type: message/rfc822\n\nSubject: Inner\n\nInner body\n--m--\n");
    mail_message *handle = mail_message_parse(reinterpret_cast<const uint8_t *>(forwarded.constData()),
                                              size_t(forwarded.size()));
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(mail_message_attachment_count(handle), 1u);
    EXPECT_STREQ(mail_message_attachment_content_type(handle, 0), "message/rfc822");
    // The bytes come as pointer and length. This constructor copies them, so `inner` does not
    // depend on the handle staying alive.
    const QByteArray inner(reinterpret_cast<const char *>(mail_message_attachment_data(handle, 0)),
                           qsizetype(mail_message_attachment_data_len(handle, 0)));
    EXPECT_TRUE(inner.contains("Subject: Inner")) << inner.toStdString();
    EXPECT_TRUE(inner.contains("Inner body"));
    // The only attachment has index 0, so index 1 is the first one out of range.
    EXPECT_EQ(mail_message_attachment_file_name(handle, 1), nullptr);
    EXPECT_EQ(mail_message_attachment_data_len(handle, 1), 0u);
    EXPECT_EQ(mail_message_date(handle), INT64_MIN);
    mail_message_free(handle);
}

TEST(MailMessageTest, LargePDFAttachmentArrivesWhole)
{
    QByteArray large = pdfBytes(4);
    // Adds 52,428,800 bytes behind a real PDF, about 70 MB once encoded. The filler does no harm,
    // as the attachment is only compared and not opened.
    large += QByteArray(50 << 20, 'x');
    const std::optional<MailMessage> message =
        MailMessage::fromData(mailWithAttachment("Content-Type: application/pdf; name=big.pdf\n", large));
    ASSERT_TRUE(message && message->firstPDFAttachment());
    EXPECT_EQ(message->firstPDFAttachment()->data, large);
}

TEST(MailHtmlTest, InlineImagesReplaceEveryFormOfTheirReferenceByOneResource)
{
    MailMessage message;
    // The first image has no file name and the second no content type, so its image/jpeg has to
    // come from the .jpg extension. No case refers to the third, which must therefore never appear
    // among the resources.
    message.attachments = QList<MailAttachment>{
        {std::nullopt, QStringLiteral("logo.part1"), QStringLiteral("image/png"), "PNG", QStringLiteral("public.png")},
        {QStringLiteral("my photo.jpg"), QStringLiteral("a b"), std::nullopt, "JPG", std::nullopt},
        {QStringLiteral("unnamed.gif"), QStringLiteral("unnamed"), QStringLiteral("image/gif"), "GIF", std::nullopt},
    };
    const auto resourcesOf = [](const QList<HTMLResource> &list) {
        HTMLResources resources;
        for (const HTMLResource &resource : list)
            resources.add(resource.bytes, resource.mimeType);
        return resources;
    };
    const HTMLResource png{"PNG", QStringLiteral("image/png")};
    const HTMLResource jpg{"JPG", QStringLiteral("image/jpeg")};
    // An image can be named by its content id or its file name, with or without the extension, and
    // with spaces plain or as %20; all five forms lead to one resource. Numbers follow the order
    // of the attachments and not of the text: "a b" comes first in the last case but gets 2,
    // because the logo precedes it in the mail. A reference that matches nothing stays as it is.
    const struct {
        const char *name;
        QString html;
        MailPage expected;
    } cases[] = {
        {"content id in any case", QStringLiteral("<img src=\"cid:logo.part1\"><img src='CID:LOGO.PART1'>"),
         {QStringLiteral("<img src=\"kelvara-resource:1\"><img src='kelvara-resource:1'>"), resourcesOf({png})}},
        {"every form of id and name",
         QStringLiteral("cid:a b|cid:a%20b|cid:my photo.jpg|cid:my%20photo.jpg|cid:my photo|cid:other"),
         {QStringLiteral("kelvara-resource:1|kelvara-resource:1|kelvara-resource:1|kelvara-resource:1|"
                         "kelvara-resource:1|cid:other"),
          resourcesOf({jpg})}},
        {"in order of the attachments", QStringLiteral("cid:a b cid:logo.part1"),
         {QStringLiteral("kelvara-resource:2 kelvara-resource:1"), resourcesOf({png, jpg})}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mailHTMLWithInlineImages(c.html, message), c.expected);
    }
    EXPECT_EQ(mailHTMLWithInlineImages(QStringLiteral("cid:x"), MailMessage{}), (MailPage{QStringLiteral("cid:x"), {}}));
}

TEST(MailHtmlTest, StyleSheetGoesIntoTheHeadWhereverThereIsOne)
{
    // Takes the style sheet out of the function's own output, from behind the first <head> up to
    // </head>, so the test need not repeat it. The two assertions below make sure that the cut
    // really caught the whole element.
    const QString style = mailHTMLWithStyle(QString()).section(QStringLiteral("<head>"), 1).section(QStringLiteral("</head>"), 0, 0);
    ASSERT_TRUE(style.startsWith(QStringLiteral("<style>\nbody {\n  margin: 2em;\n")));
    ASSERT_TRUE(style.endsWith(QStringLiteral("  background-image: none !important;\n}\n</style>")));
    // Every head gets the sheet, and a bare <HEAD> is rewritten in small letters, while one with
    // attributes keeps its spelling. <header> must not be taken for a head. Without a head, one is
    // put before the body; without a body either, the text is wrapped in a complete page. arg()
    // fills both %1 of the first case, as it replaces each occurrence of the lowest marker.
    const struct {
        QString html;
        QString expected;
    } cases[] = {
        {QStringLiteral("<HEAD></head><head>"), QStringLiteral("<head>%1</head><head>%1").arg(style)},
        {QStringLiteral("<HEAD lang=de><title>x</title><header>"), QStringLiteral("<HEAD lang=de>%1<title>x</title><header>").arg(style)},
        {QStringLiteral("<html><BODY class=a>x</BODY></html>"), QStringLiteral("<html><head>%1</head><body class=a>x</BODY></html>").arg(style)},
        {QStringLiteral("<p>fragment</p>"), QStringLiteral("<html><head>%1</head><body><p>fragment</p></body></html>").arg(style)},
    };
    for (const auto &c : cases)
        EXPECT_EQ(mailHTMLWithStyle(c.html), c.expected);
}

TEST(MailHtmlTest, PagesForRendering)
{
    // This conversion differs from the one behind bodyHTML: it escapes the closing angle bracket
    // as well and keeps the line feed after each <br>.
    const QString page = mailHTMLFromPlainText(QStringLiteral("a & <b>\nc"));
    EXPECT_TRUE(page.startsWith(QStringLiteral("<!DOCTYPE html>")));
    EXPECT_TRUE(page.contains(QStringLiteral("white-space: pre-wrap;")));
    EXPECT_TRUE(page.endsWith(QStringLiteral("<body>\na &amp; &lt;b&gt;<br>\nc\n</body>\n</html>")));

    MailMessage plainOnly;
    plainOnly.bodyPlain = QStringLiteral("text");
    EXPECT_EQ(plainOnly.htmlForRendering(), mailHTMLFromPlainText(QStringLiteral("text")));
    // The HTML body now has a value, but an empty one. It must not hide the plain text.
    plainOnly.bodyHTML = QString();
    EXPECT_EQ(plainOnly.htmlForRendering(), mailHTMLFromPlainText(QStringLiteral("text")));
    EXPECT_FALSE(MailMessage{}.htmlForRendering());

    // An emlx file starts with a line giving the message's length in bytes, followed by the
    // message and a property list. Here the length is 23, CRLF included, and it is what cuts the
    // list off.
    const QByteArray message = mailText("Subject: Emlx\n\nBody\n");
    const QByteArray emlx = QByteArray::number(message.size()) + "\n" + message
        + "<?xml version=\"1.0\"?>\n<plist version=\"1.0\"><dict/></plist>\n";
    EXPECT_EQ(mailBytesFromEmlx(emlx), message);
    // Bytes that do not begin with a length line come back unchanged, and a length beyond the end
    // gives whatever is there.
    EXPECT_EQ(mailBytesFromEmlx(message), message);
    EXPECT_EQ(mailBytesFromEmlx("99999\nshort"), QByteArray("short"));
}

// An image named many times is one resource however often it is named; a
// page whose text and resources would outgrow the budget is refused before
// it is built.
TEST(MailHtmlTest, PagesStayWithinTheBudget)
{
    MailMessage lineFeeds;
    // The text itself has only 7,000,000 characters, but five bytes for each line end make
    // 35,000,000, so a check of the body's own size would let it through.
    lineFeeds.bodyPlain = QString(7000000, QLatin1Char('\n')); // each becomes "<br>\n"
    // Naming the image 5000 times must cost the same 100,000 resource bytes as naming it three
    // times. Embedding it at each place would need 500 MB.
    const struct {
        const char *name;
        std::optional<MailMessage> message;
        std::optional<qint64> resourceBytes; // nothing: refused
    } cases[] = {
        {"an image named three times", MailMessage::fromData(mailNamingOneImageManyTimes(100000, 3)), 100000},
        {"an image named 5000 times", MailMessage::fromData(mailNamingOneImageManyTimes()), 100000},
        {"an image of 34 MB", MailMessage::fromData(mailNamingOneImageManyTimes(34000000, 1)), std::nullopt},
        {"7 million line feeds (35 MB)", lineFeeds, std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.message);
        const Result<MailPage> page = c.message->pageForRendering();
        // A refused page carries its reason only in the Result; htmlForRendering just returns
        // nothing. The loop moves on here because there is no value to read.
        if (!c.resourceBytes) {
            ASSERT_FALSE(page.ok());
            EXPECT_EQ(page.error().code, int(MailPageProblem::tooLarge));
            EXPECT_FALSE(c.message->htmlForRendering());
            continue;
        }
        ASSERT_TRUE(page.ok());
        EXPECT_EQ(page.value().resources.count(), 1);
        EXPECT_EQ(page.value().resources.totalBytes(), *c.resourceBytes);
        EXPECT_FALSE(page.value().html.contains(QStringLiteral("cid:"), Qt::CaseInsensitive));
        // Measured as UTF-8, because QString::size() counts UTF-16 units and would come out too
        // low for text beyond ASCII.
        EXPECT_LE(page.value().html.toUtf8().size() + page.value().resources.totalBytes(), kMaximumMailPageBytes);
    }
    // The limit counts the growth and the resource exactly: a page of just
    // that size is made.
    MailMessage named;
    named.attachments = QList<MailAttachment>{{std::nullopt, QStringLiteral("x"), QStringLiteral("image/png"), "ab", std::nullopt}};
    // Each reference grows to 18 characters, so the text is 18 + 1 + 18 = 37 and the image adds
    // its 2 bytes once: the exact limit is 39. A limit of 39 is met and one of 38 is not. size()
    // may stand for bytes here because the text is ASCII.
    const QString html = QStringLiteral("kelvara-resource:1 kelvara-resource:1");
    const qint64 exact = html.size() + 2;
    const std::optional<MailPage> made = mailHTMLWithInlineImages(QStringLiteral("cid:x cid:X"), named, exact);
    ASSERT_TRUE(made);
    EXPECT_EQ(made->html, html);
    EXPECT_EQ(mailHTMLWithInlineImages(QStringLiteral("cid:x cid:X"), named, exact - 1), std::nullopt);
}

TEST(MailPageRendererTest, DrawsThePageWithoutLoadingAnything)
{
    // The server is there to count: the page names a style sheet and an image on it, and a single
    // request for either would show up in requestCount().
    ImportServer server;
    server.setReply(QStringLiteral("/pixel.png"), 200, imageBytes("PNG"), "image/png");
    // Mixes references that would need loading, from the server and from files, with two images
    // that come along with the page: one as a data URL and one by its resource number.
    const QByteArray html = "<html><head><link rel=stylesheet href=\"" + server.url(QStringLiteral("/s.css")).toUtf8()
        + "\"><script>document.write('x')</script></head><body><a href=\"file:///etc/passwd\">link</a>"
          "<img src=\"file:///etc/passwd\"><img src=\""
        + server.url(QStringLiteral("/pixel.png")).toUtf8() + "\"><img src=\"data:image/png;base64,"
        + imageBytes("PNG").toBase64() + "\"><img src=\"kelvara-resource:1\">Body</body></html>";
    HTMLResources resources;
    // The first resource added gets number 1, which is the one the page refers to.
    resources.add(imageBytes("PNG"), QStringLiteral("image/png"));
    const std::optional<QByteArray> rendered = MailPageRenderer::render(html, resources);
    ASSERT_TRUE(rendered);
    EXPECT_TRUE(rendered->startsWith("%PDF-"));
    EXPECT_EQ(server.requestCount(), 0);
}

// Replaces the renderer by one that records each page and returns a generated PDF, so a test can
// see if and with what a mail was rendered without drawing anything.
class MailImportTest : public ImportOperationFixture
{
protected:
    MailImportTest()
    {
        services->renderMailHTMLToPDF = [this](const QByteArray &html,
                                               const HTMLResources &resources) -> std::optional<QByteArray> {
            // The page is stored before the PDF is made, so the first call returns pdfBytes(11),
            // the next pdfBytes(12). The offset keeps these numbers apart from the ones the tests
            // use for attachments.
            rendered.push_back({QString::fromUtf8(html), resources});
            return pdfBytes(int(rendered.size()) + 10);
        };
    }
    std::vector<MailPage> rendered;
};

TEST_F(MailImportTest, APDFAttachmentOrTheRenderedBodyBecomesTheDocument)
{
    const QByteArray pdfData = pdfBytes(5);
    const QByteArray png = imageBytes("PNG", 6);
    const QByteArray mail = mailWithPDFBesideLogo(pdfData, png);
    // All cases import into one library. The second reuses the first mail and so gets another
    // message id, or it would be the same message again; the copy is needed because replace()
    // changes the array it is called on. The title is the attachment's file name, or the subject
    // when the body was rendered. A PDF without a name leaves the title unset, although that mail
    // has a subject.
    const struct {
        const char *name;
        QByteArray mail;
        bool altMode;
        std::optional<QString> title;
        bool renders;
    } cases[] = {
        {"PDF attachment wins", mail, false, QStringLiteral("Rechnung 42.pdf"), false},
        {"alternative mode renders", QByteArray(mail).replace("<12345.abc/def>", "<other@x>"), true,
         QStringLiteral("Your order"), true},
        {"PDF without a name", mailWithAttachment("Content-Type: application/pdf\n", pdfBytes(7)), false, std::nullopt,
         false},
    };
    int index = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        rendered.clear();
        const auto run_ = session();
        // Set before the operation runs, as the mode decides between the attachment and the body.
        run_->isAltMode = c.altMode;
        const auto op = operation(put(QStringLiteral("mail%1.eml").arg(index++), c.mail), run_);
        run(op);
        ASSERT_EQ(op->outcome(), MVImportOperation::Outcome::succeeded) << op->errorMessage().value_or(QString()).toStdString();
        DocumentSchema *document = DocumentSchema::mxGetRecord(library().moc().get(), op->importedDocumentUID());
        ASSERT_TRUE(document);
        EXPECT_EQ(document->title(), c.title);
        // Taking the attachment must not call the renderer at all.
        EXPECT_EQ(rendered.size(), c.renders ? 1u : 0u);
        if (c.renders) {
            const MailPage &page = rendered.front();
            EXPECT_TRUE(page.html.contains(QStringLiteral("kelvara-resource:1")));
            EXPECT_FALSE(page.html.contains(QStringLiteral("cid:"), Qt::CaseInsensitive));
            // Looks the logo up by the address the page uses, which ties the rewritten text to the
            // bytes handed over beside it.
            const HTMLResource *logo = page.resources.find(QUrl(QStringLiteral("kelvara-resource:1")));
            ASSERT_TRUE(logo);
            EXPECT_EQ(logo->bytes, png);
            EXPECT_EQ(document->urlString(), QStringLiteral("message://%3cother%40x%3e"));
        }
    }
}

TEST_F(MailImportTest, AMailWhosePageWouldBeHugeFailsWithItsReasonAndLeavesNoDocument)
{
    const auto run_ = session();
    // Each image counts once: one of 34 MB is what makes this page too large.
    const auto op = operation(put(QStringLiteral("bomb.eml"), mailNamingOneImageManyTimes(34000000, 2)), run_);
    run(op);
    EXPECT_EQ(op->outcome(), MVImportOperation::Outcome::failed);
    const QString reason = ImportError(ImportError::Kind::emailTooLarge).description();
    // The wording is spelled out once, since the comparison with errorMessages below uses the same
    // function on both sides and would not notice a change.
    EXPECT_EQ(reason, QStringLiteral("The mail message's body with its images is larger than 32 MB and could not be "
                                     "converted to a document"));
    EXPECT_EQ(run_->errorMessages, QStringList{QStringLiteral("One logo, many times: ") + reason});
    // The size is checked before rendering, so the renderer never sees the page.
    EXPECT_TRUE(rendered.empty());
    EXPECT_TRUE(documents().isEmpty());
}

TEST(MailImportSessionTest, AlternativeModeIsTheKeysHeldWhenARunIsMadeOnTheMainThread)
{
    bool held = true;
    // The probe is shared by all sessions and refers to a local variable here, so it has to be
    // taken out again before the test ends.
    MVImportSession::setAltModeProbe([&held] { return held; });
    EXPECT_TRUE(MVImportSession().isAltMode);
    held = false;
    EXPECT_FALSE(MVImportSession().isAltMode);
    // The keys count as held again and `onWorker` starts as true, so a false result can only come
    // from the session being made off the main thread. join() comes before the value is read.
    held = true;
    bool onWorker = true;
    std::thread([&onWorker] { onWorker = MVImportSession().isAltMode; }).join();
    EXPECT_FALSE(onWorker);
    MVImportSession::setAltModeProbe(nullptr);
    EXPECT_FALSE(MVImportSession().isAltMode);
}

TEST_F(MailImportTest, MailBytesHandedOverUnderForeignTypeNamesAreRead)
{
    for (const char *type : {"com.apple.mail.email", "com.apple.mail.emlx", "public.email-message"}) {
        SCOPED_TRACE(type);
        const auto run_ = session();
        const auto op = operation(run_);
        // The type goes into the message id so that the three mails count as different messages in
        // the one library they share.
        const QByteArray mail = mailText("Subject: Handed over\nMessage-ID: <" + QByteArray(type) + ">\n\nBody\n");
        // Compared as a QByteArray because == on two C strings would compare their addresses. Only
        // the emlx form is wrapped in a length line and a trailing property list, which must not
        // end up in the message.
        op->importData = QByteArray(type) == "com.apple.mail.emlx"
            ? QByteArray::number(mail.size()) + "\n" + mail + "<plist/>"
            : mail;
        op->importUTI = QString::fromLatin1(type);
        run(op);
        ASSERT_EQ(op->outcome(), MVImportOperation::Outcome::succeeded) << op->errorMessage().value_or(QString()).toStdString();
        DocumentSchema *document = DocumentSchema::mxGetRecord(library().moc().get(), op->importedDocumentUID());
        ASSERT_TRUE(document);
        EXPECT_EQ(document->title(), QStringLiteral("Handed over"));
    }
}

TEST_F(MailImportTest, SubjectOnlyFailsAndTheSameMessageAgainIsADuplicate)
{
    // Has a session of its own, so its error list holds just this failure. The message can be
    // parsed, as its subject is enough for that, but without a body or a PDF there is nothing to
    // make a document from.
    const auto failing = session();
    const auto subjectOnly = operation(put(QStringLiteral("subject.eml"), mailText("Subject: Hi\n\n")), failing);
    run(subjectOnly);
    // The entry names the document by the subject it got.
    EXPECT_EQ(failing->errorMessages,
              QStringList{QStringLiteral("Hi: ") + ImportError(ImportError::Kind::emailProcessingFailed).description()});

    const QByteArray first = mailAlternative("<p>Invoice 7</p>", "<same@example.com>");
    const auto run_ = session();
    run(operation(put(QStringLiteral("first.eml"), first), run_));
    // The added header makes the bytes differ from the first file, and the file name differs too;
    // what the two mails share is the message id. The header brings its own CRLF because `first`
    // is already converted.
    run(operation(put(QStringLiteral("again.eml"), "Received: by relay\r\n" + first), run_));
    const QList<DocumentSchema *> all = documents();
    // The second import must not leave another document beside the first.
    ASSERT_EQ(all.size(), 1);
    EXPECT_EQ(all.first()->urlString(), QStringLiteral("message://%3csame%40example.com%3e"));
    EXPECT_EQ(all.first()->statusCode(), 333);
}

} // namespace
} // namespace kelvara::test
