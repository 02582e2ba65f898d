/*
 * Feeds a VavPasteboard clipboard contents built in memory and checks what its delegate is
 * offered, in which order, and whether the reader reports them as taken. A test pairs a QMimeData
 * object with a recording delegate, calls the reader under a pasteboard name, and then compares
 * the records with the return value. The name matters as much as the contents: the drag and
 * general pasteboards look for URLs first, others for data. The delegate's answer steers the
 * reader, since a refused type makes it go on to the next one.
 */
#include "core/foundation/types/VavPasteboard.h"

#include "core/foundation/types/PasteboardTypes.h"

#include "support/Printers.h"

#include <QMimeData>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace kelvara {
namespace {

// Records every call; takes data unless its type is refused, and URLs always.
class RecordingDelegate : public VavPasteboardDelegate
{
public:
    struct Data
    {
        QByteArray bytes;
        PasteboardDataType type;
    };

    // Records before it decides, so a refused offer still shows up in the order of offers.
    // Returning false is what makes the reader try its next type.
    bool handlePasteboardData(const QByteArray &data, PasteboardDataType type, const QVariant &context) override
    {
        data_.push_back({data, type});
        contexts.append(context);
        return !refused.contains(type);
    }
    // Accepts even an empty list, which lets a test tell "offered nothing" from "not called".
    bool handlePasteboardDataFromUrls(const QList<QUrl> &list, const QVariant &context) override
    {
        urls.push_back(list);
        contexts.append(context);
        return true;
    }

    // The types in order of the calls, with refused and repeated ones kept.
    QList<PasteboardDataType> offeredTypes() const
    {
        QList<PasteboardDataType> types;
        for (const Data &d : data_)
            types.append(d.type);
        return types;
    }

