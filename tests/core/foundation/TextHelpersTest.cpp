/*
 * Checks small helpers for text, names and values: white-space handling, shortening, a two-way
 * name mapper, equality of untyped values and the sandbox check. Most cases are tables of input
 * and expected result. The mapper test also changes the mapper midway, so its later checks depend
 * on the earlier steps. The sandbox test changes the environment of the whole process and puts it
 * back at its end.
 */
#include "core/foundation/text/MXStringMapper.h"
#include "core/foundation/environment/Sandbox.h"
#include "core/foundation/text/TextHelpers.h"
#include "core/foundation/types/ValueEquality.h"
#include "support/Printers.h"

#include <QMetaType>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

TEST(TextHelpers, WordsSplitAtEveryKindOfWhiteSpace)
{
    // The texts are zero-terminated UTF-16 literals, as fromUtf16 without a length needs them, so
    // a row cannot hold U+0000.
    const struct {
        const char16_t *text;
        const char16_t *collapsed;
    } rows[] = {
        {u"   ", u""},
        {u"", u""},
        {u"a\t\nb", u"a b"},
        {u"  lead and   trail \r\n\v\f", u"lead and trail"},
        {u"Acme\u00A0GmbH", u"Acme GmbH"},                 // no-break space
        {u"a\u2028b\u2029c\u0085d\u3000e\u202Ff", u"a b c d e f"},
        {u"zero\u200Bwidth", u"zero\u200Bwidth"},           // not white space
        {u"\U0001F600 \U0001F600", u"\U0001F600 \U0001F600"},
    };
    for (const auto &row : rows) {
        const QString text = QString::fromUtf16(row.text);
        const QString collapsed = QString::fromUtf16(row.collapsed);
        SCOPED_TRACE(text.toStdString());
        EXPECT_EQ(mxCollapsingWhitespace(text), collapsed);
        // Splitting into words and joining them with one blank must give the same text as
        // collapsing.
        EXPECT_EQ(mxWords(text, QStringLiteral(" ")), collapsed);
        // The expected result of removal is derived from the collapsed text: plain blanks are the
        // only white space left there, so dropping them is enough. For example, "a\t\nb" collapses
        // to "a b" and then becomes "ab".
        QString removed = collapsed;
        removed.remove(u' ');
        EXPECT_EQ(mxRemovingWhitespace(text), removed);
    }
    // White space at either end makes no empty words, so three words give exactly two separators.
    EXPECT_EQ(mxWords(QStringLiteral("  a \t b\nc  "), QStringLiteral(", ")), QStringLiteral("a, b, c"));
}

TEST(TextHelpers, ShortDescriptionCutsAfterEightyCharacters)
{
    const QString eighty(80, u'x');
    EXPECT_EQ(mxShortDescription(eighty), eighty);

    const QString long81 = eighty + u'y';
    EXPECT_EQ(mxShortDescription(long81), eighty + QLatin1String("..."));
    // The limit applies to the kept text and not to the result: 80 characters and three dots make
    // 83.
    EXPECT_EQ(mxShortDescription(long81).size(), 83);

    // Characters, not UTF-16 units: a letter with a combining accent and an
    // emoji (two units) each count once and are never split.
    QString accented;
    for (int i = 0; i < 81; ++i)
        accented += QStringLiteral("e\u0301");
    // Each accented letter takes two units, so 81 of them are 162 units and the cut after 80
    // letters falls at unit 160.
    EXPECT_EQ(mxShortDescription(accented), accented.left(160) + QLatin1String("..."));
    QString faces;
    for (int i = 0; i < 80; ++i)
        faces += QStringLiteral("\U0001F600");
    // These 80 emoji take 160 units and still fit; a limit counted in units would cut them in
    // half.
    EXPECT_EQ(mxShortDescription(faces), faces);
    EXPECT_EQ(mxShortDescription(QString(faces + u'!')), faces + QLatin1String("..."));

}

