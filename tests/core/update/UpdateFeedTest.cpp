/*
 * Tests the parts of updating that need neither network nor disk: comparing version strings,
 * building the query of a feed request and reading feed bytes into items. The helpers at the top
 * supply a full set of facts and well-formed feed text, so that a test alters just the part it is
 * about. Versions tie the parts together, since an item's version text is parsed when the feed is
 * read and the newest item is chosen by comparing the results.
 */
#include "core/update/Appcast.h"
#include "core/update/FeedParameters.h"
#include "core/update/UpdateVersion.h"

#include <QUrlQuery>

#include <gtest/gtest.h>

using namespace kelvara;
using namespace Qt::StringLiterals;

namespace {

// The expected parameter lists below repeat these values, so a change here must be made there too.
FeedFacts facts()
{
    FeedFacts facts;
    facts.bundleIdentifier = QStringLiteral("de.morvane.kelvara");
    facts.shortVersion = QStringLiteral("0.4");
    facts.buildVersion = QStringLiteral("17");
    facts.osVersion = QStringLiteral("12.4.0");
    facts.preferredLanguages = {QStringLiteral("de-DE"), QStringLiteral("en-US")};
    facts.localeName = QStringLiteral("de_DE");
    facts.region = QStringLiteral("DE");
    facts.model = QStringLiteral("ThinkPad X1");
    facts.clientId = QStringLiteral("CID");
    facts.userId = QStringLiteral("AID");
    return facts;
}

// Keeps the order given, because the lists are compared position by position.
QList<QPair<QString, QString>> pairs(std::initializer_list<std::pair<const char *, const char *>> list)
{
    QList<QPair<QString, QString>> result;
    for (const auto &[key, value] : list)
        result.append({QString::fromLatin1(key), QString::fromUtf8(value)});
    return result;
}

// Has the 64 bytes of an Ed25519 signature but signs nothing; reading a feed takes no key, so just
// its form counts here.
QByteArray signature() { return QByteArray(64, 'S').toBase64(); }

// `extra` lands inside the enclosure tag behind the signature, so it must begin with a space.
QByteArray item(const QByteArray &version, const QByteArray &extra = {})
{
    return "<item><title>Kelvara " + version + "</title><description>Notes</description>"
           "<enclosure url=\"https://example.org/Kelvara-" + version + ".tar.gz\" length=\"12\" version=\"" + version
           + "\" signature=\"" + signature() + "\"" + extra + "/></item>";
}

QByteArray feed(const QByteArray &items) { return "<?xml version=\"1.0\"?><rss version=\"2.0\"><channel>" + items + "</channel></rss>"; }

} // namespace

