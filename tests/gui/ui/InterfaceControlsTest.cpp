/*
 * Exercises three kinds of control as a user would meet them: a pop-up button that turns dash
 * titles into separators, buttons that open a menu on a mouse press, and an image view that
 * whitens its image on a highlighted row. The widgets are really shown, the menu buttons are
 * driven by synthetic mouse events, and the results are read from item data, signals, the menu's
 * position and grabbed pixels. A window class with a flag property plays the owner of the
 * continuity buttons, which is why the code ends with a moc include.
 */
#include "gui/ui/MVImageView.h"
#include "gui/ui/MVMenuBaseButton.h"
#include "gui/ui/MVPopUpButton.h"
#include "support/Waiting.h"

#include <QMenu>
#include <QPainter>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;
using test::processEventsUntil;

// QComboBox marks its separators with this text in the accessible description role, so it tells a
// real separator from an item that merely shows dashes.
bool isSeparator(const QComboBox &box, int index)
{
    return box.itemData(index, Qt::AccessibleDescriptionRole).toString() == u"separator"_s;
}

TEST(MVPopUpButton, ItemsTitledWithThreeDashesBecomeSeparatorsEachTimeItOpens)
{
    MVPopUpButton button;
    button.addItems({u"EUR"_s, u"---"_s, u"CHF"_s, u"USD"_s});
    button.show();
    button.showPopup();
    EXPECT_TRUE(isSeparator(button, 1));
    EXPECT_EQ(button.count(), 4);
    EXPECT_EQ(button.itemText(2), u"CHF"_s);
    button.hidePopup();

    button.addItem(u"---"_s); // items added later are turned too
    button.addItem(u"GBP"_s);
    button.showPopup();
    EXPECT_TRUE(isSeparator(button, 4));
    EXPECT_FALSE(isSeparator(button, 5));
    button.hidePopup();
    EXPECT_EQ(button.focusPolicy(), Qt::StrongFocus);
}

// A window like the library window, with its continuity flag.
class ContinuityWindow : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool allowContinuity MEMBER allowContinuity)

public:
    // The Q_PROPERTY lets code that knows just a QWidget set this by name; the test reads the
    // member.
    bool allowContinuity = false;
};

TEST(MVMenuBaseButton, PopsUpItsMenuBelowItselfOnAPlainClick)
{
    QWidget window;
    window.resize(200, 100);
    auto *button = new MVMenuBaseButton(&window);
    button->setGeometry(20, 10, 80, 24);
    QMenu menu;
    menu.addAction(u"Scan"_s);
    button->setPopupMenu(&menu);
    window.show();
    QSignalSpy clicked(button, &QPushButton::clicked);

    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(10, 10));
    ASSERT_TRUE(processEventsUntil([&] { return menu.isVisible(); }));
    EXPECT_TRUE(button->isDown());
    // 24 is the button's height, so the menu starts kMenuGap pixels below its lower edge.
    EXPECT_EQ(menu.pos(), button->mapToGlobal(QPoint(0, 24 + MVMenuBaseButton::kMenuGap)));
    menu.close();
    EXPECT_FALSE(button->isDown());
    EXPECT_EQ(clicked.count(), 0);

    // Disabled, or without a menu: a plain button.
    button->setEnabled(false);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_FALSE(menu.isVisible());
    button->setEnabled(true);
    button->setPopupMenu(nullptr);
    QTest::mouseClick(button, Qt::LeftButton);
    // The single click comes from the button without a menu; the disabled one sent none.
    EXPECT_EQ(clicked.count(), 1);
}

TEST(MVMenuBaseButton, TheContinuityFlagIsSetOnlyWhileTheContinuityMenuIsOpen)
{
    // Starting from both values shows that closing the menu sets the flag to false and does not
    // restore the earlier one.
    for (const bool before : {false, true}) {
        SCOPED_TRACE(before);
        ContinuityWindow window;
        auto *insert = new MVMenuContinuityButton(&window);
        auto *other = new MVMenuButton(&window);
        QMenu insertMenu, otherMenu;
        insertMenu.addAction(u"Import"_s);
        otherMenu.addAction(u"Export"_s);
        insert->setPopupMenu(&insertMenu);
        other->setPopupMenu(&otherMenu);
        window.show();
        window.allowContinuity = before;

        QTest::mousePress(insert, Qt::LeftButton);
        ASSERT_TRUE(processEventsUntil([&] { return insertMenu.isVisible(); }));
        EXPECT_TRUE(window.allowContinuity);
        insertMenu.close();
        EXPECT_FALSE(window.allowContinuity);

        window.allowContinuity = true;
        QTest::mousePress(other, Qt::LeftButton);
        EXPECT_FALSE(window.allowContinuity);
        otherMenu.close();
    }
}

TEST(MVImageView, ASelectedRowShowsTheImageInWhite)
{
    QImage image(12, 12, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // The painter is a temporary that ends with this statement, so it has let go of the image
    // before the view gets it.
    QPainter(&image).fillRect(2, 2, 8, 8, QColor(30, 90, 200));
    MVImageView view;
    view.setImage(image, u"test.row-icon"_s);
    view.resize(40, 12);
    view.show();
    // Centred in 40 pixels the image covers x 14 to 25 and its blue square x 16 to 23, so x 20
    // hits the square.
    const QPoint middle(20, 6);

    EXPECT_EQ(view.grab().toImage().pixelColor(middle), QColor(30, 90, 200));
    view.setBackgroundStyle(MVImageView::Emphasized);
    EXPECT_EQ(view.grab().toImage().pixelColor(middle), QColor(Qt::white));
    view.setBackgroundStyle(MVImageView::Normal);
    EXPECT_EQ(view.grab().toImage().pixelColor(middle), QColor(30, 90, 200));
    view.setDropTarget(true);
    EXPECT_EQ(view.grab().toImage().pixelColor(middle), QColor(Qt::white));
    const QImage shown = view.grab().toImage();
    EXPECT_EQ(shown.pixelColor(QPoint(4, 6)), shown.pixelColor(QPoint(0, 0))); // not enlarged: 12 wide, centred
    EXPECT_FALSE(view.acceptDrops());
}

} // namespace
} // namespace kelvara

#include "InterfaceControlsTest.moc"
