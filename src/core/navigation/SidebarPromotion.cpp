/*
 * Weighs the stored dismissal, a fixed end date and the caller's time.
 */
#include "core/navigation/SidebarPromotion.h"

#include "core/foundation/environment/UserDefaults.h"

#include <QDate>

namespace kelvara {

bool sidebarPromotionShouldShow(const UserDefaults &defaults, const QDateTime &now)
{
    if (defaults.boolValue(QLatin1String(kSidebarPromoDismissedKey)))
        return false;
    const QDate end = QDate::fromString(QStringLiteral("2027-03-31"), u"yyyy-MM-dd");
    if (!end.isValid())
        return false;
    // The whole of 30 March still counts; 31 March at 00:00 does not.
    return now < end.startOfDay();
}

} // namespace kelvara
