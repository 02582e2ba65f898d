/*
 * Turns a colour name and a palette into a colour, and the whole list of names into a table of
 * colour texts. A name is looked up in a static hash whose values are functions of the palette,
 * built by small helpers such as fixed(), role() and byAppearance(); color() calls the one it
 * finds. currentColorsDict() walks systemColorNames() and calls color() for each with a single
 * palette. No palette colour is cached, so a changed palette takes effect at the next call. The
 * name list and the hash are separate and must hold the same names.
 */
#include "gui/ui/MxSystemColors.h"

#include "core/foundation/logging/MxLogger.h"
#include "gui/ui/ColorText.h"

#include <QApplication>
#include <QHash>

#include <functional>

namespace kelvara {

namespace {

using ColorSource = std::function<QColor(const QPalette &)>;

// The palette is ignored; the source carries its own copy of the colour.
ColorSource fixed(QColor color)
{
    return [color](const QPalette &) { return color; };
}

// The role is read from the palette at each call. The group defaults to Active, so an entry that
// names no group keeps its active-window colour even while the window is inactive; the
// unemphasized names ask for Inactive and disabledControlText for Disabled.
ColorSource role(QPalette::ColorRole role, QPalette::ColorGroup group = QPalette::Active)
{
    return [role, group](const QPalette &palette) { return palette.color(group, role); };
}

// A colour of ours with one value for the light and one for the dark
// appearance, for a name the palette has no role for.
ColorSource byAppearance(QColor light, QColor dark)
{
    // Both colours are set when the table is built; only the choice between them waits for the
    // palette.
    return [light, dark](const QPalette &palette) { return isDarkAppearance(palette) ? dark : light; };
}

// QColor(QRgb) ignores the alpha byte of `rgb` and starts opaque, so the opacity comes from
// `alpha` alone: 0 is clear, 1 is opaque.
QColor withAlpha(QRgb rgb, double alpha)
{
    QColor color(rgb);
    color.setAlphaF(float(alpha));
    return color;
}

// The lower label levels: the label colour (black on light, white on dark)
// fading with each level.
ColorSource labelLevel(double lightAlpha, double darkAlpha)
{
    // secondaryLabel, with 0.62 and 0.64, is black at 62 % on a light palette and white at 64 % on
    // a dark one.
    return byAppearance(withAlpha(0x000000, lightAlpha), withAlpha(0xffffff, darkAlpha));
}

// The fills behind controls: a grey veil, lighter with each level.
ColorSource fillLevel(double lightAlpha, double darkAlpha)
{
    // systemFill, with 0.22 and 0.38, covers 22 % on a light palette and 38 % on a dark one.
    return byAppearance(withAlpha(0x787880, lightAlpha), withAlpha(0x8c8c94, darkAlpha));
}

// An accent hue: deeper on the light appearance, brighter on the dark one,
// so that it reads on both.
ColorSource hue(QRgb light, QRgb dark)
{
    // The values are written without an alpha byte, as in 0x1c71d8; this QColor constructor still
    // makes them opaque.
    return byAppearance(QColor(light), QColor(dark));
}

// Every name's colour. The fixed colours are the platform's values for them
// (in sRGB); the interface colours come from the palette where it has a
// role for them, else from our own pairs of light and dark values.
const QHash<QString, ColorSource> &colorSources()
{
    // Built on the first call and never changed afterwards, so iterators into it stay valid.
    // Brown's 0.6, 0.4 and 0.2 give #996633, and darkGray's thirds give 85 of 255 in each channel.
    // A new name needs an entry here and one in systemColorNames(): without the first it is logged
    // and left out of the table, without the second color() knows it but currentColorsDict() does
    // not list it.
    static const QHash<QString, ColorSource> sources = {
        {QStringLiteral("black"), fixed(QColor(0, 0, 0))},
        {QStringLiteral("blue"), fixed(QColor(0, 0, 255))},
        {QStringLiteral("brown"), fixed(QColor::fromRgbF(0.6f, 0.4f, 0.2f))},
        {QStringLiteral("clear"), fixed(QColor(0, 0, 0, 0))},
        {QStringLiteral("controlAccent"), role(QPalette::Highlight)},
        {QStringLiteral("controlBackground"), role(QPalette::Base)},
        {QStringLiteral("control"), role(QPalette::Button)},
        {QStringLiteral("controlText"), role(QPalette::ButtonText)},
        {QStringLiteral("cyan"), fixed(QColor(0, 255, 255))},
        {QStringLiteral("darkGray"), fixed(QColor::fromRgbF(1 / 3.0f, 1 / 3.0f, 1 / 3.0f))},
        {QStringLiteral("disabledControlText"), role(QPalette::ButtonText, QPalette::Disabled)},
        {QStringLiteral("gray"), fixed(QColor::fromRgbF(0.5f, 0.5f, 0.5f))},
        {QStringLiteral("green"), fixed(QColor(0, 255, 0))},
        {QStringLiteral("grid"), role(QPalette::Mid)},
        {QStringLiteral("headerText"), role(QPalette::ButtonText)},
        {QStringLiteral("highlight"), role(QPalette::Light)},
        {QStringLiteral("keyboardFocusIndicator"), role(QPalette::Highlight)},
        {QStringLiteral("label"), role(QPalette::WindowText)},
        {QStringLiteral("lightGray"), fixed(QColor::fromRgbF(2 / 3.0f, 2 / 3.0f, 2 / 3.0f))},
        {QStringLiteral("link"), role(QPalette::Link)},
        {QStringLiteral("magenta"), fixed(QColor(255, 0, 255))},
        {QStringLiteral("orange"), fixed(QColor::fromRgbF(1.0f, 0.5f, 0.0f))},
        {QStringLiteral("placeholderText"), role(QPalette::PlaceholderText)},
        {QStringLiteral("purple"), fixed(QColor::fromRgbF(0.5f, 0.0f, 0.5f))},
        {QStringLiteral("red"), fixed(QColor(255, 0, 0))},
        {QStringLiteral("selectedContentBackground"), role(QPalette::Highlight)},
        {QStringLiteral("selectedControl"), role(QPalette::Highlight)},
        {QStringLiteral("selectedControlText"), role(QPalette::HighlightedText)},
        {QStringLiteral("selectedMenuItemText"), role(QPalette::HighlightedText)},
        {QStringLiteral("selectedTextBackground"), role(QPalette::Highlight)},
        {QStringLiteral("selectedText"), role(QPalette::HighlightedText)},
        {QStringLiteral("separator"), role(QPalette::Mid)},
        {QStringLiteral("shadow"), role(QPalette::Shadow)},
        {QStringLiteral("textBackground"), role(QPalette::Base)},
        {QStringLiteral("text"), role(QPalette::Text)},
        {QStringLiteral("textInsertionPoint"), role(QPalette::Text)},
        {QStringLiteral("underPageBackground"), role(QPalette::Dark)},
        {QStringLiteral("unemphasizedSelectedContentBackground"), role(QPalette::Highlight, QPalette::Inactive)},
        {QStringLiteral("unemphasizedSelectedTextBackground"), role(QPalette::Highlight, QPalette::Inactive)},
        {QStringLiteral("unemphasizedSelectedText"), role(QPalette::HighlightedText, QPalette::Inactive)},
        {QStringLiteral("white"), fixed(QColor(255, 255, 255))},
        {QStringLiteral("windowBackground"), role(QPalette::Window)},
        {QStringLiteral("windowFrameText"), role(QPalette::WindowText)},
        {QStringLiteral("yellow"), fixed(QColor(255, 255, 0))},

        {QStringLiteral("findHighlight"), hue(0xf8e45c, 0xe5a50a)},
        {QStringLiteral("secondaryLabel"), labelLevel(0.62, 0.64)},
        {QStringLiteral("tertiaryLabel"), labelLevel(0.40, 0.42)},
        {QStringLiteral("quaternaryLabel"), labelLevel(0.24, 0.26)},
        {QStringLiteral("quinaryLabel"), labelLevel(0.11, 0.13)},
        {QStringLiteral("systemFill"), fillLevel(0.22, 0.38)},
        {QStringLiteral("secondarySystemFill"), fillLevel(0.17, 0.32)},
        {QStringLiteral("tertiarySystemFill"), fillLevel(0.12, 0.25)},
        {QStringLiteral("quaternarySystemFill"), fillLevel(0.08, 0.19)},
        {QStringLiteral("quinarySystemFill"), fillLevel(0.05, 0.12)},
        {QStringLiteral("systemBlue"), hue(0x1c71d8, 0x62a0ea)},
        {QStringLiteral("systemBrown"), hue(0x865e3c, 0xb5835a)},
        {QStringLiteral("systemCyan"), hue(0x0f8fb8, 0x4fc3e8)},
        {QStringLiteral("systemGray"), hue(0x77767b, 0x9a9996)},
        {QStringLiteral("systemGreen"), hue(0x26a269, 0x57e389)},
        {QStringLiteral("systemIndigo"), hue(0x4f4fc4, 0x8585f0)},
        {QStringLiteral("systemMint"), hue(0x12a594, 0x5ed8c4)},
        {QStringLiteral("systemOrange"), hue(0xe66100, 0xffa348)},
        {QStringLiteral("systemPink"), hue(0xc8407c, 0xf07fb0)},
        {QStringLiteral("systemPurple"), hue(0x813d9c, 0xc061cb)},
        {QStringLiteral("systemRed"), hue(0xc01c28, 0xf66151)},
        {QStringLiteral("systemTeal"), hue(0x1a8a9e, 0x4ec2d6)},
        {QStringLiteral("systemYellow"), hue(0xc88800, 0xf6d32d)},
    };
    return sources;
}

} // namespace

// currentColorsDict() visits the names in this order, so its log lines follow it too.
const QStringList &MxSystemColors::systemColorNames()
{
    static const QStringList names = {
        QStringLiteral("black"), QStringLiteral("blue"), QStringLiteral("brown"), QStringLiteral("clear"),
        QStringLiteral("controlAccent"), QStringLiteral("controlBackground"), QStringLiteral("control"),
        QStringLiteral("controlText"), QStringLiteral("cyan"), QStringLiteral("darkGray"),
        QStringLiteral("disabledControlText"), QStringLiteral("findHighlight"), QStringLiteral("gray"),
        QStringLiteral("green"), QStringLiteral("grid"), QStringLiteral("headerText"), QStringLiteral("highlight"),
        QStringLiteral("keyboardFocusIndicator"), QStringLiteral("label"), QStringLiteral("lightGray"),
        QStringLiteral("link"), QStringLiteral("magenta"), QStringLiteral("orange"),
        QStringLiteral("placeholderText"), QStringLiteral("purple"), QStringLiteral("quaternaryLabel"),
        QStringLiteral("quaternarySystemFill"), QStringLiteral("quinaryLabel"), QStringLiteral("quinarySystemFill"),
        QStringLiteral("red"), QStringLiteral("secondaryLabel"), QStringLiteral("secondarySystemFill"),
        QStringLiteral("selectedContentBackground"), QStringLiteral("selectedControl"),
        QStringLiteral("selectedControlText"), QStringLiteral("selectedMenuItemText"),
        QStringLiteral("selectedTextBackground"), QStringLiteral("selectedText"), QStringLiteral("separator"),
        QStringLiteral("shadow"), QStringLiteral("systemBlue"), QStringLiteral("systemBrown"),
        QStringLiteral("systemCyan"), QStringLiteral("systemFill"), QStringLiteral("systemGray"),
        QStringLiteral("systemGreen"), QStringLiteral("systemIndigo"), QStringLiteral("systemMint"),
        QStringLiteral("systemOrange"), QStringLiteral("systemPink"), QStringLiteral("systemPurple"),
        QStringLiteral("systemRed"), QStringLiteral("systemTeal"), QStringLiteral("systemYellow"),
        QStringLiteral("tertiaryLabel"), QStringLiteral("tertiarySystemFill"), QStringLiteral("textBackground"),
        QStringLiteral("text"), QStringLiteral("textInsertionPoint"), QStringLiteral("underPageBackground"),
        QStringLiteral("unemphasizedSelectedContentBackground"),
        QStringLiteral("unemphasizedSelectedTextBackground"), QStringLiteral("unemphasizedSelectedText"),
        QStringLiteral("white"), QStringLiteral("windowBackground"), QStringLiteral("windowFrameText"),
        QStringLiteral("yellow"),
    };
    return names;
}

// The lookup is exact and case-sensitive: "systemBlue" is found, "systemblue" gives nothing. A
// colour the palette returns as invalid is passed on as it is, so a caller has to check isValid()
// as well, as currentColorsDict() does.
std::optional<QColor> MxSystemColors::color(const QString &name, const QPalette &appearance)
{
    const auto source = colorSources().constFind(name);
    if (source == colorSources().cend())
        return std::nullopt;
    // The iterator yields the stored function, which is then called with the palette.
    return (*source)(appearance);
}

QMap<QString, QString> MxSystemColors::currentColorsDict(const std::optional<QPalette> &appearance)
{
    // One palette serves the whole table, so its colours belong to the same appearance. The
    // argument of value_or() is evaluated first, so the application palette is read even when an
    // appearance is given.
    const QPalette palette = appearance.value_or(QApplication::palette());
    QMap<QString, QString> table;
    for (const QString &name : systemColorNames()) {
        const std::optional<QColor> found = color(name, palette);
        // A name missing from the hash and a name with an invalid colour are treated alike:
        // logged, left out, and the loop goes on.
        if (!found || !found->isValid()) {
            log.info(QStringLiteral("MxSystemColors: Could not get color for name '") + name + QLatin1Char('\''));
            continue;
        }
        // systemRed on a light palette goes in as "#c01c28". QMap keeps its keys sorted, so
        // "control" comes before "controlAccent" although the name list has them the other way
        // round.
        table.insert(name, webColorText(*found));
    }
    return table;
}

bool isDarkAppearance(const QPalette &appearance)
{
    // lightness() is the HSL value from 0 to 255. A window of #2d2d2d (45) with text of #ffffff
    // (255) is dark; #ffffff with #000000 is light, and equal values count as light.
    return appearance.color(QPalette::Window).lightness() < appearance.color(QPalette::WindowText).lightness();
}

bool isDarkAppearance()
{
    // The application palette is read at each call, so the answer follows a change of theme.
    return isDarkAppearance(QApplication::palette());
}

QString appearanceName()
{
    return isDarkAppearance() ? QStringLiteral("dark") : QStringLiteral("light");
}

} // namespace kelvara
