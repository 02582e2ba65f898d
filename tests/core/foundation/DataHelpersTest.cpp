/*
 * Checks helpers on bytes: base64 in a standard and a URL-safe form, decoding into text, digests,
 * a type guess and a bounded read. Fixed expected values stand beside the round trips, so an error
 * that encoder and decoder share still shows. The digest helpers report empty input to the log,
 * which the test reads through a handler that it puts in and takes out again.
 */
#include "core/foundation/data/DataHelpers.h"

#include "core/foundation/logging/VarIvo.h"
#include "support/Printers.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(DataHelpers, CanonicalBase64RoundTrips)
{
    // The 16 bits of fb ff split into 62, 63 and 60, the last filled up with two zero bits. The
    // standard alphabet writes them as +/8 and adds one =; the canonical form uses - and _ and
    // leaves the padding out.
    EXPECT_EQ(canonicalBase64String(QByteArray::fromHex("fbff")), QStringLiteral("-_8"));
    EXPECT_EQ(toBase64String(QByteArray::fromHex("fbff")), QStringLiteral("+/8="));
    EXPECT_EQ(dataFromCanonicalBase64(QStringLiteral("-_8")), QByteArray::fromHex("fbff"));

    // With one, two, three, four and no bytes, the standard form ends in two, one, no, two and no
    // padding characters.
    const QByteArray samples[] = {QByteArray::fromHex("fb"), QByteArray::fromHex("fbff"),
                                  QByteArray::fromHex("fbffbf"), QByteArray::fromHex("00ff00ff"), QByteArray()};
    for (const QByteArray &data : samples) {
        SCOPED_TRACE(data.toHex().toStdString());
        const QString canonical = canonicalBase64String(data);
        EXPECT_FALSE(canonical.contains(u'=') || canonical.contains(u'+') || canonical.contains(u'/'));
        EXPECT_EQ(dataFromCanonicalBase64(canonical), data);
        EXPECT_EQ(dataFromBase64(toBase64String(data)), data);
    }
}

TEST(DataHelpers, Base64DecodingRefusesWhatIsNotBase64)
{
    // The strict decoder refuses a text that it would have to repair or skip through. YQ is the
    // letter a without its padding, which the canonical decoder would accept.
    const struct {
        const char *name;
        QString text;
    } invalid[] = {
        {"missing padding", QStringLiteral("YQ")},
        {"white space is not skipped", QStringLiteral("YW Jj")},
        {"line break", QStringLiteral("YWJj\n")},
        {"URL-safe letters in standard text", QStringLiteral("-_8=")},
        {"padding inside", QStringLiteral("YQ==YWJj")},
        {"three padding characters", QStringLiteral("Y===")},
    };
    for (const auto &c : invalid) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(dataFromBase64(c.text), std::nullopt);
    }
    EXPECT_EQ(dataFromBase64(QStringLiteral("YWJj")), QByteArrayLiteral("abc"));
    EXPECT_EQ(dataFromBase64(QString()), QByteArray());
    // A canonical text of 4n + 1 characters cannot be padded into base64.
    EXPECT_EQ(dataFromCanonicalBase64(QStringLiteral("YWJjZ")), std::nullopt);
    EXPECT_EQ(dataFromCanonicalBase64(QStringLiteral("a b")), std::nullopt);
}

TEST(DataHelpers, StringDecodesUtf8ElseLatin1)
{
    // No bytes give no text rather than an empty one.
    EXPECT_EQ(string(QByteArray()), std::nullopt);
    EXPECT_EQ(string(QByteArray::fromHex("c3a4")), QStringLiteral("\u00E4"));
    EXPECT_EQ(string(QByteArray::fromHex("e4")), QStringLiteral("\u00E4")); // not UTF-8: Latin 1
    // The byte order mark is kept as a character.
    EXPECT_EQ(string(QByteArray::fromHex("efbbbf41")), QStringLiteral("\uFEFFA"));
}

// Collects the warnings the log core writes while it is alive.
class WarningCollector : public VarIvoHandler
{
public:
    // Saves the handler list before adding the collector, so that uninstall() can put back the
    // list without it. A factory is used because the logger is handed a shared pointer to the
    // finished object.
    static std::shared_ptr<WarningCollector> install()
    {
        auto collector = std::make_shared<WarningCollector>();
        collector->m_previous = VarIvo::sharedObject().logHandler();
        VarIvo::sharedObject().addLogHandler(collector);
        return collector;
    }
    // Replaces the whole list, so a handler added since install() goes too. No destructor calls
    // this; the test has to.
    void uninstall() { VarIvo::sharedObject().setLogHandler(m_previous); }

