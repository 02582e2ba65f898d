#pragma once

#include <QObject>
#include <QString>

#include <optional>

namespace kelvara {

// The badge of the application's launcher icon: the number of unconfirmed
// active documents of the library whose sidebar counted last, shown when it
// is 1 or more. The sidebar's refresh (SidebarRefresh) writes it; the
// desktop integration shows it (on Linux: the launcher entry signal).
//
// Main thread only.
class ApplicationBadge : public QObject
{
    Q_OBJECT

public:
    // The process-wide badge, made on first use.
    static ApplicationBadge &shared();

    // The decimal text of the count, or none (no badge).
    std::optional<QString> label() const;
    std::optional<qint64> count() const { return m_count; }
    // A count below 1 removes the badge. The same value announces nothing.
    void setCount(qint64 count);
    void clear() { setCount(0); }

Q_SIGNALS:
    // The badge changed: its new count, none when it was removed.
    void countChanged(std::optional<qint64> count);

private:
    ApplicationBadge() = default;

    std::optional<qint64> m_count;
};

} // namespace kelvara
