/*
 * Derives label fonts and colours from the application's font and palette at the moment of the
 * call, so labels already made keep their values when those change later. The label makers build
 * on the font and colour functions; wrapLabel() then sizes a finished label.
 */
#include "gui/ui/TextStyles.h"

#include "gui/ui/ApplicationImages.h"
#include "gui/ui/ImageDrawing.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

#include <algorithm>

namespace kelvara {

QFont textStyleFont(TextStyle style)
{
    QFont font = QApplication::font();
    // A font sized in pixels reports -1 points, so 10 stands in.
    const double body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    const auto sized = [&font, body](double points, bool bold) {
        // Sizes are relative to a body of 13: with a 10 point application font, title gets about
        // 16.9 points and caption about 7.7.
        font.setPointSizeF(body * points / 13.0);
        font.setBold(bold);
        return font;
    };
    switch (style) {
    case TextStyle::title:
        return sized(22, false);
    case TextStyle::title3:
        return sized(15, false);
    case TextStyle::headline:
        return sized(13, true);
    case TextStyle::body:
        return sized(13, false);
    case TextStyle::subheadline:
        return sized(11, false);
    case TextStyle::caption:
        return sized(10, false);
    }
    return font;
}

QColor secondaryTextColor(const QPalette &palette)
{
    const QColor text = palette.color(QPalette::WindowText);
    const QColor ground = palette.color(QPalette::Window);
    // Weighs the text 55 to 45 against the background: black on white gives 115 in each channel.
    const auto mix = [](int a, int b) { return qRound(a * 0.55 + b * 0.45); };
    return QColor(mix(text.red(), ground.red()), mix(text.green(), ground.green()), mix(text.blue(), ground.blue()));
}

QLabel *makeLabel(const QString &text, TextStyle style, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(textStyleFont(style));
    // An invalid colour means no colour of its own: the label keeps the palette it has.
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

QLabel *makeLabel(const QString &text, TextStyle style, bool secondary, QWidget *parent)
{
    return makeLabel(text, style, secondary ? secondaryTextColor(QApplication::palette()) : QColor(), parent);
}

void wrapLabel(QLabel *label, int maxWidth)
{
    label->setWordWrap(true);
    // The width of the text on one line, with the margin on both sides and a spare pixel. With a
    // limit of 200, a natural width of 121 stays 121 and one of 500 becomes 200. Text and font
    // must be set before this, as the width is fixed from them.
    const int natural = label->fontMetrics().horizontalAdvance(label->text()) + 2 * label->margin() + 1;
    const int width = std::min(maxWidth, natural);
    label->setFixedWidth(width);
    // A layout that aligns the label asks it for its size hint, which knows
    // nothing of the wrapped lines.
    label->setMinimumHeight(label->heightForWidth(width));
}

QLabel *makeSymbolLabel(const QString &name, int points, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const qreal ratio = label->devicePixelRatioF();
    const QImage image = applicationImage(name, QSize(points, points), ratio);
    label->setPixmap(QPixmap::fromImage(imageWithColor(image, color, name)));
    // Fixes the square whatever the pixmap holds, so an empty image still takes up its place in a
    // layout.
    label->setFixedSize(points, points);
    return label;
}

} // namespace kelvara
