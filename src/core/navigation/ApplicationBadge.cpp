/*
 * Keeps one process-wide count, with values below 1 stored as none, and announces it only when it
 * differs from the last.
 */
#include "core/navigation/ApplicationBadge.h"

#include "core/foundation/threading/MainThread.h"

namespace kelvara {

ApplicationBadge &ApplicationBadge::shared()
{
    static ApplicationBadge *badge = new ApplicationBadge; // lives as long as the process
    return *badge;
}

std::optional<QString> ApplicationBadge::label() const
{
    return m_count ? std::optional<QString>(QString::number(*m_count)) : std::nullopt;
}

void ApplicationBadge::setCount(qint64 count)
{
    Q_ASSERT_X(isMainThread(), "ApplicationBadge", "set off the main thread");
    const std::optional<qint64> next = count >= 1 ? std::optional<qint64>(count) : std::nullopt;
    if (next == m_count)
        return;
    // Stored before the signal, so a slot that calls count() or label() gets the new value.
    m_count = next;
    Q_EMIT countChanged(m_count);
}

} // namespace kelvara