TEST(UpdateVersion, OrdersReleasesNumericallyAndPreReleasesBeforeTheirRelease)
{
    struct Row { const char *older; const char *newer; };
    // As text "1.10" would sort before "1.9" and "b10" before "b2"; the numbers decide instead. A
    // pre-release ranks just below its own release, so 1.4b1 still follows 1.3.9.
    for (const Row &row : {Row{"1.9", "1.10"}, Row{"1.4b3", "1.4"}, Row{"1.4b2", "1.4b10"}, Row{"1.4", "1.4.1"},
                           Row{"1.3.9", "1.4b1"}, Row{"0.9", "1"}}) {
        SCOPED_TRACE(std::string(row.older) + " < " + row.newer);
        const auto older = UpdateVersion::parse(QString::fromLatin1(row.older));
        const auto newer = UpdateVersion::parse(QString::fromLatin1(row.newer));
        ASSERT_TRUE(older && newer);
        EXPECT_TRUE(*older < *newer);
        // Checked in reverse too, as a comparison that held both ways would pass the line above.
        EXPECT_FALSE(*newer < *older);
    }
    // A missing part counts as zero.
    EXPECT_TRUE(*UpdateVersion::parse(QStringLiteral("1.4")) == *UpdateVersion::parse(QStringLiteral("1.4.0")));
    // 1234567890 would fit a 32-bit int, so the limit on a number is tighter than that type's
    // range.
    for (const char *bad : {"", "1..2", "1.4beta", "1.4b", "v1", "1.2-rc1", "1234567890", "1.4b2b3"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(UpdateVersion::parse(QString::fromLatin1(bad)));
    }
}

TEST(FeedParameters, AreSentInTheHostsOrderWithTheirFallbacks)
{
    const FeedFacts full = facts();
    EXPECT_EQ(FeedParameters::userAgent(full), u"de.morvane.kelvara@0.4+17"_s);
    const auto expected = pairs({{"rn", "de.morvane.kelvara@0.4+17"}, {"os", "12.4.0"}, {"lang", "de-DE"},
                                  {"locale", "de_DE"}, {"regio", "DE"}, {"model", "ThinkPad X1"}, {"version", "0.4"},
                                  {"build", "17"}, {"cid", "CID"}, {"aid", "AID"}});
    EXPECT_EQ(FeedParameters::list(full), expected);

    FeedFacts sparse = full;
    sparse.buildVersion.reset();
    sparse.shortVersion.reset();
    sparse.clientId.reset();
    sparse.preferredLanguages.clear();
    sparse.region.clear();
    // A missing client id drops `cid` altogether, while other gaps get a substitute. `rn` keeps
    // its bare separators, "@+", although `version` and `build` are sent as 0.0 and 0.
    const auto fallbacks = pairs({{"rn", "de.morvane.kelvara@+"}, {"os", "12.4.0"}, {"lang", "en"}, {"locale", "de_DE"},
                                   {"regio", "XX"}, {"model", "ThinkPad X1"}, {"version", "0.0"}, {"build", "0"},
                                   {"aid", "AID"}});
    EXPECT_EQ(FeedParameters::list(sparse), fallbacks);

    // Values with query characters stay values.
    FeedFacts odd = full;
    odd.model = QStringLiteral("A&B=C+D");
    const QUrl url = FeedParameters::requestUrl(QUrl(QStringLiteral("https://example.org/updater-macos2")), odd);
    // Sent unencoded, the & would end the value after "A".
    EXPECT_EQ(QUrlQuery(url).queryItemValue(QStringLiteral("model"), QUrl::FullyDecoded), u"A&B=C+D"_s);
    EXPECT_EQ(url.path(), u"/updater-macos2"_s);
}

TEST(Appcast, ReadsItemsAndChoosesTheNewestNewerOne)
{
    const auto appcast = Appcast::read(feed(item("0.5") + item("0.7b1") + item("0.6") + item("0.3")));
    ASSERT_TRUE(appcast);
    ASSERT_EQ(appcast->items.size(), 4);
    const AppcastItem &first = appcast->items.first();
    EXPECT_EQ(first.title, u"Kelvara 0.5"_s);
    EXPECT_EQ(first.notes, u"Notes"_s);
    EXPECT_EQ(first.url, QUrl(QStringLiteral("https://example.org/Kelvara-0.5.tar.gz")));
    EXPECT_EQ(first.length, 12);
    EXPECT_EQ(first.signature, QByteArray(64, 'S'));

    // 0.5, 0.7b1 and 0.6 are newer than 0.4; the highest stands in the middle of the feed, so
    // position cannot decide.
    EXPECT_EQ(appcast->newestAfter(*UpdateVersion::parse(QStringLiteral("0.4")))->version.text(), u"0.7b1"_s);
    // 0.7b1 comes before 0.7, which leaves nothing newer.
    EXPECT_FALSE(appcast->newestAfter(*UpdateVersion::parse(QStringLiteral("0.7"))));
}

TEST(Appcast, SkipsItemsWithoutAUsableArchiveVersionOrSignature)
{
    // The https address is cut out because two `url` attributes in one tag would be malformed XML
    // and spoil the whole feed. The next item's signature has eight Base64 characters, at most six
    // bytes instead of 64.
    const QByteArray items = item("0.5", " url=\"file:///etc/passwd\"").replace("url=\"https://example.org/Kelvara-0.5.tar.gz\" ", "")
                             + "<item><enclosure url=\"https://e.org/a\" version=\"0.6\" signature=\"c2hvcnQ=\"/></item>"
                             + "<item><enclosure url=\"https://e.org/a\" version=\"six\" signature=\"" + signature() + "\"/></item>"
                             + "<item><enclosure url=\"https://e.org/a\" version=\"0.6\" length=\"-1\" signature=\"" + signature() + "\"/></item>"
                             + "<item><title>no archive</title></item>" + item("0.8");
    const auto appcast = Appcast::read(feed(items));
    ASSERT_TRUE(appcast);
    // Bad items are dropped one by one; the good one behind them is still read.
    ASSERT_EQ(appcast->items.size(), 1);
    EXPECT_EQ(appcast->items.first().version.text(), u"0.8"_s);
}

TEST(Appcast, RefusesWhatIsNoFeedOrExceedsItsLimits)
{
    QByteArray deep = "<rss>";
    for (int i = 0; i < Appcast::kMaxDepth; ++i)
        deep += "<x>";
    QByteArray many;
    // The `<=` makes one item more than the limit.
    for (int i = 0; i <= Appcast::kMaxItems; ++i)
        many += "<item/>";
    struct Row { const char *name; QByteArray bytes; };
    // The size row passes its limit through the tags around the blanks, the text row by a single
    // character. A document type can declare entities that expand into more text.
    const Row rows[] = {
        {"empty", ""},
        {"not rss", "<feed/>"},
        {"broken", "<rss><channel>"},
        {"document type", "<!DOCTYPE rss [<!ENTITY a \"aaaa\">]><rss>&a;</rss>"},
        {"too deep", deep},
        {"too many items", feed(many)},
        {"too large", feed(QByteArray(Appcast::kMaxBytes, ' '))},
        {"long text", feed("<item><title>" + QByteArray(Appcast::kMaxTextLength + 1, 'x') + "</title></item>")},
    };
    for (const Row &row : rows) {
        SCOPED_TRACE(row.name);
        QString error;
        EXPECT_FALSE(Appcast::read(row.bytes, &error));
        EXPECT_FALSE(error.isEmpty());
    }
}