    void logLevel(VarIvoLevel level, const char *, const char *, qint64, const std::optional<QString> &,
                  const QString &message) override
    {
        if (level == MxLogLevel_warning)
            warnings.append(message);
    }
    void flush() override {}

    QStringList warnings;

private:
    VarIvo::HandlerList m_previous;
};

TEST(DataHelpers, DigestOfNoBytesIsReportedAndStillGiven)
{
    const auto collector = WarningCollector::install();
    EXPECT_EQ(mvSHA256HexString(QByteArray()),
              QStringLiteral("e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"));
    EXPECT_EQ(mvSHA1HexString(QString()), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
    // Comes before the assertion below, which leaves the test on failure and would otherwise keep
    // the collector installed for later tests.
    collector->uninstall();
    ASSERT_EQ(collector->warnings.size(), 2);
    // The log line quotes the checked condition, so rewording that condition in the helper breaks
    // this.
    EXPECT_TRUE(collector->warnings.at(0).contains(QStringLiteral("Expr:  !!(!data.isEmpty())")))
        << collector->warnings.at(0).toStdString();
}

TEST(DataHelpers, DigestsOfKnownVectors)
{
    const QString abcSha256 = QStringLiteral("ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(mvSHA256HexString(QStringLiteral("abc")), abcSha256);
    EXPECT_EQ(mvSHA2HexString(QByteArrayLiteral("abc")), abcSha256);
    EXPECT_EQ(mvSHA256Data(QByteArrayLiteral("abc")), QByteArray::fromHex(abcSha256.toLatin1()));
    EXPECT_EQ(mvSHA2Base64String(QByteArrayLiteral("abc")), QStringLiteral("ungWv48Bz+pBQUDeXa4iI7ADYaOWF3qctBD/YfIAFa0="));
    EXPECT_EQ(mvSHA1HexString(QStringLiteral("abc")), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    // Text digests are over UTF-8.
    EXPECT_EQ(mvSHA1HexString(QStringLiteral("\u00E4")), mvSHA1HexString(QByteArray::fromHex("c3a4")));
}

TEST(DataHelpers, GuessMimeTypeLooksAtTheFirstByte)
{
    // QByteArrayLiteral takes the length from the literal, so the zero bytes in the TIFF samples
    // are kept.
    const struct {
        const char *name;
        QByteArray data;
        std::optional<QString> expected;
    } cases[] = {
        {"PDF", QByteArrayLiteral("%PDF-1.7"), QStringLiteral("application/pdf")},
        {"text starting with F", QByteArrayLiteral("For you"), QStringLiteral("text/plain")},
        {"GIF", QByteArrayLiteral("GIF89a"), QStringLiteral("image/gif")},
        {"TIFF little-endian", QByteArrayLiteral("II*\0"), QStringLiteral("image/tiff")},
        {"TIFF big-endian", QByteArrayLiteral("MM\0*"), QStringLiteral("image/tiff")},
        {"PNG", QByteArray::fromHex("89504e47"), QStringLiteral("image/png")},
        {"OLE document", QByteArray::fromHex("d0cf11e0"), QStringLiteral("application/vnd")},
        {"JPEG", QByteArray::fromHex("ffd8ffe0"), QStringLiteral("image/jpeg")},
        {"ZIP", QByteArrayLiteral("PK\3\4"), QStringLiteral("application/octet-stream")},
        {"empty", QByteArray(), std::nullopt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(guessMimeType(c.data), c.expected);
    }
}

TEST(DataHelpers, ReadAtMostReadsTheRestUpToOneByteOverTheLimit)
{
    // A limit of 10 may yield 11 bytes: the extra one tells the caller that the source is longer
    // than the limit, while 10 or fewer mean that it fits.
    const struct {
        qsizetype size, skipped, limit, expected;
    } cases[] = {
        {0, 0, 10, 0},           {5, 0, 10, 5},           {10, 0, 10, 10},     {11, 0, 10, 11},
        {300000, 0, 10, 11},     {300000, 0, 400000, 300000}, {300000, 1000, 400000, 299000},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.size << " bytes from " << c.skipped << ", limit " << c.limit);
        QByteArray source(c.size, 'x');
        // The period of 251 shares no factor with block sizes that are powers of two, so such a
        // block lost or read twice shows as wrong bytes.
        for (qsizetype i = 0; i < c.size; ++i)
            source[i] = char(i % 251);
        QBuffer buffer(&source);
        ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
        ASSERT_TRUE(buffer.seek(c.skipped));
        const QByteArray read = readAtMost(buffer, c.limit);
        EXPECT_EQ(read, source.mid(c.skipped, c.expected));
        // What is held is what was read, not room for the limit.
        EXPECT_LE(read.capacity(), read.size() + 64 * 1024);
    }
}

} // namespace
} // namespace kelvara
