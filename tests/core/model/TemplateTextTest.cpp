/*
 * Checks the text form of templates: a list of tokens and plain strings becomes a keyed archive,
 * which is a binary property list, and then base64 text. The tests send values through
 * mxKelvaraDataSerialize and mxKelvaraDataUnserialize, or through the transformer that wraps the
 * same conversion, and compare the results. Further tests read an archive laid out by another
 * writer and build archives by hand with libplist to reach the error paths. Unreadable input gives
 * no value, and a warning is logged once the base64 has been decoded but the archive is bad.
 */
#include "core/model/TemplateText.h"

#include "core/model/KeyedArchive.h"
#include "core/model/MxTemplateTokenTransformer.h"
#include "support/LogRecorder.h"

#include <QDateTime>
#include <QTimeZone>

#include <plist/plist.h>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::LogRecorder;

QVariant token(const char *className, const char *title, const char *key, std::optional<QString> option = {})
{
    return QVariant::fromValue(
        MVToken{QString::fromLatin1(className), QString::fromLatin1(title), QString::fromLatin1(key), option});
}

// An index past the end is reported without stopping the test, and an empty token is returned so
// that the list is not read out of range. GoogleTest's fatal ASSERT macros cannot be used here,
// because they need a function that returns void.
MVToken tokenAt(const QVariantList &pieces, qsizetype index)
{
    EXPECT_LT(index, pieces.size());
    return index < pieces.size() ? pieces[index].value<MVToken>() : MVToken{};
}

TEST(TemplateText, ObjectsRoundTripAndEveryFormOfTheTextReads)
{
    const QDateTime when = QDateTime::fromSecsSinceEpoch(1704443407, QTimeZone::utc());
    const QVariantList tokens{token("MVTokenNet", "Net", "mxNet", QStringLiteral("normalizedFloor")),
                              token("MVTokenTags", "Tags", "tags"), token("MVTokenCurrency", "Currency", "currencyCode"),
                              token("MVTokenTax", "Tax", "tax"), QStringLiteral("ü / ✓")};
    // The bytes entry is given its length of 3 because it starts with a zero byte, at which a
    // plain C string would end. The token list is nested here too, so tokens are also tested
    // inside a map.
    const QVariantMap numbersAndDates{{QStringLiteral("count"), qint64(42)},
                                      {QStringLiteral("rate"), 7.5},
                                      {QStringLiteral("flag"), true},
                                      {QStringLiteral("when"), when},
                                      {QStringLiteral("bytes"), QByteArray("\x00\x01\xff", 3)},
                                      {QStringLiteral("list"), tokens}};
    for (const QVariant &object : {QVariant(tokens), QVariant(numbersAndDates)}) {
        const QString text = mxKelvaraDataSerialize(object);
        ASSERT_FALSE(text.isEmpty());
        // The URL alphabet puts - and _ in place of + and /. Together with the padded form made
        // below, these are the spellings that must read back to the same object.
        QString urlSafe = text;
        urlSafe.replace(u'+', u'-').replace(u'/', u'_');
        QString padded = text;
        while (padded.size() % 4)
            padded.append(u'=');
        for (const QString &form : {text, urlSafe, padded}) {
            const std::optional<QVariant> read = mxKelvaraDataUnserialize(form);
            ASSERT_TRUE(read.has_value());
            EXPECT_EQ(mxKelvaraDataSerialize(*read), text);
        }
    }
    // Comparing texts alone would still pass if the date were changed by the first write and
    // stayed stable afterwards, so the value itself is compared here.
    EXPECT_EQ(mxKelvaraDataUnserialize(mxKelvaraDataSerialize(numbersAndDates))->toMap().value(QStringLiteral("when")),
              QVariant(when));
}

TEST(TemplateText, TheNamedTransformerReadsAndWritesTheStoredText)
{
    const QVariantList pieces{token("MVTokenDate", "Date", "date", QStringLiteral("yyyy")), QStringLiteral("-")};
    const MxTemplateTokenTransformer transformer;
    const QString text = transformer.reverseTransformedValue(pieces).toString();
    ASSERT_FALSE(text.isEmpty());
    EXPECT_EQ(text, mxKelvaraDataSerialize(pieces));
    EXPECT_EQ(mxKelvaraDataSerialize(transformer.transformedValue(text)), text);
    // Input that is no string, or no base64, gives an invalid variant. In the other direction,
    // below, an invalid variant gives one that holds an empty string.
    EXPECT_FALSE(transformer.transformedValue(QVariant(42)).isValid());
    EXPECT_FALSE(transformer.transformedValue(QStringLiteral("not base64 %")).isValid());
    EXPECT_EQ(transformer.reverseTransformedValue(QVariant()), QVariant(QString()));
    EXPECT_TRUE(transformer.allowsReverseTransformation());
}

