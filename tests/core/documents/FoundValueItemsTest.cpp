/*
 * Checks how the values found in a document's scan become items to draw over the page. The helpers
 * build an answer of the expected shape, a list under info and found whose entries carry a type, a
 * value and a box. foundValueItems then turns each usable entry into a typed element with a
 * colour, and highlights it when it matches a value that the document or its contact already
 * holds. Entries that don't fit are dropped without affecting the rest.
 */
#include "core/documents/FoundValueItems.h"

#include "support/Decimals.h"

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using test::dec;

QVariantMap box(double x, double y, double w, double h)
{
    return {{QStringLiteral("x"), x}, {QStringLiteral("y"), y}, {QStringLiteral("w"), w}, {QStringLiteral("h"), h}};
}

// The box is taken as a QVariant so that a test can hand in a malformed one. The default is a
// valid box, and the amounts test expects it back unchanged as the page rectangle.
QVariantMap item(const char *type, const QVariant &value, const QVariant &itemBox = box(10, 20, 100, 12))
{
    return {{QStringLiteral("type"), QString::fromLatin1(type)}, {QStringLiteral("value"), value},
            {QStringLiteral("box"), itemBox}};
}

QVariantMap answer(const QVariantList &found)
{
    return {{QStringLiteral("info"), QVariantMap{{QStringLiteral("found"), found}}}};
}

TEST(FoundValueItems, AmountsAreRoundedHalfEvenAndFramedWhenTheyAreTheGrossOrATax)
{
    FoundValueDocumentValues values;
    values.gross = dec("119.00");
    // The second tax has a third decimal on purpose: it must still match a found 19.00, so the
    // comparison works on cents.
    values.taxAmounts = {dec("0"), dec("19.004")};
    // 0.125 and 0.375 have exact binary forms and are therefore true ties: the first goes down to
    // 0.12, the second up to 0.38. A match decides the colour before the Option key does, which is
    // why the gross keeps the amount colour with Option held. The key counts only when nothing
    // matches, and then it changes the colour but adds no frame.
    const struct {
        const char *name;
        double found;
        bool option;
        Decimal amount;
        FoundValueColor color;
        bool framed;
    } cases[] = {
        {"half to even, down", 0.125, false, dec("0.12"), FoundValueColor::amount, false},
        {"half to even, up", 0.375, false, dec("0.38"), FoundValueColor::amount, false},
        {"the gross", 119.0, true, dec("119.00"), FoundValueColor::amount, true},
        {"a tax line to the cent", 19.0, false, dec("19.00"), FoundValueColor::tax, true},
        {"zero is a tax, not the gross", 0.0, false, dec("0"), FoundValueColor::tax, true},
        {"nothing matches, Option held", 7.0, true, dec("7.00"), FoundValueColor::tax, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QList<FoundValueItem> items = foundValueItems(answer({item("amount", c.found)}), values, c.option);
        ASSERT_EQ(items.size(), 1);
        const auto *number = foundElementCast<MVFoundNumber>(items[0].element);
        ASSERT_TRUE(number);
        EXPECT_EQ(number->decimalNumber(), c.amount);
        EXPECT_EQ(items[0].color, c.color);
        EXPECT_EQ(items[0].highlighted, c.framed);
        EXPECT_EQ(items[0].pageBox, QRectF(10, 20, 100, 12));
    }
}

TEST(FoundValueItems, ItemsThatDoNotFitAreSkippedOneByOne)
{
    QVariantMap noHeight = box(1, 2, 3, 4);
    noHeight.remove(QStringLiteral("h"));
    QVariantMap textBox = box(1, 2, 3, 4);
    textBox.insert(QStringLiteral("x"), QStringLiteral("1"));
    // Ten of the twelve entries must go: an unknown type, a box without a height, a box with text
    // for x, an amount given as text, the days 0 and 30 February, a number far beyond integer
    // range, a day with a fraction, a numeric IBAN, and a type with a capital letter. The good
    // ones stand last, so a bad entry must not end the loop.
    const QList<FoundValueItem> items = foundValueItems(
        answer({item("email", QStringLiteral("a@b.c")), item("amount", 1.5, noHeight), item("amount", 1.5, textBox),
                item("amount", QStringLiteral("1.50")), item("day", 0), item("day", 20240230), item("day", 1e308),
                item("day", 20240315.5), item("iban", 12),
                item("Amount", 1.0), item("day", 20240315), item("identifier", QStringLiteral("R-1"))}),
        {}, false);
    ASSERT_EQ(items.size(), 2);
    EXPECT_TRUE(foundElementCast<MVFoundDate>(items[0].element));
    EXPECT_EQ(foundElementCast<MVFoundIdentifier>(items[1].element)->string(), QStringLiteral("R-1"));
    // Here info itself is text instead of a map, which has to give an empty list.
    EXPECT_TRUE(foundValueItems({{QStringLiteral("info"), QStringLiteral("x")}}, {}, false).isEmpty());
}

TEST(FoundValueItems, TextsAreFramedWhenTheDocumentOrItsContactHoldsThem)
{
    // The IBAN and VAT id are set on the contact only, and the found identifier has just the title
    // to match, so each frame below shows that this particular field is consulted.
    FoundValueDocumentValues values;
    values.contactIban = QStringLiteral("DE02");
    values.contactVatId = QStringLiteral("DE1");
    values.title = QStringLiteral("R-1");
    values.date = 20240315;
    const QList<FoundValueItem> items =
        foundValueItems(answer({item("iban", QStringLiteral("DE02")), item("iban", QStringLiteral("DE03")),
                                item("vatid", QStringLiteral("DE1")), item("identifier", QStringLiteral("R-1")),
                                item("day", 20240315), item("day", 20240316)}),
                        values, false);
    // Collected into lists so that one comparison covers both the number of items and their order.
    // The colour depends on the type alone here: the second IBAN and the second day match nothing,
    // yet keep their colours and only lose the frame.
    QList<bool> framed;
    QList<FoundValueColor> colors;
    for (const FoundValueItem &found : items) {
        framed.append(found.highlighted);
        colors.append(found.color);
    }
    EXPECT_EQ(framed, (QList<bool>{true, false, true, true, true, false}));
    EXPECT_EQ(colors, (QList<FoundValueColor>{FoundValueColor::iban, FoundValueColor::iban, FoundValueColor::vatId,
                                              FoundValueColor::ident, FoundValueColor::date, FoundValueColor::date}));
    EXPECT_EQ(items[0].toolTip, QStringLiteral("Click to set IBAN 'DE02'"));
}

} // namespace
} // namespace kelvara
