/*
 * Gives import modules a default way to reveal recent imports: a broadcast without a sender, so no
 * window or library is needed.
 */
#include "core/library/LibraryModules.h"

#include "core/foundation/threading/NotificationCenter.h"
#include "core/foundation/threading/Notifications.h"

namespace kelvara {

void LibraryImportModule::selectRecentImports()
{
    NotificationCenter::defaultCenter().post(QString(mx_shouldSelectTreeNode), nullptr,
                                             {{QStringLiteral("node"), QStringLiteral("filter/recent")}});
}

} // namespace kelvara
