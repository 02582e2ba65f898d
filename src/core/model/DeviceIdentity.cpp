/*
 * Identifies this device by an id that is made once and then read back from the user defaults, and
 * by a readable name put together afresh on each call.
 */
#include "core/model/DeviceIdentity.h"

#include "core/foundation/types/Identifiers.h"
#include "core/foundation/environment/UserDefaults.h"

#include <QSysInfo>

#include <mutex>

#include <pwd.h>
#include <unistd.h>

namespace kelvara {

QString currentDeviceId()
{
    static std::mutex lock;
    const QString key = QStringLiteral("did");
    std::lock_guard locker(lock);
    const QString stored = UserDefaults::standard().value(key).toString();
    if (!stored.isEmpty())
        return stored;
    const QString made = mxUUID();
    UserDefaults::standard().setValue(key, made);
    return made;
}

QString currentDeviceName()
{
    QString user;
    passwd entry{};
    passwd *found = nullptr;
    char buffer[4096];
    // A zero return with a null `found` means no matching entry, so both are checked. pw_name
    // points into `buffer` and is copied while that lives.
    if (::getpwuid_r(::getuid(), &entry, buffer, sizeof buffer, &found) == 0 && found && found->pw_name)
        user = QString::fromLocal8Bit(found->pw_name);
    if (user.isEmpty())
        user = qEnvironmentVariable("USER");
    QString host = QSysInfo::machineHostName();
    if (host.isEmpty())
        host = QStringLiteral("Unknown Host");
    return user % u'@' % host;
}

} // namespace kelvara