TEST(MXStringMapper, MapsBothWaysAndPassesUnknownNamesThrough)
{
    // Each pair gives the internal name first and the external one second. Both directions are
    // filled from it, and a later pair overwrites an earlier one separately in each direction.
    MXStringMapper mapper{{QStringLiteral("DocumentSchema"), QStringLiteral("doc")},
                          {QStringLiteral("TagSchema"), QStringLiteral("tag")},
                          {QStringLiteral("TagSchemaV2"), QStringLiteral("tag")},
                          {QStringLiteral("DocumentSchema"), QStringLiteral("document")}};

    EXPECT_EQ(mapper.extToInt(QStringLiteral("tag")), QStringLiteral("TagSchemaV2")); // the later pair wins
    // Mapping there and back need not return the same name: "TagSchema" gives "tag", but "tag"
    // gives "TagSchemaV2".
    EXPECT_EQ(mapper.intToExt(QStringLiteral("TagSchema")), QStringLiteral("tag"));
    EXPECT_EQ(mapper.intToExt(QStringLiteral("DocumentSchema")), QStringLiteral("document"));
    EXPECT_EQ(mapper.extToInt(QStringLiteral("doc")), QStringLiteral("DocumentSchema")); // still known externally
    EXPECT_EQ(mapper.extToInt(QStringLiteral("unknown")), QStringLiteral("unknown"));
    EXPECT_EQ(mapper.intToExt(QStringLiteral("Unknown")), QStringLiteral("Unknown"));

    // The two directions are separate tables. An entry added to this one alone is unknown the
    // other way round, where the name passes through unchanged.
    mapper.extToIntDict.insert(QStringLiteral("cat"), QStringLiteral("CategorySchema"));
    EXPECT_EQ(mapper.extToInt(QStringLiteral("cat")), QStringLiteral("CategorySchema"));
    EXPECT_EQ(mapper.intToExt(QStringLiteral("CategorySchema")), QStringLiteral("CategorySchema"));
}

// Stands for a record handle: two handles of one record are equal.
struct RecordHandle
{
    int objectId = 0;
    // Left out of the comparison, so handles 7/1 and 7/2 are different objects that count as
    // equal.
    int instance = 0;
    // Qt's meta-type system picks this operator up, which lets two handles be compared while they
    // are held in a QVariant.
    friend bool operator==(const RecordHandle &a, const RecordHandle &b) { return a.objectId == b.objectId; }
};

TEST(ValueEquality, ComparesUntypedValues)
{
    const QVariant text = QStringLiteral("Acme");
    // An absent value is an invalid QVariant, while JSON null is a valid one that holds nullptr,
    // so the two must differ. Numbers and Booleans are compared by value across their types, but
    // the text "1" is not the number 1.
    const struct {
        const char *name;
        QVariant a;
        QVariant b;
        bool equal;
    } rows[] = {
        {"both absent", QVariant(), QVariant(), true},
        {"one absent", QVariant(), 1, false},
        {"absent and JSON null", QVariant(), QVariant::fromValue(nullptr), false},
        {"JSON null twice", QVariant::fromValue(nullptr), QVariant::fromValue(nullptr), true},
        {"equal texts from different sources", text, QString::fromUtf8(QByteArray("Acme")), true},
        {"different texts", text, QStringLiteral("acme"), false},
        {"text and number", QStringLiteral("1"), 1, false},
        {"integer and double", 1, 1.0, true},
        {"Boolean and integer", true, 1, true},
        {"different numbers", 1, 2, false},
        {"two handles of one record", QVariant::fromValue(RecordHandle{7, 1}), QVariant::fromValue(RecordHandle{7, 2}), true},
        {"handles of two records", QVariant::fromValue(RecordHandle{7, 1}), QVariant::fromValue(RecordHandle{8, 1}), false},
        {"handle and number", QVariant::fromValue(RecordHandle{7, 1}), 7, false},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.name);
        EXPECT_EQ(mxIsEqualAny(row.a, row.b), row.equal);
        // The swapped call checks that the result does not depend on which side holds which type.
        EXPECT_EQ(mxIsEqualAny(row.b, row.a), row.equal);
    }
}

TEST(Sandbox, FollowsTheEnvironmentVariable)
{
    // The rest assumes that the variable is absent. Stopping here also keeps the test from
    // removing a value that the process was started with.
    ASSERT_FALSE(qEnvironmentVariableIsSet("APP_SANDBOX_CONTAINER_ID"));
    EXPECT_FALSE(isSandboxed());
    // An empty value still counts as set on Unix: presence decides, not content.
    qputenv("APP_SANDBOX_CONTAINER_ID", QByteArray());
    EXPECT_TRUE(isSandboxed());
    // Restores the environment for later tests. The check after it also shows that the answer is
    // not cached from the call before.
    qunsetenv("APP_SANDBOX_CONTAINER_ID");
    EXPECT_FALSE(isSandboxed());
}

} // namespace
} // namespace kelvara
