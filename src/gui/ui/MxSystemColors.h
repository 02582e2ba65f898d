#pragma once

#include <QMap>
#include <QPalette>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// The colours of the native interface as the web views' style sheets take
// them, and whether the interface shows its light or its dark appearance.
//
// An appearance is a palette: the application's palette (QApplication::
// palette()) unless one is given. It is dark when its window colour is
// darker than its window-text colour.
//
// The colour table maps each of the 67 colour names of the platform's
// named colours (systemColorNames(), in their order) to its colour text
// (webColorText(): "#rrggbb", or "rgba(r, g, b, a.aaa)" when translucent).
// The fixed colours (black, white, red, clear, ...) have their fixed
// values; the interface colours come from the palette's roles
// (windowBackground: Window, label: WindowText, selectedContentBackground:
// Highlight, ...); the names the palette has no role for (the system
// fills, the lower label levels, the system accent hues, findHighlight)
// have fixed values of ours, one for the light and one for the dark
// appearance. A name whose colour is invalid (a palette without the role)
// is left out, and the information "MxSystemColors: Could not get color
// for name '<name>'" is logged.
//
// Main thread only (the application palette).
class MxSystemColors
{
public:
    MxSystemColors() = delete;

    static const QStringList &systemColorNames();

    // The colour of `name` in the appearance; nothing for a name that is not
    // one of systemColorNames().
    static std::optional<QColor> color(const QString &name, const QPalette &appearance);

    static QMap<QString, QString> currentColorsDict(const std::optional<QPalette> &appearance = std::nullopt);
};

bool isDarkAppearance();
bool isDarkAppearance(const QPalette &appearance);
// "dark" or "light".
QString appearanceName();

} // namespace kelvara
