#include "gui/ui/TextStyles.h"

#include "gui/ui/ApplicationImages.h"
#include "gui/ui/ImageDrawing.h"

#include <QApplication>
#include <QLabel>
#include <QPalette>
#include <QPixmap>

namespace kelvara {

QFont mxFont(MxTextStyle style)
{
    QFont font = QApplication::font();
    const double body = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
    const auto sized = [&font, body](double points, bool bold) {
        font.setPointSizeF(body * points / 13.0);
        font.setBold(bold);
        return font;
    };
    switch (style) {
    case MxTextStyle::title:
        return sized(22, false);
    case MxTextStyle::title3:
        return sized(15, false);
    case MxTextStyle::headline:
        return sized(13, true);
    case MxTextStyle::body:
        return sized(13, false);
    case MxTextStyle::subheadline:
        return sized(11, false);
    case MxTextStyle::caption:
        return sized(10, false);
    }
    return font;
}

QColor mxSecondaryTextColor(const QPalette &palette)
{
    QColor color = palette.color(QPalette::WindowText);
    color.setAlphaF(0.55f);
    return color;
}

QLabel *mxMakeLabel(const QString &text, MxTextStyle style, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(text, parent);
    label->setFont(mxFont(style));
    label->setWordWrap(true);
    if (color.isValid()) {
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, color);
        label->setPalette(palette);
    }
    return label;
}

QLabel *mxMakeLabel(const QString &text, MxTextStyle style, bool secondary, QWidget *parent)
{
    return mxMakeLabel(text, style, secondary ? mxSecondaryTextColor(QApplication::palette()) : QColor(), parent);
}

QLabel *mxMakeSymbolLabel(const QString &name, int points, const QColor &color, QWidget *parent)
{
    auto *label = new QLabel(parent);
    const qreal ratio = label->devicePixelRatioF();
    const QImage image = applicationImage(name, QSize(points, points), ratio);
    label->setPixmap(QPixmap::fromImage(imageWithColor(image, color, name)));
    label->setFixedSize(points, points);
    return label;
}

} // namespace kelvara
