/*
 * Checks how type identifiers, MIME types and file extensions map to each other, which types
 * conform to which, and how a URL is given a type. One group of checks works on names alone,
 * another on real files and folders in a temporary directory. The names shared with other programs
 * are compared with literals. Small helpers above the tests turn literals into types and optional
 * texts, so that the tables stay readable.
 */
#include "core/foundation/types/MxUTI.h"
#include "core/foundation/types/PasteboardTypes.h"
#include "core/foundation/types/URLTypeOperations.h"
#include "core/foundation/types/UTType.h"

#include "support/Printers.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace kelvara {

// GoogleTest looks this function up in the namespace of the printed type, so it has to stand
// outside the unnamed namespace. Failures then show the identifier instead of raw bytes.
void PrintTo(const UTType &type, std::ostream *out) { *out << type.identifier().toStdString(); }

namespace {

std::optional<QString> none() { return std::nullopt; }
// Reads Latin-1, which is enough for the ASCII names in the tables. With its counterpart for the
// empty case it gives each cell the same optional type.
std::optional<QString> some(const char *text) { return QString::fromLatin1(text); }

// An identifier that yields no type makes value() throw, so a mistyped row fails its test instead
// of comparing two empty results.
UTType type(const char *identifier) { return UTType::fromIdentifier(QString::fromLatin1(identifier)).value(); }

TEST(TypeIdentifiers, NamesOthersReadAreFixed)
{
    // The expected names are typed out and not built from the constants under test. A renamed
    // constant therefore fails here.
    const struct {
        QString actual;
        const char *expected;
    } names[] = {
        {PasteboardType::documentV1, "com.tessory.kelvara.pasteboard"},
        {PasteboardType::documentV2, "com.tessory.kelvara.pasteboard.2"},
        {PasteboardType::documentV3, "com.tessory.kelvara.pasteboard.3"},
        {PasteboardType::grandTotalRecords, "com.mediaatelier.GrandTotal.interchangeRecords"},
        {PasteboardType::moneyMoney, "com.moneymoney-app.pasteboard"},
        {PasteboardType::filePromiseMetadata, "com.apple.NSFilePromiseItemMetaData"},
        {PasteboardType::promisedFileURL, "com.apple.pasteboard.promised-file-url"},
        {UTType::libraryPackage().identifier(), "de.morvane.kelvara.library"},
        {UTType::libraryFolder().identifier(), "de.morvane.kelvara.folder"},
        {UTType::importPackage().identifier(), "de.morvane.kelvara.import-package"},
        {UTType::importJSON().identifier(), "de.morvane.kelvara.import-json"},
        {MxUTI::pdf, "com.adobe.pdf"},
        {MxUTI::gif, "com.compuserve.gif"},
        {filePromiseStrategyName(MxFilePromiseStrategy::unavailable), "unavailable"},
    };
    for (const auto &n : names)
        EXPECT_EQ(n.actual, QString::fromLatin1(n.expected));

    // Unknown here, as no declaration names them.
    EXPECT_FALSE(UTType::legacyLibraryPackage());
    EXPECT_FALSE(UTType::importItem());
    // Three accessors lead to one type: both mail variants must equal the general e-mail type.
    EXPECT_EQ(UTType::mailMessage(), UTType::emailMessage());
    EXPECT_EQ(UTType::mailEmlx(), UTType::emailMessage());
}

TEST(TypeIdentifiers, MimeTypesAndExtensions)
{
    // Both lookups take a MIME type as well as a dotted identifier. A MIME type nobody knows is
    // still returned as its own MIME type, without an extension, whereas an unknown dotted
    // identifier yields neither. The library type is the reverse case, with an extension but no
    // MIME type.
    const struct {
        const char *text;
        std::optional<QString> mimeType, extension;
    } cases[] = {
        {"image/png", some("image/png"), some("png")},
        {"application/pdf", some("application/pdf"), some("pdf")},
        {"com.adobe.pdf", some("application/pdf"), some("pdf")},
        {"public.jpeg", some("image/jpeg"), some("jpeg")},
        {"image/jpeg", some("image/jpeg"), some("jpeg")}, // the table's extension, not the database's "jpg"
        {"public.tiff", some("image/tiff"), some("tiff")},
        {"com.compuserve.gif", some("image/gif"), some("gif")},
        {"public.html", some("text/html"), some("html")},
        {"text/csv", some("text/csv"), some("csv")},     // from the database alone
        {"public.image", none(), none()},                 // a group
        {"de.morvane.kelvara.library", none(), some("kelvara-space")},
        {"com.example.unknown", none(), none()},
        {"application/x-unknown-to-anyone", some("application/x-unknown-to-anyone"), none()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(MxUTI::mimeType(QString::fromLatin1(c.text)), c.mimeType);
        EXPECT_EQ(MxUTI::preferredExtension(QString::fromLatin1(c.text)), c.extension);
    }
}

TEST(TypeIdentifiers, Conformance)
{
    // Conformance has a direction: PNG is an image, but an image is not necessarily a PNG. A type
    // conforms to itself, as the library row shows. Folders and library packages are not data, so
    // a test for "public.data" does not cover them.
    const struct {
        const char *type, *other;
        bool conforms;
    } cases[] = {
        {"public.png", "public.image", true},
        {"public.png", "public.data", true},
        {"public.png", "public.item", true},
        {"public.jpeg", "com.adobe.pdf", false},
        {"image/svg+xml", "public.image", true},       // a database type in a group
        {"image/svg+xml", "application/xml", true},    // MIME inheritance
        {"public.html", "public.plain-text", true},    // text/html inherits text/plain
        {"audio/mpeg", "public.audio", true},
        {"audio/mpeg", "public.video", false},
        {"public.folder", "public.data", false},
        {"public.file-url", "public.url", true},
        {"de.morvane.kelvara.library", "de.morvane.kelvara.library", true},
        {"de.morvane.kelvara.library", "public.data", false},
        {"public.image", "public.png", false},
    };
    for (const auto &c : cases) {
        // The first literal is made a std::string because two character pointers cannot be joined
        // with "+".
        SCOPED_TRACE(std::string(c.type) + " -> " + c.other);
        EXPECT_EQ(type(c.type).conforms(type(c.other)), c.conforms);
    }

    EXPECT_EQ(UTType::fromMIMEType(QStringLiteral("image/png")), UTType::png());
    // The lookup ignores case, so "PDF" finds the same type as "pdf" would.
    EXPECT_EQ(UTType::fromFilenameExtension(QStringLiteral("PDF")), UTType::pdf());
    EXPECT_EQ(UTType::fromFilenameExtension(QStringLiteral("kelvara-space")), UTType::libraryPackage());
    // An empty or unknown extension gives no type at all, and no general type in its place.
    EXPECT_FALSE(UTType::fromFilenameExtension(QString()));
    EXPECT_FALSE(UTType::fromFilenameExtension(QStringLiteral("zzqqunknown")));
}

TEST(TypeIdentifiers, ContentTypeOfFiles)
{
    // Removes the folder and its contents when the test ends.
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QDir dir(root.path());
    // A failed ASSERT leaves only this lambda, which has to return void for that. The file is
    // closed as the lambda returns, so the bytes are on disk before the type is asked for.
    auto write = [&](const QString &name, const QByteArray &bytes) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    };
    // The first bytes of both files fit their extensions, so recognition by name and by content
    // leads to the same type.
    write(QStringLiteral("a.pdf"), "%PDF-1.4\n");
    write(QStringLiteral("b.png"), "\x89PNG\r\n\x1a\n");
    // Two folders that differ only in name: the extension makes the first one a library package.
    ASSERT_TRUE(dir.mkdir(QStringLiteral("Books.kelvara-space")));
    ASSERT_TRUE(dir.mkdir(QStringLiteral("plain")));
    // Only builds the URL; nothing checks that the file exists, so the table can also name a
    // missing one.
    auto at = [&](const char *name) { return QUrl::fromLocalFile(dir.filePath(QString::fromLatin1(name))); };

    // The type is taken from something present on the local disk. A missing "missing.pdf" and a
    // web address ending in ".pdf" both fall back to plain data, despite their extension.
    const struct {
        const char *name;
        QUrl url;
        UTType expected;
    } cases[] = {
        {"pdf file", at("a.pdf"), UTType::pdf()},
        {"png file", at("b.png"), UTType::png()},
        {"library package", at("Books.kelvara-space"), UTType::libraryPackage()},
        {"folder", at("plain"), UTType::folder()},
        {"missing file", at("missing.pdf"), UTType::data()},
        {"web URL", QUrl(QStringLiteral("https://example.com/a.pdf")), UTType::data()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(mxContentType(c.url).identifier(), c.expected.identifier());
    }

    // One match in the list is enough, and empty entries are skipped. A list that is empty, or
    // holds nothing but empty entries, matches nothing.
    EXPECT_TRUE(mxConforms(at("a.pdf"), {std::nullopt, UTType::pdf()}));
    EXPECT_FALSE(mxConforms(at("a.pdf"), {UTType::image()}));
    EXPECT_TRUE(mxConforms(at("b.png"), {UTType::image()}));
    EXPECT_FALSE(mxConforms(at("a.pdf"), {std::nullopt, std::nullopt}));
    EXPECT_FALSE(mxConforms(at("a.pdf"), {}));
    // The second entry is empty here, because the legacy type is unknown, so the match comes from
    // the first.
    EXPECT_TRUE(mxConforms(at("Books.kelvara-space"), {UTType::libraryPackage(), UTType::legacyLibraryPackage()}));
}

TEST(TypeIdentifiers, PdfAndImageByExtensionAlone)
{
    // None of the local paths has to exist and a web address counts as well, unlike for the
    // content type above. The case of the extension does not matter. A name such as ".pdf", with a
    // leading dot and nothing before it, has no extension.
    const struct {
        const char *url;
        bool pdf, image;
    } cases[] = {
        {"file:///nowhere/a.pdf", true, false},
        {"file:///nowhere/A.PDF", true, false},
        {"https://example.com/scan.jpeg", false, true},
        {"file:///nowhere/logo.svg", false, true},
        {"file:///nowhere/pdf", false, false}, // no extension
        {"file:///nowhere/.pdf", false, false},
        {"file:///nowhere/notes.txt", false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        const QUrl url(QString::fromLatin1(c.url));
        EXPECT_EQ(mxIsPDF(url), c.pdf);
        EXPECT_EQ(mxIsImage(url), c.image);
    }
}

TEST(TypeIdentifiers, QueryParameters)
{
    using namespace Qt::StringLiterals;
    using Map = QMap<QString, QString>;
    // A repeated name keeps its last value, but if the last one has no "=" no entry for that name
    // is left. Values are decoded after the split, so "a%3Db" yields "a=b" without being cut at
    // its "=". A "+" stays a plus sign and does not become a blank.
    const struct {
        const char *url;
        Map expected;
    } cases[] = {
        {"https://x.org/p?a=1&a=2&b=3", Map{{u"a"_s, u"2"_s}, {u"b"_s, u"3"_s}}},
        {"https://x.org/p?a=1&a", Map{}},
        {"https://x.org/p?a=&b=%C3%A4+c", Map{{u"a"_s, u""_s}, {u"b"_s, u"ä+c"_s}}},
        {"https://x.org/p", Map{}},
        {"kelvara://open?uid=01abc&x=a%3Db", Map{{u"uid"_s, u"01abc"_s}, {u"x"_s, u"a=b"_s}}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.url);
        EXPECT_EQ(mxQueryParameters(QUrl(QString::fromUtf8(c.url))), c.expected);
    }
}

} // namespace
} // namespace kelvara
