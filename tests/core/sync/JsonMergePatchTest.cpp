/*
 * Runs the merge patch helpers over tables of small JSON texts: value equality, the diff between
 * two objects, applying a patch, the diff between two texts, and reading an object out of an
 * attribute value. Literals are parsed into Qt values, handed to the helper, and the result is
 * encoded back to compact text for comparison. A result without a value is shown as "-", which
 * keeps "no patch" apart from the empty patch "{}". Applying and diffing are also tested against
 * each other, so that a diff applied to its old object gives the new one.
 */
#include "core/sync/JsonMergePatch.h"

#include "core/foundation/decimal/Decimal.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/MxJSONEncoder.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// A parse failure is recorded as a test failure together with the text, and an invalid QVariant is
// returned so that the caller can go on.
QVariant json(const char *text)
{
    Result<QVariant> parsed = JsonReader().read(QByteArray(text));
    EXPECT_TRUE(parsed) << text;
    return parsed.valueOr(QVariant());
}

// A null pointer gives no object at all, while "{}" gives an object without members. The diff and
// apply tables need that difference.
std::optional<QVariantMap> object(const char *text)
{
    if (!text)
        return std::nullopt;
    return json(text).toMap();
}

// The patch as compact JSON, "-" for none.
QString patchText(const std::optional<QVariantMap> &patch)
{
    // QVariantMap keeps its keys sorted, so comparing the encoded texts does not depend on the
    // order in which members were inserted.
    return patch ? MxJSONEncoder{}.encodeToString(*patch) : QStringLiteral("-");
}

