/*
 * Checks the drawing and layout helpers mostly by exact numbers: fitting, recolouring, fading and
 * tiling images, writing colours as text, and placing, stacking, searching and dumping widgets.
 * The image tests paint small pictures in memory and read single pixels back. The widgets are
 * never shown, so the helpers have to work on geometry and the parent tree alone.
 */
#include "gui/ui/ColorText.h"
#include "gui/ui/ImageDrawing.h"
#include "gui/ui/SFColorImageCache.h"
#include "gui/ui/ViewOperations.h"

#include <QLineEdit>
#include <QPainter>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

TEST(ImageDrawing, ProportionalRectFitsCentresAndNeverEnlargesWithoutScaling)
{
    // The smaller of the two ratios decides. The tall image has 90 / 100 = 0.9 and 60 / 200 = 0.3,
    // so it becomes 30 by 60 and is centred at x = 10 + (90 - 30) / 2 = 40. The 3-pixel image
    // would span 3.5 to 6.5, which widens to 3 to 7, thus 4 pixels. An empty image gives an empty
    // rectangle.
    const struct {
        const char *name;
        QSizeF image;
        QRectF rect;
        bool scale;
        QRectF expected;
    } cases[] = {
        {"wide image in a square", {200, 100}, {0, 0, 100, 100}, false, {0, 25, 100, 50}},
        {"small image, scaling off", {50, 50}, {0, 0, 200, 100}, false, {75, 25, 50, 50}},
        {"small image, scaling on", {50, 50}, {0, 0, 200, 100}, true, {50, 0, 100, 100}},
        {"tall image, offset rectangle", {100, 200}, {10, 20, 90, 60}, true, {40, 20, 30, 60}},
        {"centred off the pixel grid, rounded outward", {3, 3}, {0, 0, 10, 10}, false, {3, 3, 4, 4}},
        {"empty image", {0, 0}, {0, 0, 10, 10}, true, {}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(proportionalRect(c.image, c.rect, c.scale), c.expected);
    }
}

// Fills pixels 4 to 11 in both directions and leaves the rest transparent, so (8, 8) lies inside
// the shape and (1, 1) outside. The name passed in has no influence.
QImage disc(const QString &)
{
    QImage image(16, 16, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    QPainter painter(&image);
    painter.setBrush(QColor(10, 20, 30));
    painter.setPen(Qt::NoPen);
    painter.drawRect(4, 4, 8, 8);
    return image;
}

TEST(ImageDrawing, SilhouettesKeepTheImagesShapeAndAreCachedPerNameAndColour)
{
    const QImage image = disc(u"dot"_s);
    const QImage red = imageWithColor(image, Qt::red, u"test.dot"_s);
    EXPECT_EQ(red.pixelColor(8, 8), QColor(Qt::red));
    EXPECT_EQ(red.pixelColor(1, 1).alpha(), 0);

    const QImage green = imageWithColor(image, Qt::green, u"test.dot"_s);
    EXPECT_EQ(green.pixelColor(8, 8), QColor(Qt::green));
    // The cache is shared by the whole process, so the count of 2 holds only while nothing else
    // caches images under this name.
    EXPECT_EQ(SFColorImageCache::sharedCache().count(u"test.dot"_s), 2);
    // Both are served from the cache from now on: the same pixels, not a copy.
    EXPECT_EQ(imageWithColor(image, Qt::red, u"test.dot"_s).cacheKey(), red.cacheKey());
    EXPECT_EQ(imageWithColor(image, Qt::green, u"test.dot"_s).cacheKey(), green.cacheKey());

    // Unnamed images are made each time and never cached.
    EXPECT_NE(imageWithColor(image, Qt::red).cacheKey(), imageWithColor(image, Qt::red).cacheKey());
}

TEST(ImageDrawing, FadingAndThreePartDrawing)
{
    const QImage faded = imageWithAlpha(disc(u"dot"_s), 0.5);
    // Half of 255 is 127.5, so both 127 and 128 are accepted.
    EXPECT_NEAR(faded.pixelColor(8, 8).alpha(), 128, 1);

    // A 30-pixel image, red | green | blue in 10-pixel parts, stretched across
    // 55 pixels with 10-pixel ends: red, then green repeated, then blue.
    QImage bar(30, 4, QImage::Format_ARGB32_Premultiplied);
    QPainter barPainter(&bar);
    // The three rectangles cover the image completely; a new QImage starts with undefined pixels.
    barPainter.fillRect(0, 0, 10, 4, Qt::red);
    barPainter.fillRect(10, 0, 10, 4, Qt::green);
    barPainter.fillRect(20, 0, 10, 4, Qt::blue);
    // Painting must end before the image is read as a source below.
    barPainter.end();
    QImage target(55, 4, QImage::Format_ARGB32_Premultiplied);
    target.fill(Qt::white);
    QPainter painter(&target);
    // The ends take 0 to 9 and 45 to 54, which leaves 35 pixels for the 10-pixel middle part:
    // three full tiles and half of a fourth. Pixel 44 is the last green one.
    drawTiledInRect(painter, bar, QRectF(0, 0, 55, 4), 10);
    painter.end();
    const struct {
        int x;
        QColor expected;
    } samples[] = {{2, Qt::red}, {12, Qt::green}, {30, Qt::green}, {44, Qt::green}, {50, Qt::blue}};
    for (const auto &s : samples) {
        SCOPED_TRACE(s.x);
        EXPECT_EQ(target.pixelColor(s.x, 2), s.expected);
    }
}

TEST(ColorText, KeysAndWebTexts)
{
    // The key cuts channels down and puts alpha last, while the web text rounds: 0.5 * 255 = 127.5
    // gives 7f in one and 80 in the other, 0.25 gives 3f and 40. The web text changes to rgba()
    // with three decimals as soon as the colour is not opaque.
    const struct {
        QColor color;
        const char *key;
        const char *web;
    } cases[] = {
        {Qt::white, "#ffffffff", "#ffffff"},
        {Qt::black, "#000000ff", "#000000"},
        {QColor::fromRgbF(1, 1, 1, 0.5), "#ffffff7f", "rgba(255, 255, 255, 0.500)"},
        {QColor(0, 0, 0, 0), "#00000000", "rgba(0, 0, 0, 0.000)"},
        {QColor::fromRgbF(0.5f, 0.25f, 0.1f), "#7f3f19ff", "#80401a"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(colorKey(c.color), QString::fromLatin1(c.key));
        EXPECT_EQ(webColorText(c.color), QString::fromLatin1(c.web));
    }
}

TEST(ViewOperations, FrameSettersRoundAsTheViewsExpect)
{
    QWidget view;
    view.setGeometry(0, 0, 20, 20);
    // Sizes are rounded up so that content still fits, while positions go to the nearest pixel,
    // with halves away from zero: 10.5 becomes 11 and -10.5 becomes -11.
    setWidth(&view, 10.2);
    EXPECT_EQ(view.width(), 11);
    setHeight(&view, 7.0);
    EXPECT_EQ(view.height(), 7);
    setX(&view, 10.5);
    EXPECT_EQ(view.x(), 11);
    setX(&view, -10.5);
    EXPECT_EQ(view.x(), -11);
    setY(&view, 3.49);
    EXPECT_EQ(view.y(), 3);
    // The right edge is x plus width, so 100 - 11 = 89; QRect::right() would count one less.
    setRight(&view, 100);
    EXPECT_EQ(view.x(), 89);
    EXPECT_EQ(right(&view), 100);
    // The exact origin would be (44.5, 46.5), which rounds to (45, 47); adding half of 11 by 7
    // gives (50.5, 50.5).
    setCenter(&view, QPointF(50, 50));
    EXPECT_EQ(center(&view), QPointF(50.5, 50.5)); // 11 × 7 pixels around (50, 50), on whole pixels

    view.resize(400, 200);
    // The ratios are 100 / 400 and 100 / 200; the smaller, 0.25, gives 100 by 50.
    setSizeWithAspectFit(&view, QSizeF(100, 100));
    EXPECT_EQ(view.size(), QSize(100, 50));
    setSizeWithAspectFit(&view, QSizeF(1000, 1000)); // never grows
    EXPECT_EQ(view.size(), QSize(100, 50));
}

TEST(ViewOperations, PackingStacksTheVisibleSubviews)
{
    QWidget column;
    QWidget *a = new QWidget(&column), *hidden = new QWidget(&column), *b = new QWidget(&column);
    a->resize(30, 20);
    hidden->resize(30, 50);
    // The column is never shown, so isVisible() is false for a and b as well; the explicit hide()
    // is what sets this one apart.
    hidden->hide();
    b->resize(40, 10);

    // The gap is 5, with 8 below and 4 above. The children count 20 + 5 and 10 + 5, and the gap
    // after the last one is taken off again: 47, which is also the new height.
    EXPECT_EQ(packVerticallyWithGap(&column, 5, 8, 4), 8 + 4 + 25 + 15 - 5);
    EXPECT_EQ(a->y(), 4);
    EXPECT_EQ(b->y(), 29);
    EXPECT_EQ(column.height(), 47);

    // Here the result keeps the gap after the last child, 2 + 36 + 46 = 84, while the column's
    // width ends at that child: 38 + 40 = 78.
    EXPECT_EQ(packHorizontallyWithGap(&column, 6, 2), 2 + 36 + 46);
    EXPECT_EQ(a->x(), 2);
    EXPECT_EQ(b->x(), 38);
    EXPECT_EQ(column.width(), 78);
}

TEST(ViewOperations, SearchingAndDumpingTheTree)
{
    QWidget root;
    auto *level1 = new QWidget(&root);
    auto *level2 = new QWidget(level1);
    auto *field = new QLineEdit(level2);
    field->setGeometry(1, 2, 30, 40);

    EXPECT_EQ(descendantOrSelfWithClass<QLineEdit>(&root), field);
    EXPECT_EQ(ancestorOrSelfWithClass<QLineEdit>(level2), nullptr);
    EXPECT_EQ(ancestorOrSelfWithClass<QWidget>(field), field);
    EXPECT_EQ(findSubViewByClassName(&root, u"QLineEdit"_s), field);
    // The class name has to match in full; a beginning is not enough.
    EXPECT_EQ(findSubViewByClassName(&root, u"QLine"_s), nullptr);

    EXPECT_EQ(showSubviews(&root), u"QWidget\n\tQWidget\n\t\tQWidget\n\t\t\tQLineEdit\n"_s);
    level2->hide();
    QString dump;
    // The 2 is the starting level, and children count on from it. Asterisks mark the hidden view,
    // dashes the field, which is not hidden itself. 100 by 30 is the size Qt gives a child widget
    // that was never resized.
    dumpView(level2, 2, dump);
    EXPECT_EQ(dump, u"****[ 2] QWidget {{0, 0}, {100, 30}}\n------[ 3] QLineEdit {{1, 2}, {30, 40}}\n"_s);

    // The removal has to take effect at once, as no events are processed before the checks.
    removeAllSubviews(&root);
    EXPECT_EQ(descendantOrSelfWithClass<QLineEdit>(&root), nullptr);
    EXPECT_TRUE(root.findChildren<QWidget *>().isEmpty());

    QLineEdit placeholderField;
    setDynamicPlaceholderString(&placeholderField, u"DE89…"_s);
    EXPECT_EQ(placeholderField.placeholderText(), u"DE89…"_s);
    // No text clears the placeholder instead of keeping the previous one.
    setDynamicPlaceholderString(&placeholderField, std::nullopt);
    EXPECT_EQ(placeholderField.placeholderText(), QString());
}

} // namespace
} // namespace kelvara
