#include "gui/window/MVSidebarPromoController.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/navigation/SidebarPromotion.h"
#include "support/TestImages.h"
#include "support/Waiting.h"

#include <QPushButton>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

namespace kelvara {
namespace {

using namespace Qt::StringLiterals;

QDateTime local(int year, int month, int day, int hour = 0, int minute = 0)
{
    return QDateTime(QDate(year, month, day), QTime(hour, minute));
}

TEST(SidebarPromotion, ShownUntilClosedOrUntilTheEndOfMarch2027)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(u"kelvara.conf"_s));
    EXPECT_TRUE(sidebarPromotionShouldShow(defaults, local(2027, 3, 30, 23, 59)));
    EXPECT_FALSE(sidebarPromotionShouldShow(defaults, local(2027, 3, 31)));
    defaults.setValue(QLatin1String(kSidebarPromoDismissedKey), true);
    EXPECT_FALSE(sidebarPromotionShouldShow(defaults, local(2026, 12, 13)));
}

TEST(SidebarPromotion, AttachedOnceAndClosedForGood)
{
    QTemporaryDir folder;
    UserDefaults defaults(folder.filePath(u"kelvara.conf"_s));
    QDateTime now = local(2026, 12, 13, 12);
    QWidget sidebar;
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
    ASSERT_TRUE(test::processEventsUntil([&] { return !promotion.hostingView(); }));
    EXPECT_TRUE(area->isHidden());

    // Closed, it never comes back; nor after the end date for anyone.
    MVSidebarPromoController later(nullptr, [&] { return now; }, &defaults);
    later.attach(area);
    EXPECT_FALSE(later.hostingView());
    QTemporaryDir other;
    UserDefaults fresh(other.filePath(u"kelvara.conf"_s));
    MVSidebarPromoController afterTheEnd(nullptr, [] { return local(2027, 4, 1); }, &fresh);
    afterTheEnd.attach(area);
    EXPECT_FALSE(afterTheEnd.hostingView());
}

} // namespace
} // namespace kelvara
