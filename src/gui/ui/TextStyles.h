#pragma once

#include <QColor>
#include <QFont>

class QLabel;
class QPalette;
class QString;
class QWidget;

namespace kelvara {

// The text styles of the application's own screens, sized against the
// application font as the body size.
enum class TextStyle {
    title,       // a screen's main title: 22/13 of the body, regular
    title3,      // a secondary title: 15/13 of the body
    headline,    // the body size, bold
    body,
    subheadline, // 11/13 of the body
    caption,     // 10/13 of the body
};

// The font of `style` for the application font. Main thread only.
QFont textStyleFont(TextStyle style);

// The colour of secondary text (explanations, details): 55 % of the
// palette's text colour on its window colour.
QColor secondaryTextColor(const QPalette &palette);

// A label in `style`, on one line; in the secondary colour when asked; in
// `color` when one is given.
QLabel *makeLabel(const QString &text, TextStyle style, bool secondary = false, QWidget *parent = nullptr);
QLabel *makeLabel(const QString &text, TextStyle style, const QColor &color, QWidget *parent = nullptr);

// Wraps the label's text into lines at most `maxWidth` pixels wide; the
// label takes the width and height of its text up to that. Call it once
// the label has its text and font.
void wrapLabel(QLabel *label, int maxWidth);

// A label showing the application's image `name` (applicationImage()) as a
// silhouette in `color`, `points` pixels square.
QLabel *makeSymbolLabel(const QString &name, int points, const QColor &color, QWidget *parent = nullptr);

} // namespace kelvara
