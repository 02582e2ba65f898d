/*
 * Collects the token of each registration made through it and hands them all back to the default
 * centre in one pass. The destructor runs the same removal as an explicit call. A counter kept
 * beside the token list supplies the numbers in the log lines.
 */
#include "core/foundation/threading/MxNotificationObserver.h"

#include "core/foundation/logging/MxLogger.h"

#include <atomic>

namespace kelvara {

namespace {
std::atomic<quint64> nextSerialNumber{0};
}

// fetch_add() returns the value before the increment: the first set in the process, named "list",
// becomes "list.0", and the next one gets 1 whatever its name.
MxNotificationObserver::MxNotificationObserver(const QString &name)
    : m_name(name % u'.' % QString::number(nextSerialNumber.fetch_add(1)))
{
    log.debug(QStringLiteral("#obs ") % m_name % QStringLiteral(" - init"));
}

MxNotificationObserver::~MxNotificationObserver()
{
    log.debug(QStringLiteral("#obs ") % m_name % QStringLiteral(" - deinit, removing ")
              % QString::number(m_observerCount) % QStringLiteral(" observers"));
    removeObservers();
}

void MxNotificationObserver::addObserver(const QString &notificationName, NotificationCenter::Delivery delivery,
                                         NotificationCenter::Block block)
{
    log.debug(QStringLiteral("#obs ") % m_name % QStringLiteral(" - adding observer ")
              % QString::number(m_observerCount + 1) % QStringLiteral(" to ") % notificationName);
    const NotificationToken token =
        NotificationCenter::defaultCenter().addObserver(notificationName, nullptr, delivery, std::move(block));
    ++m_observerCount;
    m_observers.append(token);
}

void MxNotificationObserver::removeObservers()
{
    for (const NotificationToken &token : std::as_const(m_observers)) {
        log.debug(QStringLiteral("#obs ") % m_name % QStringLiteral(" - removing observer ")
                  % QString::number(m_observerCount));
        NotificationCenter::defaultCenter().removeObserver(token);
        --m_observerCount;
    }
    // Without this the destructor would hand the same tokens back again after an explicit removal.
    m_observers.clear();
}

} // namespace kelvara
