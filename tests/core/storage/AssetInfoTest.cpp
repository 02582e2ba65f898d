/*
 * Pins the text form of asset URLs, the checksum format, the type detection and the JSON form of
 * asset descriptions. Tests build an AssetInfo or AssetContent, send it through the URL or JSON
 * form and compare it with a literal or with the value they began with, so writer and reader must
 * agree. Refusals and notes are observed through a LogRecorder created just before the call under
 * test. The digest of "abc" serves as the common example. The "Beta" user default is state outside
 * the tests, so the test that depends on it clears it before and after use.
 */
#include "core/storage/AssetInfo.h"

#include "core/foundation/environment/AppWebsite.h"
#include "core/storage/AssetContent.h"
#include "core/foundation/environment/BundleInfo.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/environment/UserDefaults.h"
#include "support/LogRecorder.h"
#include "support/Printers.h"

#include <QFile>
#include <QTemporaryDir>
#include <QUrl>

#include <gtest/gtest.h>

#include <cerrno>
#include <limits>

namespace kelvara {

// GoogleTest finds PrintTo through argument-dependent lookup, which does not look into an unnamed
// namespace. Both overloads therefore stand in kelvara itself; moved further down, they would no
// longer be found and failures would print raw bytes.
void PrintTo(const AssetInfo &info, std::ostream *out)
{
    *out << "AssetInfo(" << info.clientId.toStdString() << ", " << info.index << ", " << info.size << ", "
         << info.type.toStdString() << ", " << info.checksum.toStdString() << ", \"" << info.name.toStdString()
         << "\")";
}

// The fields come in the order of the braced initialisers used below, so a failure message can be
// held against the expected value from left to right.
void PrintTo(const AssetContent &content, std::ostream *out)
{
    *out << "AssetContent(" << content.size << ", " << content.type.toStdString() << ", \""
         << content.name.toStdString() << "\", " << content.checksum.toStdString() << ")";
}

namespace {

// A SHA-256 digest has 32 bytes, which base64 writes as 43 characters and one "=". The padding is
// dropped here, and "-" and "_" stand where the standard alphabet has "+" and "/".
const QString kAbcChecksum = QStringLiteral("ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");
// The path holds client id, index and escaped name; t, s and d carry type, size and checksum. The
// third slash leaves the host empty, which makes "abc" the first path part.
const QString kGoldenUrl = QStringLiteral(
    "asset:///abc/5/Invoice%202024.pdf?t=application%2Fpdf&s=3&d=ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0");

using test::LogEntry;
using test::LogRecorder;

TEST(AssetContent, ChecksumIsUrlSafeBase64OfSha256WithoutPadding)
{
    EXPECT_EQ(assetContentChecksum("abc"), kAbcChecksum);
    // No bytes still have a proper digest of 43 characters, so an empty checksum string never
    // stands for empty content.
    EXPECT_EQ(assetContentChecksum(QByteArray()), QStringLiteral("47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU"));

    const AssetContent content = AssetContent::fromData("abc");
    // With bytes alone the type falls back to application/octet-stream and the name stays empty;
    // the content is not examined, or "abc" would come out as text/plain.
    EXPECT_EQ(content, (AssetContent{3, QStringLiteral("application/octet-stream"), QString(), kAbcChecksum}));
    EXPECT_EQ(AssetContent::fromData("abc", QStringLiteral("application/pdf"), QStringLiteral("a.pdf")),
              (AssetContent{3, QStringLiteral("application/pdf"), QStringLiteral("a.pdf"), kAbcChecksum}));
}

// The literal holds both directions to one format. A round trip alone would still pass if writer
// and reader changed in the same way, while URLs already stored in documents would become
// unreadable.
TEST(AssetInfo, BuildsAndParsesTheGoldenUrl)
{
    const AssetContent content{3, QStringLiteral("application/pdf"), QStringLiteral("Invoice 2024.pdf"), kAbcChecksum};
    EXPECT_EQ(assetUrl(QStringLiteral("abc"), 5, content), kGoldenUrl);

    const std::optional<AssetInfo> parsed = assetInfoFromAssetUrl(kGoldenUrl);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(*parsed, (AssetInfo{QStringLiteral("abc"), 5, 3, QStringLiteral("application/pdf"), kAbcChecksum,
                                  QStringLiteral("Invoice 2024.pdf")}));
    EXPECT_EQ(parsed->assetUrl(), kGoldenUrl);
}

TEST(AssetInfo, EncodesEverythingOutsideTheUnreservedCharactersInUpperCaseHex)
{
    // Escaping works on the UTF-8 bytes: U+00FC becomes %C3%BC, and U+1F4C4, a surrogate pair in
    // UTF-16, must become the four bytes F0 9F 93 84 and not two escaped halves. An empty name
    // keeps its slash and an empty type keeps "t=", because leaving out t would read back as
    // application/octet-stream. The extreme row takes index and size to the ends of qint64, where
    // a detour through a narrower or floating type would lose digits.
    const struct
    {
        const char *name;
        AssetInfo info;
        const char *url;
    } cases[] = {
        {"unreserved characters pass, the rest is escaped",
         {QStringLiteral("A-z.0_9~"), -1, 0, QStringLiteral("text/plain; charset=utf-8"), QStringLiteral("x+y/z="),
          QStringLiteral("a/b c%\u00FC~+*'()!?#&=")},
         "asset:///A-z.0_9~/-1/a%2Fb%20c%25%C3%BC~%2B%2A%27%28%29%21%3F%23%26%3D"
         "?t=text%2Fplain%3B%20charset%3Dutf-8&s=0&d=x%2By%2Fz%3D"},
        {"empty name and type",
         {QStringLiteral("cid"), 0, 12, QString(), QString(), QString()},
         "asset:///cid/0/?t=&s=12&d="},
        {"extreme numbers",
         {QStringLiteral("cid"), std::numeric_limits<qint64>::min(), std::numeric_limits<qint64>::max(),
          QStringLiteral("image/png"), kAbcChecksum, QStringLiteral("\U0001F4C4.png")},
         "asset:///cid/-9223372036854775808/%F0%9F%93%84.png?t=image%2Fpng&s=9223372036854775807"
         "&d=ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.info.assetUrl(), QString::fromUtf8(c.url));
        // A refused URL gives an empty optional, which compares unequal to the info, so this line
        // covers both acceptance and content.
        EXPECT_EQ(assetInfoFromAssetUrl(c.info.assetUrl()), c.info);
    }
}

TEST(AssetInfo, NamesWithSlashesAndEscapesRoundTrip)
{
    // A name must be escaped exactly once and unescaped exactly once. "a%2Fb" is written as
    // a%252Fb; a second decoding would turn it into "a/b". "../x" becomes ..%2Fx, which keeps it a
    // single path part and not a step up to the parent folder. Names made only of slashes would
    // vanish if empty path parts were dropped after decoding.
    const QString names[] = {
        QStringLiteral("a/b.pdf"), QStringLiteral("a//b"),   QStringLiteral("/leading"), QStringLiteral("trailing/"),
        QStringLiteral("/"),       QStringLiteral("//"),     QStringLiteral("%"),        QStringLiteral("a%2Fb"),
        QStringLiteral("100 %"),   QStringLiteral("../x"),   QString(),
    };
    for (const QString &name : names) {
        SCOPED_TRACE(name.toStdString());
        const AssetInfo info{QStringLiteral("0abcdefghjkmnpqrtuvwxyz012"), 1005, 3, QStringLiteral("application/pdf"),
                             kAbcChecksum, name};
        const std::optional<AssetInfo> parsed = assetInfoFromAssetUrl(info.assetUrl());
        ASSERT_TRUE(parsed);
        EXPECT_EQ(*parsed, info);
        // Writing the parsed value again must give the same text, since URLs are also compared and
        // used as keys as they stand.
        EXPECT_EQ(parsed->assetUrl(), info.assetUrl());
    }
}

TEST(AssetInfo, ReadsUrlsWrittenInOtherWays)
{
    // The reader accepts more than the writer produces. A missing t means
    // application/octet-stream, a repeated parameter takes its last value (s=7&s=8 gives 8), and
    // path parts after the index are joined with slashes into the name. Numbers may carry a sign,
    // so a size of -1 passes the parser and callers cannot rely on it being positive. "d=" is
    // accepted as an empty checksum, whereas a URL without d is refused in the next test.
    const struct
    {
        const char *name;
        const char *url;
        AssetInfo expected;
    } cases[] = {
        {"no name, no type", "asset:///abc/5?s=3&d=x",
         {QStringLiteral("abc"), 5, 3, QStringLiteral("application/octet-stream"), QStringLiteral("x"), QString()}},
        {"parameters in another order", "asset:///abc/5/a.pdf?d=x&t=image%2Fpng&s=3",
         {QStringLiteral("abc"), 5, 3, QStringLiteral("image/png"), QStringLiteral("x"), QStringLiteral("a.pdf")}},
        {"signed numbers", "asset:///abc/+5/a?s=-1&d=y",
         {QStringLiteral("abc"), 5, -1, QStringLiteral("application/octet-stream"), QStringLiteral("y"), QStringLiteral("a")}},
        {"plus sign on the size", "asset:///abc/5/a?s=+7&d=y",
         {QStringLiteral("abc"), 5, 7, QStringLiteral("application/octet-stream"), QStringLiteral("y"), QStringLiteral("a")}},
        {"the last occurrence counts", "asset:///abc/5/a?s=7&s=8&d=y&d=z",
         {QStringLiteral("abc"), 5, 8, QStringLiteral("application/octet-stream"), QStringLiteral("z"), QStringLiteral("a")}},
        {"an empty checksum is taken as given", "asset:///abc/5/a?s=1&d=",
         {QStringLiteral("abc"), 5, 1, QStringLiteral("application/octet-stream"), QString(), QStringLiteral("a")}},
        {"unescaped slashes in the name", "asset:///abc/5/dir/a.pdf?s=1&d=y",
         {QStringLiteral("abc"), 5, 1, QStringLiteral("application/octet-stream"), QStringLiteral("y"), QStringLiteral("dir/a.pdf")}},
        {"other parameters, host and fragment are not looked at", "asset://host/abc/5/a?x=1&s=1&d=y#top",
         {QStringLiteral("abc"), 5, 1, QStringLiteral("application/octet-stream"), QStringLiteral("y"), QStringLiteral("a")}},
        {"lower-case escapes", "asset:///abc/5/a%2fb?t=a%2fb&s=1&d=y",
         {QStringLiteral("abc"), 5, 1, QStringLiteral("a/b"), QStringLiteral("y"), QStringLiteral("a/b")}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assetInfoFromAssetUrl(QString::fromUtf8(c.url)), std::optional<AssetInfo>(c.expected));
    }
}

TEST(AssetInfo, RefusesMalformedUrlsWithOneWarningNamingTheFault)
{
    const struct
    {
        const char *name;
        // An absent URL and an empty one both mean that there is no asset. That is a normal state,
        // so both give nothing without a warning.
        std::optional<QString> url;
        // Client ids are checked after unescaping, so the message shows the decoded form: %2E%2E
        // is reported as "..". A check on the raw text would let escaped dots and slashes through
        // into a folder name.
        QString warning; // empty: nothing is logged
    } cases[] = {
        {"no text", std::nullopt, QString()},
        {"empty text", QString(), QString()},
        {"one piece", QStringLiteral("asset:///abc?t=x&s=1&d=y"), QStringLiteral("only 1 parts found")},
        {"no pieces", QStringLiteral("asset:?s=1&d=y"), QStringLiteral("only 0 parts found")},
        {"index not a number", QStringLiteral("asset:///abc/five/a.pdf?s=1&d=y"), QStringLiteral("index is missing or wrong type")},
        {"index out of range", QStringLiteral("asset:///abc/9223372036854775808/a?s=1&d=y"), QStringLiteral("index is missing or wrong type")},
        {"two-slash form: abc is a host", QStringLiteral("asset://abc/5/a.pdf?s=1&d=y"), QStringLiteral("index is missing or wrong type")},
        {"no size", QStringLiteral("asset:///abc/5/a?d=y"), QStringLiteral("Size is missing!")},
        {"size with letters", QStringLiteral("asset:///abc/5/a?s=12x&d=y"), QStringLiteral("Size is missing!")},
        {"size removed by a bare name", QStringLiteral("asset:///abc/5/a?s=1&s&d=y"), QStringLiteral("Size is missing!")},
        {"no query", QStringLiteral("asset:///abc/5/a"), QStringLiteral("Size is missing!")},
        {"no checksum", QStringLiteral("asset:///abc/5/a?s=1"), QStringLiteral("Checksum is missing!")},
        {"another scheme", QStringLiteral("file:///abc/5/a?s=1&d=y"), QStringLiteral("Expected protocol 'asset', found 'file'")},
        {"scheme compared as written", QStringLiteral("Asset:///abc/5/a?s=1&d=y"), QStringLiteral("Expected protocol 'asset', found 'Asset'")},
        {"no scheme", QStringLiteral("abc/5/a?s=1&d=y"), QStringLiteral("Expected protocol 'asset', found ''")},
        {"blank", QStringLiteral("asset:///abc/5/a b?s=1&d=y"), QStringLiteral("Could not parse asset URL: asset:///abc/5/a b?s=1&d=y")},
        {"broken escape", QStringLiteral("asset:///abc/5/a%2?s=1&d=y"), QStringLiteral("Could not parse asset URL: asset:///abc/5/a%2?s=1&d=y")},
        {"escape of no UTF-8", QStringLiteral("asset:///abc/5/a%FF?s=1&d=y"), QStringLiteral("Could not parse asset URL: asset:///abc/5/a%FF?s=1&d=y")},
        {"client id that leaves its folder", QStringLiteral("asset:///../5/a?s=1&d=y"), QStringLiteral("Invalid client id: \"..\"")},
        {"escaped dots", QStringLiteral("asset:///%2E%2E/5/a?s=1&d=y"), QStringLiteral("Invalid client id: \"..\"")},
        {"escaped slash in the client id", QStringLiteral("asset:///a%2Fb/5/a?s=1&d=y"), QStringLiteral("Invalid client id: \"a/b\"")},
        {"escaped backslash in the client id", QStringLiteral("asset:///a%5Cb/5/a?s=1&d=y"), QStringLiteral("Invalid client id: \"a\\b\"")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // A new recorder for each row keeps the warning of one row out of the counts of the next.
        LogRecorder log;
        EXPECT_EQ(assetInfoFromAssetUrl(c.url), std::nullopt);
        EXPECT_EQ(log.messages(MxLogLevel_warning), c.warning.isEmpty() ? QStringList() : QStringList{c.warning});
        // The line above looks at warnings only; this one also catches a second message at another
        // level.
        EXPECT_EQ(log.entries().size(), c.warning.isEmpty() ? 0 : 1);
    }
}

TEST(AssetContent, ChecksumMatchesOnlyTheExactDigest)
{
    // Either base64 alphabet is accepted, with or without padding, but nothing is skipped or
    // repaired. Cut to 42 characters, the text carries 252 bits, which is 31 whole bytes and one
    // short of a digest. The rows with "=" or "!" keep the full length of 43, so a check of the
    // length alone would not refuse them.
    const struct
    {
        const char *name;
        QString checksum;
        bool matches;
    } cases[] = {
        {"URL-safe, no padding", kAbcChecksum, true},
        {"standard alphabet with padding", QStringLiteral("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="), true},
        {"another digest", QStringLiteral("47DEQpj8HBSa-_TImW-5JCeuQeRkm5NMpJWZG3hSuFU"), false},
        {"padding in the middle", QStringLiteral("ungWv48Bz-pBQUDe=a4iI7ADYaOWF3qctBD_YfIAFa0"), false},
        {"character outside base64", QStringLiteral("ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa!"), false},
        {"cut short", kAbcChecksum.left(42), false},
        {"empty", QString(), false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(assetChecksumMatches("abc", c.checksum), c.matches);
    }
}

TEST(AssetContent, ValidatesLoadedBytesByChecksumAndNotesSizeMismatches)
{
    // The setting decides which help page the link names. It is removed first so that a value left
    // by an earlier run cannot change the expected links.
    UserDefaults::standard().remove(QStringLiteral("Beta"));
    // A "b" in the bundle version selects the draft page even without the setting, and the links
    // expected below would then not match.
    if (mxBundleShortVersion().contains(u'b'))
        GTEST_SKIP() << "a beta build links to the draft help";
    const QVariant helpLink = QVariant::fromValue(appWebsiteURL(QStringLiteral("/help?ref=app#errchecksum")));
    // This text is only quoted in the notes. Its s=3 is not the size that gets checked: the row
    // with the wrong size reports the 4 from the AssetInfo.
    const QString context = QStringLiteral("asset:///abc/5/a?s=3&d=x");
    const AssetInfo right{QStringLiteral("abc"), 5, 3, QString(), kAbcChecksum, QStringLiteral("a")};
    const AssetInfo wrongSize{QStringLiteral("abc"), 5, 4, QString(), kAbcChecksum, QStringLiteral("a")};
    // The digest of "abd" is well formed and belongs to content of the same length, so only the
    // comparison of digests can refuse the bytes.
    const AssetInfo wrongChecksum{QStringLiteral("abc"), 5, 3, QString(), assetContentChecksum("abd"), QStringLiteral("a")};
    const AssetInfo bothWrong{QStringLiteral("abc"), 5, 2, QString(), assetContentChecksum("abd"), QStringLiteral("a")};
    // Size 0 and this checksum both agree with empty data. The refusal can therefore come only
    // from the separate check for empty files.
    const AssetInfo emptyClaim{QStringLiteral("abc"), 5, 0, QString(), assetContentChecksum(QByteArray()), QStringLiteral("a")};

    const struct
    {
        const char *name;
        QByteArray data;
        AssetInfo info;
        // The checksum decides whether bytes are used. A wrong size beside a right checksum is
        // noted and the bytes are still accepted; when both are wrong, one note covers both.
        bool usable;
        QString note;
        // Refusals carry the help link. The note about size alone carries an empty QVariant, as
        // the user still gets the file.
        QVariant link;
    } cases[] = {
        {"all agrees", "abc", right, true, QString(), QVariant()},
        {"size off by one", "abc", wrongSize, true,
         QStringLiteral("Asset size metadata mismatch: ") + context + QStringLiteral(" has 3 bytes but URL claims 4"), QVariant()},
        {"checksum wrong, size right", "abc", wrongChecksum, false, QStringLiteral("Asset checksum mismatch: ") + context, helpLink},
        {"both wrong", "abc", bothWrong, false,
         QStringLiteral("Asset checksum mismatch: ") + context + QStringLiteral(" (got 3 bytes, expected 2)"), helpLink},
        {"empty file, even when the URL claims nothing", QByteArray(), emptyClaim, false,
         QStringLiteral("Asset file is empty (0 bytes): ") + context, helpLink},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder log;
        EXPECT_EQ(assetValidateLoadedData(c.data, c.info, context), c.usable);
        const QList<LogEntry> entries = log.entries();
        if (c.note.isEmpty()) {
            EXPECT_TRUE(entries.isEmpty());
            // Rows without a note stop here, because the code below reads the first entry.
            continue;
        }
        ASSERT_EQ(entries.size(), 1);
        EXPECT_EQ(entries[0].level, MxLogLevel_userWarn);
        EXPECT_EQ(entries[0].message, c.note);
        EXPECT_EQ(entries[0].userInfo, c.link);
    }

    UserDefaults::standard().setValue(QStringLiteral("Beta"), true);
    LogRecorder log;
    // The same refusal as in the last row, now with the setting on; the page must be chosen at the
    // time of the call and not remembered from the rows above.
    EXPECT_FALSE(assetValidateLoadedData(QByteArray(), emptyClaim, context));
    ASSERT_EQ(log.entries().size(), 1);
    EXPECT_EQ(log.entries()[0].userInfo,
              QVariant::fromValue(appWebsiteURL(QStringLiteral("/help-draft?ref=app#errchecksum"))));
    // The defaults outlive this test, and a setting left on would change the help links of
    // whatever runs next.
    UserDefaults::standard().remove(QStringLiteral("Beta"));
}

TEST(AssetContent, DetectsMimeTypesFromTheFirstBytes)
{
    // A list of values avoids two traps of string literals: a zero byte ends a plain C string, and
    // a hex escape swallows hex digits that follow it. For the second reason "\x18" and "ftyp" are
    // separate literals below, since "f" is a hex digit.
    const auto bytes = [](std::initializer_list<unsigned char> values) {
        QByteArray data;
        for (const unsigned char value : values)
            data.append(char(value));
        return data;
    };
    // A literal with every byte, NULs included.
    const auto raw = []<std::size_t N>(const char (&text)[N]) { return QByteArray(text, N - 1); };
    // Container formats need two looks. In RIFF data the form name stands at offset 8, after the
    // length; in the ftyp family the tag stands at offset 4 and the brand at offset 8, and an
    // absent brand falls back to MP4. What matches no signature is tested for plain text, so
    // "RIFFabcdXXXX" ends as text/plain because its length bytes happen to be printable. The text
    // test reads 512 bytes: the zero byte at index 512 is the first one outside it. Empty data
    // must not pass as text merely because it contains no binary byte.
    const struct
    {
        const char *name;
        QByteArray data;
        const char *mime;
        const char *extension;
    } cases[] = {
        {"PDF", "%PDF-1.7\n", "application/pdf", "pdf"},
        {"PNG", bytes({0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A, 0}), "image/png", "png"},
        {"JPEG", bytes({0xFF, 0xD8, 0xFF, 0xE0}), "image/jpeg", "jpg"},
        {"GIF", "GIF89a", "image/gif", "gif"},
        {"TIFF little-endian", bytes({0x49, 0x49, 0x2A, 0x00, 0x08}), "image/tiff", "tiff"},
        {"TIFF big-endian", bytes({0x4D, 0x4D, 0x00, 0x2A}), "image/tiff", "tiff"},
        {"BMP", "BM", "image/bmp", "bmp"},
        {"HEIC", raw("\0\0\0\x18" "ftypheic\0\0\0\0"), "image/heic", "heic"},
        {"HEIF mif1", raw("\0\0\0\x18" "ftypmif1"), "image/heic", "heic"},
        {"MP4", raw("\0\0\0\x18" "ftypisom\0\0\0\0"), "video/mp4", "mp4"},
        {"ftyp without brand", raw("\0\0\0\x18" "ftyp"), "video/mp4", "mp4"},
        {"WebP", raw("RIFF\x10\0\0\0WEBPVP8 "), "image/webp", "webp"},
        {"WAV", raw("RIFF\x10\0\0\0WAVEfmt "), "audio/wav", "wav"},
        {"AVI", raw("RIFF\x10\0\0\0" "AVI LIST"), "video/avi", "avi"},
        {"another RIFF form in printable text", "RIFFabcdXXXX and some text", "text/plain", "txt"},
        {"ZIP", bytes({0x50, 0x4B, 0x03, 0x04, 0x14}), "application/zip", "zip"},
        {"cut-off PDF magic", "%PD", "text/plain", "txt"},
        {"text with tab and line breaks", "a\tb\r\nc", "text/plain", "txt"},
        {"empty", QByteArray(), "application/octet-stream", "dat"},
        {"one zero byte", QByteArray(1, '\0'), "application/octet-stream", "dat"},
        {"UTF-8 text is not plain ASCII", "caf\xC3\xA9", "application/octet-stream", "dat"},
        {"binary after 512 text bytes is not looked at", QByteArray(512, 'a') + '\0', "text/plain", "txt"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectMimeType(c.data), std::make_pair(QString::fromLatin1(c.mime), QString::fromLatin1(c.extension)));
    }
}

TEST(AssetContent, ReadsFilesInChunks)
{
    QTemporaryDir folder;
    ASSERT_TRUE(folder.isValid());

    const QString small = folder.filePath(QStringLiteral("Invoice 2024.pdf"));
    QFile smallFile(small);
    ASSERT_TRUE(smallFile.open(QIODevice::WriteOnly));
    // These bytes alone would be detected as text/plain. The application/pdf expected below
    // therefore has to come from the file name.
    smallFile.write("abc");
    // QFile buffers writes; without closing, the file on disk could still be empty when it is read
    // through its own handle.
    smallFile.close();
    const Result<AssetContent> smallContent = AssetContent::fromFileUrl(QUrl::fromLocalFile(small));
    ASSERT_TRUE(smallContent.ok()) << smallContent.error().message.toStdString();
    EXPECT_EQ(smallContent.value(),
              (AssetContent{3, QStringLiteral("application/pdf"), QStringLiteral("Invoice 2024.pdf"), kAbcChecksum}));

    // Two and a half chunks: every chunk must go into the one digest.
    QByteArray large;
    // Counting upwards makes every chunk different, so a chunk skipped, repeated or taken out of
    // order changes the digest. 2621440 is 2.5 times 1048576, which leaves a partly filled chunk
    // at the end.
    for (int i = 0; large.size() < 2621440; ++i)
        large.append(QByteArray::number(i) + ',');
    const QString bigPath = folder.filePath(QStringLiteral("scan.bin"));
    QFile bigFile(bigPath);
    ASSERT_TRUE(bigFile.open(QIODevice::WriteOnly));
    bigFile.write(large);
    bigFile.close();
    const Result<AssetContent> bigContent = AssetContent::fromFileUrl(QUrl::fromLocalFile(bigPath));
    ASSERT_TRUE(bigContent.ok());
    // The digest taken over all bytes at once is the reference for the one built up chunk by
    // chunk.
    EXPECT_EQ(bigContent.value().checksum, assetContentChecksum(large));
    EXPECT_EQ(bigContent.value().size, large.size());
    EXPECT_EQ(bigContent.value().name, QStringLiteral("scan.bin"));

    const Result<AssetContent> missing = AssetContent::fromFileUrl(QUrl::fromLocalFile(folder.filePath(QStringLiteral("gone.pdf"))));
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().domain, QStringLiteral("files"));
    // The system's error number is passed on unchanged, so a caller can tell a missing file from
    // other failures.
    EXPECT_EQ(missing.error().code, ENOENT);
}

TEST(AssetInfo, JsonObjectsUseTheFieldNames)
{
    const AssetInfo info{QStringLiteral("abc"), 5, 3, QStringLiteral("application/pdf"), kAbcChecksum, QStringLiteral("a.pdf")};
    const QVariantMap object = info.toJsonObject();
    // QVariantMap keeps its keys sorted, so the list is alphabetical whatever the order of
    // insertion.
    EXPECT_EQ(object.keys(), (QStringList{QStringLiteral("checksum"), QStringLiteral("clientId"), QStringLiteral("index"),
                                          QStringLiteral("name"), QStringLiteral("size"), QStringLiteral("type")}));
    EXPECT_EQ(AssetInfo::fromJsonObject(object).value(), info);

    const AssetContent content = AssetContent::fromData("abc", QStringLiteral("application/pdf"), QStringLiteral("a.pdf"));
    EXPECT_EQ(AssetContent::fromJsonObject(content.toJsonObject()).value(), content);

    // Read from JSON text, as another device writes it.
    const Result<QVariant> parsed = JsonReader().read(QByteArrayView(
        R"({"size":3.0,"type":"application/pdf","name":"a.pdf","checksum":"ungWv48Bz-pBQUDeXa4iI7ADYaOWF3qctBD_YfIAFa0"})"));
    ASSERT_TRUE(parsed.ok());
    // JSON has one number type, so 3.0 must read as the integer 3. The 2.5 further down has no
    // exact integer and is refused, not rounded.
    EXPECT_EQ(AssetContent::fromJsonObject(parsed.value()).value(), content);

    QVariantMap missingName = object;
    missingName.remove(QStringLiteral("name"));
    // Each field is required. An asset without a name is written with an empty string, so an
    // absent key is an error and not a default.
    EXPECT_EQ(AssetInfo::fromJsonObject(missingName).error().code, int(JsonError::keyNotFound));
    QVariantMap textIndex = object;
    textIndex.insert(QStringLiteral("index"), QStringLiteral("5"));
    // The text "5" is not converted to a number, although it looks like one.
    EXPECT_EQ(AssetInfo::fromJsonObject(textIndex).error().code, int(JsonError::typeMismatch));
    QVariantMap fractionalSize = content.toJsonObject();
    fractionalSize.insert(QStringLiteral("size"), 2.5);
    EXPECT_EQ(AssetContent::fromJsonObject(fractionalSize).error().code, int(JsonError::typeMismatch));
    // A list in place of an object is reported as a wrong type, not as the first missing key.
    EXPECT_EQ(AssetContent::fromJsonObject(QVariantList()).error().code, int(JsonError::typeMismatch));
}

} // namespace
} // namespace kelvara