TEST(JsonMergePatchTest, ValuesCompareByKindAndValue)
{
    // This QVariant is valid and holds a JSON null. A default QVariant is invalid and stands for
    // an absent value, so the two must compare as different.
    const QVariant null = QVariant::fromValue(nullptr);
    const struct {
        const char *name;
        QVariant a, b;
        bool equal;
    } rows[] = {
        {"both absent", QVariant(), QVariant(), true},
        {"absent and null", QVariant(), null, false},
        {"both null", null, null, true},
        {"null and number", null, 0, false},
        {"integer and double of one value", qint64(1), 1.0, true},
        {"decimal and double of one value", QVariant::fromValue(Decimal::fromString(u"1.50").value()), 1.5, true},
        {"different numbers", 1, 2, false},
        {"number and its digits as text", 5, QStringLiteral("5"), false},
        {"number and truth value", 1, true, false},
        {"equal texts", QStringLiteral("a"), QStringLiteral("a"), true},
        {"equal objects in other member order", json("{\"a\":1,\"b\":[1,{\"c\":null}]}"),
         json("{\"b\":[1,{\"c\":null}],\"a\":1.0}"), true},
        {"object with a member more", json("{\"a\":1}"), json("{\"a\":1,\"b\":2}"), false},
        {"lists in another order", json("[1,2]"), json("[2,1]"), false},
        {"object and list", json("{}"), json("[]"), false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(jsonValuesEqual(row.a, row.b), row.equal);
        // The swapped call checks that the answer does not depend on which side a value stands on,
        // for instance with the decimal left and the double right.
        EXPECT_EQ(jsonValuesEqual(row.b, row.a), row.equal);
    }
}

TEST(JsonMergePatchTest, MergeDiffGivesThePatchFromOldToNew)
{
    // In the first row "a" is equal and left out, "b" is gone and becomes null, and "c" is new and
    // copied, which gives {"b":null,"c":3}. A new null member gives the same text as a removal,
    // and a new empty object without counterpart gives no patch.
    const struct {
        const char *name;
        const char *old;
        const char *now;
        const char *patch; // compact JSON, "-" for none
    } rows[] = {
        {"removed and added members", "{\"a\":1,\"b\":2}", "{\"a\":1,\"c\":3}", "{\"b\":null,\"c\":3}"},
        {"nested change only", "{\"n\":{\"x\":1,\"y\":2}}", "{\"n\":{\"x\":1,\"y\":3}}", "{\"n\":{\"y\":3}}"},
        {"equal objects", "{\"a\":1,\"n\":{\"x\":[1]}}", "{\"a\":1,\"n\":{\"x\":[1]}}", "-"},
        {"nested object emptied", "{\"n\":{\"x\":1,\"y\":2}}", "{\"n\":{}}", "{\"n\":{\"x\":null,\"y\":null}}"},
        {"new empty object without counterpart", "{}", "{\"n\":{}}", "-"},
        {"new object replaces a scalar", "{\"n\":5}", "{\"n\":{\"x\":1}}", "{\"n\":{\"x\":1}}"},
        {"number becomes the same digits as text", "{\"a\":5}", "{\"a\":\"5\"}", "{\"a\":\"5\"}"},
        {"null stays null", "{\"a\":null}", "{\"a\":null}", "-"},
        {"new null member", "{}", "{\"a\":null}", "{\"a\":null}"},
        {"value becomes null", "{\"a\":1}", "{\"a\":null}", "{\"a\":null}"},
        {"tag added and removed", "{\"t1\":true,\"t2\":true}", "{\"t2\":true,\"t3\":true}",
         "{\"t1\":null,\"t3\":true}"},
        {"no old object", nullptr, "{\"a\":1}", "{\"a\":1}"},
        {"no old object, new one empty", nullptr, "{}", "{}"},
        {"no new object", "{\"a\":1}", nullptr, "-"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(patchText(jsonMergeDiff(object(row.old), object(row.now))), QString::fromLatin1(row.patch));
    }
}

TEST(JsonMergePatchTest, MergeApplyTurnsTheHeldObjectIntoTheNewOne)
{
    // A null in the patch removes a member where the held value is an object. Where the held value
    // is a scalar, as in {"n":5}, the patch object is taken whole and its nulls stay as data.
    const struct {
        const char *name;
        const char *held; // nullptr: none
        const char *patch;
        const char *merged;
    } rows[] = {
        {"changed member, the others kept", "{\"a\":1,\"b\":2}", "{\"a\":3}", "{\"a\":3,\"b\":2}"},
        {"null removes", "{\"a\":1,\"b\":2}", "{\"b\":null,\"c\":null}", "{\"a\":1}"},
        {"nested objects merge", "{\"n\":{\"x\":1,\"y\":2}}", "{\"n\":{\"y\":null,\"z\":3}}",
         "{\"n\":{\"x\":1,\"z\":3}}"},
        {"object replaces a scalar whole", "{\"n\":5}", "{\"n\":{\"x\":1,\"y\":null}}",
         "{\"n\":{\"x\":1,\"y\":null}}"},
        {"scalar replaces an object", "{\"n\":{\"x\":1}}", "{\"n\":[1]}", "{\"n\":[1]}"},
        {"nothing held: the whole object as sent", nullptr, "{\"a\":1,\"b\":null}", "{\"a\":1,\"b\":null}"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        // The patch is dereferenced without a check, so rows may leave out the held object but not
        // the patch.
        EXPECT_EQ(patchText(jsonMergeApply(object(row.held), *object(row.patch))), QString::fromLatin1(row.merged));
    }

    // Applied to the old object, the diff gives the new one.
    const std::pair<const char *, const char *> pairs[] = {
        {"{\"a\":1,\"b\":2}", "{\"a\":1,\"c\":3}"},
        {"{\"n\":{\"x\":1,\"y\":{\"z\":2}}}", "{\"n\":{\"y\":{\"z\":3,\"w\":[]}}}"},
        {"{\"n\":5,\"m\":{\"x\":1}}", "{\"n\":{\"x\":null},\"m\":\"x\"}"},
    };
    for (const auto &[old, now] : pairs) {
        SCOPED_TRACE(now);
        // The diff is dereferenced too, so the two objects of a pair must differ. For the second
        // pair the patch is {"n":{"x":null,"y":{"w":[],"z":3}}}: "x" is removed and "y" is merged
        // one level deeper.
        EXPECT_EQ(patchText(jsonMergeApply(object(old), *jsonMergeDiff(object(old), object(now)))),
                  patchText(object(now)));
    }
}

TEST(JsonMergePatchTest, TextDiffReadsBothTextsLeniently)
{
    // The two sides fail differently. A missing, unreadable or non-object old text counts as no
    // old object, so the whole new object is the patch. The same trouble in the new text gives no
    // patch, so it is not taken for the removal of all members.
    const struct {
        const char *name;
        std::optional<QString> old, now;
        const char *patch;
    } rows[] = {
        {"both objects", QStringLiteral("{\"19\":1.9}"), QStringLiteral("{\"19\":2.10,\"7\":0.7}"),
         "{\"19\":2.1,\"7\":0.7}"},
        {"JSON5 is read", QStringLiteral("{a:1, /* c */ b:2,}"), QStringLiteral("{'a':1}"), "{\"b\":null}"},
        {"equal after reading", QStringLiteral("{\"x\":true}"), QStringLiteral("{ \"x\" : true }"), "-"},
        {"no new text", QStringLiteral("{\"a\":1}"), std::nullopt, "-"},
        {"no old text", std::nullopt, QStringLiteral("{\"a\":1}"), "{\"a\":1}"},
        {"no old text, new one no object", std::nullopt, QStringLiteral("[1]"), "-"},
        {"unreadable new text", QStringLiteral("{\"a\":1}"), QStringLiteral("{oops"), "-"},
        {"unreadable old text gives the whole new object", QStringLiteral("{oops"), QStringLiteral("{\"a\":1}"),
         "{\"a\":1}"},
        {"old text no object", QStringLiteral("\"text\""), QStringLiteral("{\"a\":1}"), "{\"a\":1}"},
        {"amounts keep every digit", QStringLiteral("{\"19\":0}"),
         QStringLiteral("{\"19\":12345678901234567.891}"), "{\"19\":12345678901234567.891}"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(patchText(jsonTextDiff(row.old, row.now)), QString::fromLatin1(row.patch));
    }
}

TEST(JsonMergePatchTest, AttributeObjectsComeFromTextOrBytes)
{
    EXPECT_EQ(patchText(jsonAttributeObject(QStringLiteral("{a:1.10}"))), QStringLiteral("{\"a\":1.1}"));
    // The number has 22 digits, more than a double can hold, so the text matches only if the value
    // is kept as a decimal.
    EXPECT_EQ(patchText(jsonAttributeObject(QByteArray("{\"a\":12345678901234567890.12}"))),
              QStringLiteral("{\"a\":12345678901234567890.12}"));
    EXPECT_EQ(patchText(jsonAttributeObject(QByteArray("[1]"))), QStringLiteral("-"));
    EXPECT_EQ(patchText(jsonAttributeObject(QVariant())), QStringLiteral("-"));
    EXPECT_EQ(patchText(jsonAttributeObject(QVariant(5))), QStringLiteral("-"));
}

} // namespace
} // namespace kelvara
