/*
 * Checks the squeeze presets: their strict JSON form, the built-in list, equality by id, the
 * images-only variants and the replacement of the current list by stored definitions. The current
 * list is shared state that presets() and preset() read, so the test that replaces it ends by
 * putting the built-in presets back. Other tests here look up "medium" and "blackandwhite" in that
 * list and rely on it.
 */
#include "core/pdf/SmartPDFSqueezeMode.h"

#include "support/LogRecorder.h"

#include <QRegularExpression>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

// Each refused object differs from a valid one in a single field: a missing value, a wrong type, a
// fraction or an unknown method name. Only sizeGuard may be left out, and it then reads as true.
TEST(SmartPDFSqueezeMode, DecodingTakesTheStoredFormStrictly)
{
    const struct
    {
        const char *name;
        const char *json;
        bool ok;
    } cases[] = {
        {"sizeGuard missing", R"({"id": "x", "title": "T", "dpi": 150, "quality": 70, "method": "bitmap"})", true},
        {"misspelt method", R"({"id": "x", "title": "T", "dpi": 150, "quality": 70, "method": "bitmapGray"})", false},
        {"method in the wrong case", R"({"id": "x", "title": "T", "dpi": 150, "quality": 70, "method": "Bitmap"})", false},
        {"dpi missing", R"({"id": "x", "title": "T", "quality": 70, "method": "bitmap"})", false},
        {"dpi as text", R"({"id": "x", "title": "T", "dpi": "150", "quality": 70, "method": "bitmap"})", false},
        {"dpi with a fraction", R"({"id": "x", "title": "T", "dpi": 150.5, "quality": 70, "method": "bitmap"})", false},
        {"sizeGuard as a number", R"({"id": "x", "title": "T", "dpi": 1, "quality": 1, "method": "bitmap", "sizeGuard": 1})", false},
        {"not an object", R"([1])", false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const auto decoded = SmartPDFSqueezeMode::decode(QByteArray(c.json));
        // Stops the test on a mismatch, so value() is not used on a failed result below.
        ASSERT_EQ(decoded.ok(), c.ok);
        if (!c.ok)
            continue;
        EXPECT_TRUE(decoded.value()->sizeGuard);
        EXPECT_EQ(decoded.value()->colors(), SmartPDFSqueezeColors::colors);
        EXPECT_EQ(decoded.value()->dpi, 150);
    }
}

TEST(SmartPDFSqueezeMode, BuiltInPresetsAndTheirStoredForm)
{
    const SmartPDFSqueezeModes builtIn = builtInPresets();
    QStringList ids;
    for (const auto &preset : builtIn)
        ids.append(preset->id());
    // The order is part of the check; the grayscale preset is taken by its index below.
    EXPECT_EQ(ids, (QStringList{QStringLiteral("strong"), QStringLiteral("medium"), QStringLiteral("low"),
                                QStringLiteral("grayscale"), QStringLiteral("blackandwhite")}));

    const auto grayscale = builtIn.at(3);
    // The stored form is compact with its keys in alphabetical order, and sizeGuard is written out
    // although decoding could do without it.
    EXPECT_EQ(grayscale->encode(), QByteArray(R"({"dpi":200,"id":"grayscale","method":"bitmapGrayscale","quality":60,"sizeGuard":true,"title":"Grayscale"})"));
    EXPECT_EQ(grayscale->colors(), SmartPDFSqueezeColors::graytones);

    const auto decodedList = SmartPDFSqueezeMode::decodeList(SmartPDFSqueezeMode::encodeList(builtIn));
    ASSERT_TRUE(decodedList.ok());
    ASSERT_EQ(decodedList.value().size(), builtIn.size());
    for (qsizetype i = 0; i < builtIn.size(); ++i) {
        // Compared by their encoded form because equality looks at the id alone and would miss a
        // changed dpi, quality or title.
        EXPECT_EQ(decodedList.value()[i]->encode(), builtIn[i]->encode());
    }
}

TEST(SmartPDFSqueezeMode, EqualityIsByIdAndVariantsAreImagesOnly)
{
    const SmartPDFSqueezeMode strong(QStringLiteral("strong"), QStringLiteral("A"), 110, 40,
                                     SmartPDFSqueezeMethod::imagesOnly, true);
    // Everything but the id differs from the mode above, and the two still count as equal.
    const SmartPDFSqueezeMode other(QStringLiteral("strong"), QStringLiteral("B"), 300, 90,
                                    SmartPDFSqueezeMethod::bitmap, false);
    EXPECT_EQ(strong, other);

    const auto blackAndWhite = preset(QStringLiteral("blackandwhite"));
    ASSERT_TRUE(blackAndWhite);
    // The variant gets a fresh id, an uppercase UUID without braces, and is therefore not equal to
    // the preset it came from.
    const auto variant = imagesOnlyVariant(blackAndWhite);
    EXPECT_NE(variant, blackAndWhite);
    EXPECT_EQ(variant->title, QStringLiteral("Unnamed"));
    EXPECT_EQ(variant->dpi, 300);
    EXPECT_EQ(variant->quality, 80);
    EXPECT_EQ(variant->method, SmartPDFSqueezeMethod::imagesOnly);
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^[0-9A-F]{8}(-[0-9A-F]{4}){3}-[0-9A-F]{12}$")).match(variant->id()).hasMatch());

    const auto medium = preset(QStringLiteral("medium"));
    // Here the preset itself comes back, without a new id.
    EXPECT_EQ(imagesOnlyVariant(medium), medium);
    // A null preset is accepted and gives a variant with fallback values instead of null.
    const auto none = imagesOnlyVariant(nullptr);
    EXPECT_EQ(none->dpi, 1200);
    EXPECT_EQ(none->quality, 95);
    // Ids are matched with their case, so "Strong" does not find "strong".
    EXPECT_FALSE(preset(QStringLiteral("Strong")));
}

TEST(SmartPDFSqueezeMode, StoredDefinitionsReplaceTheListOrAreRefused)
{
    test::LogRecorder recorder;
    applySqueezeModeDefinitions(QByteArray(R"([{"id": "mine", "title": "Mine", "dpi": 90, "quality": 30, "method": "bitmap"}])"));
    // The stored list takes the place of the old one and is not merged into it: "strong" is gone.
    ASSERT_EQ(presets().size(), 1);
    EXPECT_EQ(presets().at(0)->id(), QStringLiteral("mine"));
    EXPECT_FALSE(preset(QStringLiteral("strong")));

    // One unreadable entry refuses the whole definition: the earlier list stays in use and a
    // single warning is logged.
    applySqueezeModeDefinitions(QByteArray(R"([{"id": "broken"}])"));
    EXPECT_EQ(presets().at(0)->id(), QStringLiteral("mine"));
    ASSERT_EQ(recorder.warnings().size(), 1);
    EXPECT_TRUE(recorder.warnings().at(0).startsWith(QStringLiteral("Squeeze mode read error: ")));

    // A shared object: editing it in place changes it for every holder.
    preset(QStringLiteral("mine"))->dpi = 45;
    EXPECT_EQ(presets().at(0)->dpi, 45);
    // Undoes the replacement, and with it the edited "mine", for the tests that run after this
    // one.
    setPresets(builtInPresets());
}

} // namespace
} // namespace kelvara
