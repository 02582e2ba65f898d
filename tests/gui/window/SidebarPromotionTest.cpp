/*
 * Checks the sidebar's promotion card: the dates and the stored flag that decide whether it shows,
 * its attaching, link and closing, and the room it gives its texts. The clock and the defaults are
 * handed to the controller, so the results do not depend on today's date or on the user's
 * settings. Closing writes a flag to the defaults, and that flag is all a later controller over
 * the same defaults learns of it. Each test keeps its defaults in a temporary folder, so the flag
 * never passes from one test to another.
 */
#include "gui/window/MVSidebarPromoController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/navigation/SidebarPromotion.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

// Built from a date and a time alone, a QDateTime is in local time, so the end date is compared
// with the wall clock in whatever zone the test runs.
QDateTime local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

TEST(SidebarPromotion, ShownUntilClosedOrUntilTheEndOfMarch2027)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(u"kelvara.conf"_s));
    // The end is exclusive: at 23:59 on 30 March the card still shows, and from 0:00 on 31 March
    // it does not.
    EXPECT_TRUE(sidebarPromotionShouldShow(defaults, local(2027, 3, 30, 23, 59)));
    EXPECT_FALSE(sidebarPromotionShouldShow(defaults, local(2027, 3, 31)));
    defaults.setValue(QLatin1String(kSidebarPromoDismissedKey), true);
    // This date lies well before the end, so only the stored flag can hide the card here.
    EXPECT_FALSE(sidebarPromotionShouldShow(defaults, local(2026, 12, 13)));
}

TEST(SidebarPromotion, AttachedOnceAndClosedForGood)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(u"kelvara.conf"_s));
    QDateTime now = local(2026, 12, 13, 12);
    QWidget sidebar;
    // The area starts hidden and empty; attaching the card must show it, and closing the card must
    // hide it again.
    auto *area = new QWidget(&sidebar);
    area->setLayout(new QVBoxLayout);
    area->hide();
    MVSidebarPromoController promotion(nullptr, [&] { return now; }, &defaults);
    QList<QUrl> opened;
    promotion.setURLOpener([&](const QUrl &url) { opened.append(url); });

    promotion.attach(area);
    promotion.attach(area);
    ASSERT_TRUE(promotion.hostingView());
    EXPECT_EQ(area->findChildren<QFrame *>(u"sidebarPromotion"_s).size(), 1);
    // isHidden() is asked rather than isVisible(), which would be false here in any case because
    // the sidebar itself is not shown yet.
    EXPECT_FALSE(area->isHidden());
    sidebar.resize(240, 120);
    sidebar.show();
    area->resize(240, area->sizeHint().height());
    test::writeTestImage(*area, u"sidebar-promotion"_s);

    promotion.hostingView()->findChild<QPushButton *>(u"promotionLink"_s)->click();
    ASSERT_EQ(opened.size(), 1);
    EXPECT_TRUE(opened.first().toString().endsWith(u"/ios?ref=sidebar"_s)) << opened.first().toString().toStdString();

    promotion.hostingView()->findChild<QToolButton *>(u"promotionClose"_s)->click();
    EXPECT_TRUE(defaults.boolValue(QLatin1String(kSidebarPromoDismissedKey))) << "stored at once";
    // The flag is stored during the click, but the card goes away only later in the event loop,
    // hence the wait before the area is checked.
    ASSERT_TRUE(test::processEventsUntil([&] { return !promotion.hostingView(); }));
    EXPECT_TRUE(area->isHidden());

    // Closed, it never comes back; nor after the end date for anyone.
    MVSidebarPromoController later(nullptr, [&] { return now; }, &defaults);
    later.attach(area);
    EXPECT_FALSE(later.hostingView());
    // Fresh defaults hold no flag, so the date alone keeps this card away, while the controller
    // before it had a valid date and only the flag against it.
    QTemporaryDir other;
    UserDefaults fresh(other.filePath(u"kelvara.conf"_s));
    MVSidebarPromoController afterTheEnd(nullptr, [] { return local(2027, 4, 1); }, &fresh);
    afterTheEnd.attach(area);
    EXPECT_FALSE(afterTheEnd.hostingView());
}