// The export template as another keyed-archive writer lays it out: its own
// object order, a token without option, shared class entries.
constexpr char kForeignExportTemplate[] =
    "YnBsaXN0MDDUAQIDBAUGOz5ZJGFyY2hpdmVyWCRvYmplY3RzVCR0b3BYJHZlcnNpb25fEA9OU0tleWVkQXJjaGl2ZXKvEBIHCBIY"
    "ICEiIycoLC0uMzQ1NzhVJG51bGzSCQoLDFYkY2xhc3NaTlMub2JqZWN0c4ACpQ0ODxARgAOACIAJgAiADNITFBUWWCRjbGFzc2Vz"
    "WiRjbGFzc25hbWWiFhdXTlNBcnJheVhOU09iamVjdNQJGRobHB0eH1NrZXlWb3B0aW9uVXRpdGxlgAeABYAGgARURGF0ZVRkYXRl"
    "U2lzb9ITFCQloyUmF1tNVlRva2VuRGF0ZVdNVlRva2VuUS3TCRkbKSorgA+AC4AKV0NvbnRhY3RXY29udGFjdNQJGRobLzAxMoAR"
    "gA6AEIANWVVuaXF1ZSBJRFN1aWTSExQ2JqImF1VzaG9ydNITFDk6ozomF1pNVlRva2VuVUlE0Tw9VHJvb3SAARIAAYagAAgAEQAb"
    "ACQAKQAyAEQAWQBfAGQAawB2AHgAfgCAAIIAhACGAIgAjQCWAKEApACsALUAvgDCAMkAzwDRANMA1QDXANwA4QDlAOoA7gD6AQIB"
    "BAELAQ0BDwERARkBIQEqASwBLgEwATIBPAFAAUUBSAFOAVMBVwFiAWUBagFsAAAAAAAAAgEAAAAAAAAAPwAAAAAAAAAAAAAAAAAA"
    "AXE";

TEST(TemplateText, ReadsAnArchiveOfAnotherWriter)
{
    const std::optional<QVariant> read = mxKelvaraDataUnserialize(QString::fromLatin1(kForeignExportTemplate));
    ASSERT_TRUE(read.has_value());
    const QVariantList pieces = read->toList();
    ASSERT_EQ(pieces.size(), 5);
    EXPECT_EQ(tokenAt(pieces, 0), (MVToken{QStringLiteral("MVTokenDate"), QStringLiteral("Date"), QStringLiteral("date"), QStringLiteral("iso")}));
    EXPECT_EQ(pieces[1], QVariant(QStringLiteral("-")));
    // A token written without an option reads as having none, which differs from an option with
    // empty text.
    EXPECT_EQ(tokenAt(pieces, 2), (MVToken{QStringLiteral("MVToken"), QStringLiteral("Contact"), QStringLiteral("contact"), std::nullopt}));
    EXPECT_EQ(tokenAt(pieces, 4), (MVToken{QStringLiteral("MVTokenUID"), QStringLiteral("Unique ID"), QStringLiteral("uid"), QStringLiteral("short")}));
}

TEST(TemplateText, TokensAreReadWithTheirRenamedKeyAndADefaultTitle)
{
    // This token has an empty title and a key starting with sender. After one write and read the
    // key starts with contact and the title is the default Test, while the absent option stays
    // absent.
    const QString text = mxKelvaraDataSerialize(QVariantList{token("MVToken", "", "sender.title")});
    const MVToken read = tokenAt(mxKelvaraDataUnserialize(text)->toList(), 0);
    EXPECT_EQ(read.key, QStringLiteral("contact.title"));
    EXPECT_EQ(read.title, QStringLiteral("Test"));
    EXPECT_EQ(read.option, std::nullopt);
}