    // Empty by default, so the first data offered is taken; fill it before the reader is called.
    QList<PasteboardDataType> refused;
    std::vector<Data> data_;
    // One entry for each call, not for each URL.
    std::vector<QList<QUrl>> urls;
    // Shared by both callbacks, so a single entry here proves a single call of either kind.
    QVariantList contexts;
};

// Returns a pointer because a QMimeData is a QObject and cannot be copied. Passing the
// dereferenced temporary straight to the reader works, as it lives until the end of the full
// expression.
std::unique_ptr<QMimeData> mime(std::initializer_list<std::pair<const char *, QByteArray>> formats)
{
    auto data = std::make_unique<QMimeData>();
    for (const auto &[format, bytes] : formats)
        data->setData(QString::fromLatin1(format), bytes);
    return data;
}

const QByteArray kPdf = "%PDF-1.4 fixture";

TEST(VavPasteboard, StandardPasteboardsOfferUrlsBeforeTheirPdf)
{
    // Both formats are present for all the names below, so only the pasteboard's name can decide
    // which one the delegate gets.
    const auto both = mime({{"application/pdf", kPdf}, {"text/uri-list", "file:///tmp/scan.pdf\r\n"}});
    const struct {
        const QString name;
        bool expectUrls;
    } cases[] = {
        {PasteboardName::drag, true},
        {PasteboardName::general, true},
        {QStringLiteral("selection"), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        RecordingDelegate delegate;
        VavPasteboard reader(&delegate);
        EXPECT_TRUE(reader.handlePasteboard(c.name, *both, QVariant(7)));
        if (c.expectUrls) {
            // Has to be an ASSERT: with an EXPECT the test would go on and index an empty vector.
            ASSERT_EQ(delegate.urls.size(), 1u);
            EXPECT_EQ(delegate.urls[0], QList<QUrl>{QUrl(QStringLiteral("file:///tmp/scan.pdf"))});
            EXPECT_TRUE(delegate.data_.empty());
        } else {
            ASSERT_EQ(delegate.data_.size(), 1u);
            EXPECT_EQ(delegate.data_[0].type, VavPasteboardDataPDF);
            EXPECT_EQ(delegate.data_[0].bytes, kPdf);
            // The delegate accepts any URLs, so an empty record means they were not offered before
            // the PDF was taken.
            EXPECT_TRUE(delegate.urls.empty());
        }
        // The caller's context arrives unchanged, and exactly once, whichever callback was used.
        EXPECT_EQ(delegate.contexts, QVariantList{QVariant(7)});
    }
}

TEST(VavPasteboard, PdfFromACameraHasItsOwnCode)
{
    const struct {
        const char *name;
        std::unique_ptr<QMimeData> data;
        PasteboardDataType expected;
    } cases[] = {
        {"plain PDF", mime({{"application/pdf", kPdf}}), VavPasteboardDataPDF},
        {"with sidecar info",
         mime({{"application/pdf", kPdf}, {"com.apple.sidecar.pasteboard-info", "{}"}}),
         VavPasteboardDataCameraPDF},
    };
    // By reference, as the rows own their data through unique_ptr and cannot be copied.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate delegate;
        VavPasteboard reader(&delegate);
        EXPECT_TRUE(reader.handlePasteboard(PasteboardName::general, *c.data));
        // A list of exactly one: the sidecar entry changes the code of the PDF and does not add an
        // offer of its own.
        EXPECT_EQ(delegate.offeredTypes(), QList<PasteboardDataType>{c.expected});
    }
}

TEST(VavPasteboard, PathListIsTakenEvenWhenNothingRemains)
{
    RecordingDelegate delegate;
    VavPasteboard reader(&delegate);

    // Only "/": an empty list for the delegate, and the reader says it took it.
    EXPECT_TRUE(reader.handlePasteboard(PasteboardName::drag, *mime({{"NSFilenamesPboardType", "/"},
                                                                     {"application/pdf", kPdf}})));
    // One call with an empty list. The PDF beside it stays untouched because the delegate took
    // that empty list.
    ASSERT_EQ(delegate.urls.size(), 1u);
    EXPECT_TRUE(delegate.urls[0].isEmpty());
    EXPECT_TRUE(delegate.data_.empty());

    EXPECT_TRUE(reader.handlePasteboard(PasteboardName::drag,
                                        *mime({{"NSFilenamesPboardType", "/tmp/a b.pdf\n/\nfile:///\n\n/tmp/c.png\n"}})));
    ASSERT_EQ(delegate.urls.size(), 2u);
    EXPECT_EQ(delegate.urls[1], (QList<QUrl>{QUrl::fromLocalFile(QStringLiteral("/tmp/a b.pdf")),
                                             QUrl::fromLocalFile(QStringLiteral("/tmp/c.png"))}));
}

TEST(VavPasteboard, OnlyFileAndWebUrlsAreTaken)
{
    const struct {
        const char *name;
        std::unique_ptr<QMimeData> data;
        QList<QUrl> expected; // empty: not taken
    } cases[] = {
        {"uri list, comments and other schemes skipped",
         mime({{"text/uri-list", "# from a file manager\r\nftp://x.org/a\r\nhttps://x.org/b\r\nfile:///tmp/c.pdf\r\n"}}),
         {QUrl(QStringLiteral("https://x.org/b")), QUrl(QStringLiteral("file:///tmp/c.pdf"))}},
        {"uri list with only other schemes", mime({{"text/uri-list", "ftp://x.org/a\r\nmailto:a@b.c\r\n"}}), {}},
        {"text that is a web URL", mime({{"text/plain", "https://x.org/invoice?id=3"}}),
         {QUrl(QStringLiteral("https://x.org/invoice?id=3"))}},
        {"UTF-8 text that is a file URL", mime({{"text/plain;charset=utf-8", "file:///tmp/x.pdf"}}),
         {QUrl(QStringLiteral("file:///tmp/x.pdf"))}},
        {"text with another scheme", mime({{"text/plain", "ftp://x.org/a"}}), {}},
        {"text with an upper-case scheme", mime({{"text/plain", "HTTPS://x.org/a"}}), {}},
        {"text that reads as no URL", mime({{"text/plain", "https://x.org/a b"}}), {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        RecordingDelegate delegate;
        VavPasteboard reader(&delegate);
        const bool taken = reader.handlePasteboard(PasteboardName::general, *c.data);
        // The expected list also gives the expected return value. The delegate refuses nothing, so
        // a false result means that the rejected text was not handed over as plain data either.
        EXPECT_EQ(taken, !c.expected.isEmpty());
        if (c.expected.isEmpty()) {
            EXPECT_TRUE(delegate.urls.empty());
        } else {
            ASSERT_EQ(delegate.urls.size(), 1u);
            EXPECT_EQ(delegate.urls[0], c.expected);
        }
    }
}

TEST(VavPasteboard, DataPassTriesTypesInOrderUntilOneIsTaken)
{
    // Listed in exactly the reverse of the expected order, so a reader that followed the order of
    // insertion would fail.
    const auto all = mime({
        {"image/gif", "GIF89a"},
        {"image/tiff", "II*"},
        {"image/jpeg", "\xff\xd8"},
        {"image/png", "\x89PNG"},
        {"text/html", "<p>x</p>"},
        {"com.apple.mail.emlx", "emlx"},
        {"message/rfc822", "Subject: x"},
        {"application/pdf", kPdf},
    });

    RecordingDelegate refusesAll;
    refusesAll.refused = {VavPasteboardDataPDF, VavPasteboardDataMail, VavPasteboardDataHTML, VavPasteboardDataPNG,
                          VavPasteboardDataJPEG, VavPasteboardDataTIFF, VavPasteboardDataImage};
    VavPasteboard reader(&refusesAll);
    EXPECT_FALSE(reader.handlePasteboard(PasteboardName::general, *all));
    // Seven codes but eight offers: both mail formats are offered under the same code, and
    // refusing the first does not skip the second.
    EXPECT_EQ(refusesAll.offeredTypes(),
              (QList<PasteboardDataType>{VavPasteboardDataPDF, VavPasteboardDataMail, VavPasteboardDataMail,
                                            VavPasteboardDataHTML, VavPasteboardDataPNG, VavPasteboardDataJPEG,
                                            VavPasteboardDataTIFF, VavPasteboardDataImage}));
    // GIF has no code of its own here; it comes last, under the general image code.
    EXPECT_EQ(refusesAll.data_.back().bytes, QByteArray("GIF89a"));

    RecordingDelegate takesHtml;
    takesHtml.refused = {VavPasteboardDataPDF, VavPasteboardDataMail};
    // The same reader serves a new delegate. PDF and both mail formats are refused, HTML is
    // accepted, and the pass ends there, so the images are not offered.
    reader.setDelegate(&takesHtml);
    EXPECT_TRUE(reader.handlePasteboard(PasteboardName::general, *all));
    EXPECT_EQ(takesHtml.offeredTypes().last(), VavPasteboardDataHTML);

    // A format without data is skipped.
    RecordingDelegate delegate;
    reader.setDelegate(&delegate);
    EXPECT_TRUE(reader.handlePasteboard(PasteboardName::general,
                                        *mime({{"application/pdf", QByteArray()}, {"image/png", "\x89PNG"}})));
    // The delegate records offers before judging them, so the missing PDF entry shows that the
    // empty format was not offered at all.
    EXPECT_EQ(delegate.offeredTypes(), QList<PasteboardDataType>{VavPasteboardDataPNG});
}

TEST(VavPasteboard, FilePromisesAreNotReceivedHere)
{
    const auto promised = mime({{"com.apple.pasteboard.promised-file-url", "x"}, {"image/png", "\x89PNG"}});

    // A standard pasteboard stops at the promise, before its data.
    RecordingDelegate delegate;
    VavPasteboard reader(&delegate);
    // This delegate would accept the PNG, so false together with no record means the reader
    // stopped by itself and was not refused.
    EXPECT_FALSE(reader.handlePasteboard(PasteboardName::drag, *promised));
    EXPECT_TRUE(delegate.data_.empty());

    // Any other pasteboard offers its data first.
    EXPECT_TRUE(reader.handlePasteboard(QStringLiteral("find"), *promised));
    EXPECT_EQ(delegate.offeredTypes(), QList<PasteboardDataType>{VavPasteboardDataPNG});
}

TEST(VavPasteboard, SupportedTypesAndUrlNormalising)
{
    // The questions about types need no delegate.
    const VavPasteboard reader;
    EXPECT_TRUE(reader.containsSupportedType(*mime({{"image/gif", "G"}})));
    EXPECT_TRUE(reader.containsSupportedType(*mime({{"text/plain;charset=utf-8", "x"}})));
    EXPECT_TRUE(reader.containsSupportedType(*mime({{"com.apple.mail.emlx", "x"}})));
    EXPECT_FALSE(reader.containsSupportedType(*mime({{"application/x-kde-something", "x"}})));
    // Not counted as supported, although handlePasteboard does take such a path list from the drag
    // pasteboard.
    EXPECT_FALSE(reader.containsSupportedType(*mime({{"NSFilenamesPboardType", "/tmp/a"}})));
    const QStringList types = reader.supportedTypes();
    // A set drops duplicates, so equal sizes mean that no type is listed twice.
    EXPECT_EQ(types.size(), QSet<QString>(types.begin(), types.end()).size());

    RecordingDelegate delegate;
    VavPasteboard withDelegate(&delegate);
    // A QUrl passes as it is and a path string becomes a file URL; the number and the empty string
    // are dropped, so four values give two URLs.
    withDelegate.handleURLs({QVariant(QUrl(QStringLiteral("https://x.org/a"))), QVariant(QStringLiteral("/tmp/b.pdf")),
                             QVariant(42), QVariant(QString())},
                            QVariant());
    ASSERT_EQ(delegate.urls.size(), 1u);
    EXPECT_EQ(delegate.urls[0], (QList<QUrl>{QUrl(QStringLiteral("https://x.org/a")),
                                             QUrl::fromLocalFile(QStringLiteral("/tmp/b.pdf"))}));

    // Without a delegate nothing is taken.
    VavPasteboard alone;
    EXPECT_FALSE(alone.handlePasteboard(PasteboardName::general, *mime({{"application/pdf", kPdf}})));
}

} // namespace
} // namespace kelvara
