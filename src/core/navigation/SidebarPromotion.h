#pragma once

#include <QDateTime>

namespace kelvara {

class UserDefaults;

// The user closed the sidebar's promotion of the mobile edition (a Boolean
// of the standard user defaults; absent: not closed).
inline constexpr char kSidebarPromoDismissedKey[] = "SidebarPromoIOSDismissed";

// Whether the sidebar shows the promotion: never once the user closed it,
// and only before 31 March 2027, local midnight.
bool sidebarPromotionShouldShow(const UserDefaults &defaults, const QDateTime &now);

} // namespace kelvara