// An archive of one object of `className` holding one text under "NS.relative".
QByteArray archiveOfClass(const char *className)
{
    // References are positions in this array, so the order of the appends must match the uids: 0
    // is $null, 1 the object, 2 its text and 3 its class. The object already names 2 and 3 before
    // those entries are added.
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t object = plist_new_dict();
    plist_dict_set_item(object, "NS.relative", plist_new_uid(2));
    plist_dict_set_item(object, "$class", plist_new_uid(3));
    plist_array_append_item(objects, object);
    plist_array_append_item(objects, plist_new_string("https://example.org"));
    plist_t classDict = plist_new_dict();
    plist_dict_set_item(classDict, "$classname", plist_new_string(className));
    plist_array_append_item(objects, classDict);
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(top, "$objects", objects);
    plist_t root = plist_new_dict();
    plist_dict_set_item(root, "root", plist_new_uid(1));
    plist_dict_set_item(top, "$top", root);
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(top, &bytes, &length);
    // Copies the bytes with their length, as binary data may contain zeros. The buffer belongs to
    // libplist and is freed right after.
    const QByteArray result(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    // Frees the whole tree: a libplist container owns the nodes put into it, so objects, root and
    // their children must not be freed on their own.
    plist_free(top);
    return result;
}

TEST(TemplateText, UnreadableTextsGiveNothingAndOnlyArchiveErrorsAreLogged)
{
    const QString selfReference = QString::fromLatin1(
        mxKelvaraDataSerialize(QVariantList{}).toLatin1()); // a valid archive to cut short below
    // The flag logged separates two stages. Absent or empty text and text that is no base64 fail
    // quietly; five characters leave a remainder of one, whose 6 bits are too few for a byte. Text
    // that decodes to bytes which are no readable archive, or which hold an unsupported class such
    // as NSURL, gives one warning.
    const struct {
        const char *name;
        std::optional<QString> text;
        bool logged;
    } cases[] = {
        {"nothing", std::nullopt, false},
        {"empty", QString(), false},
        {"a remainder of one", QStringLiteral("AAAAA"), false},
        {"outside the alphabet", QStringLiteral("AA*A"), false},
        {"no archive", QString::fromLatin1(QByteArray("not a property list").toBase64()), true},
        {"cut short", selfReference.left(selfReference.size() / 2), true},
        {"a URL object", QString::fromLatin1(archiveOfClass("NSURL").toBase64()), true},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        LogRecorder recorder;
        EXPECT_EQ(mxKelvaraDataUnserialize(c.text), std::nullopt);
        EXPECT_EQ(recorder.messages(MxLogLevel_warning).size(), c.logged ? 1 : 0);
    }
    EXPECT_EQ(mxKelvaraDataSerialize(QVariant()), QString());
}

TEST(TemplateText, SharedReferencesCannotBlowUpTheReader)
{
    // Each list holds the previous one twice: 2^40 objects when expanded.
    plist_t objects = plist_new_array();
    plist_array_append_item(objects, plist_new_string("$null"));
    plist_t classDict = plist_new_dict();
    plist_dict_set_item(classDict, "$classname", plist_new_string("NSArray"));
    plist_array_append_item(objects, classDict);
    plist_array_append_item(objects, plist_new_string("leaf"));
    // Positions 0 to 2 hold $null, the class and the leaf, so the list of a level lands at level +
    // 3 and refers twice to level + 2, the entry just before it. Level 0 thus holds the leaf
    // twice.
    for (uint64_t level = 0; level < 40; ++level) {
        plist_t list = plist_new_dict();
        plist_t items = plist_new_array();
        plist_array_append_item(items, plist_new_uid(level + 2));
        plist_array_append_item(items, plist_new_uid(level + 2));
        plist_dict_set_item(list, "NS.objects", items);
        plist_dict_set_item(list, "$class", plist_new_uid(1));
        plist_array_append_item(objects, list);
    }
    plist_t top = plist_new_dict();
    plist_dict_set_item(top, "$archiver", plist_new_string("NSKeyedArchiver"));
    plist_dict_set_item(top, "$objects", objects);
    plist_t root = plist_new_dict();
    // Position 41 is the list of level 38. Expanded, it has 2^39 leaves and 2^39 - 1 lists,
    // although the archive stores just 43 objects, so the size of the input gives no hint.
    plist_dict_set_item(root, "root", plist_new_uid(41));
    plist_dict_set_item(top, "$top", root);
    char *bytes = nullptr;
    uint32_t length = 0;
    plist_to_bin(top, &bytes, &length);
    const QByteArray archive(bytes, qsizetype(length));
    plist_to_bin_free(bytes);
    plist_free(top);

    // Calls KeyedArchive directly, because the error code is needed to tell the size limit from
    // other failures; mxKelvaraDataUnserialize would give just an empty optional.
    const Result<QVariant> read = KeyedArchive::unarchive(archive);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error().code, int(KeyedArchive::ErrorCode::tooLarge));
}

} // namespace
} // namespace kelvara