// With a larger font in a narrow sidebar, the card grows with its wrapped
// texts instead of cutting them off.
TEST(SidebarPromotion, TheCardHoldsItsTextsWholeAtAnyFontSizeAndWidth)
{
    // One set of defaults serves all six runs (three factors, two widths). No run closes the card,
    // so every attach shows it.
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(u"kelvara.conf"_s));
    const QFont original = QApplication::font();
    for (const double factor : {1.0, 1.5, 2.0}) {
        for (const int width : {200, 280}) { // the sidebar's narrowest and a usual one
            SCOPED_TRACE(testing::Message() << "font x" << factor << ", width " << width);
            // Scaled from the original each time, so the factors do not multiply up, and set
            // before the widgets exist, so that they are built and measured with it.
            QFont larger = original;
            larger.setPointSizeF(original.pointSizeF() * factor);
            QApplication::setFont(larger);
            {
                // Laid out like the sidebar: the tree takes what the card leaves.
                QWidget sidebar;
                auto *column = new QVBoxLayout(&sidebar);
                column->setContentsMargins(0, 0, 0, 0);
                column->setSpacing(0);
                column->addWidget(new QWidget(&sidebar), 1);
                auto *area = new QWidget(&sidebar);
                area->setLayout(new QVBoxLayout);
                area->layout()->setContentsMargins(0, 0, 0, 0);
                column->addWidget(area);
                MVSidebarPromoController promotion(nullptr, [] { return local(2026, 12, 13); }, &defaults);
                promotion.attach(area);
                ASSERT_TRUE(promotion.hostingView());
                sidebar.resize(width, 600);
                sidebar.show();
                QCoreApplication::processEvents();
                if (factor == 1.5 && width == 200)
                    test::writeTestImage(sidebar, u"sidebar-promotion-large-font"_s);

                QWidget *card = promotion.hostingView();
                // A layout does not let its window become narrower than its contents' minimum. Had
                // the card asked for more than 200, the sidebar would have ended up wider than the
                // width it was given.
                if (factor <= 1.5) // at twice the size, a long word alone is wider
                    EXPECT_EQ(sidebar.width(), width) << "the card lets the sidebar be narrow";
                EXPECT_LE(card->geometry().bottom(), area->rect().bottom());
                QList<QWidget *> texts;
                for (QLabel *label : card->findChildren<QLabel *>())
                    if (!label->text().isEmpty())
                        texts.append(label);
                texts.append(card->findChild<QPushButton *>(u"promotionLink"_s));
                // Two labels with text and the link button; labels without text are left out
                // above.
                ASSERT_EQ(texts.size(), 3);
                for (QWidget *text : std::as_const(texts)) {
                    const QString name = qobject_cast<QLabel *>(text) ? qobject_cast<QLabel *>(text)->text()
                                                                       : qobject_cast<QPushButton *>(text)->text();
                    SCOPED_TRACE(name.toStdString());
                    // A wrapping text needs its smallest width and the height that follows from
                    // the width it really got; a text that does not wrap needs its whole size
                    // hint.
                    const QSize needed = text->hasHeightForWidth()
                                             ? QSize(text->minimumSizeHint().width(), text->heightForWidth(text->width()))
                                             : text->sizeHint();
                    EXPECT_GE(text->width(), needed.width());
                    EXPECT_GE(text->height(), needed.height());
                    EXPECT_TRUE(card->rect().contains(text->geometry())) << "inside the card";
                }
            }
            // Put back only after the inner block has destroyed the widgets, so the next run and
            // later tests start from the original font.
            QApplication::setFont(original);
        }
    }
}

} // namespace
} // namespace kelvara
