#pragma once

#include <QList>
#include <QString>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <mutex>

namespace kelvara {

// One posted notification: its name ("mx_didUpdateRecords"), the object that
// posted it (compared by identity only; nullptr when none was given) and the
// values that travel with it.
struct Notification
{
    QString name;
    const void *sender = nullptr;
    QVariantMap userInfo;
};

// Names the registration of one observer block; hand it back to
// NotificationCenter::removeObserver(). A default-made token names nothing.
class NotificationToken
{
public:
    NotificationToken() = default;
    bool isValid() const { return m_id != 0; }
    friend bool operator==(const NotificationToken &, const NotificationToken &) = default;

private:
    friend class NotificationCenter;
    explicit NotificationToken(quint64 id) : m_id(id) {}
    quint64 m_id = 0;
};

// Delivers notifications by name to the blocks registered for that name.
//
// Delivery::Posting calls the block synchronously on the posting thread,
// before post() returns. Delivery::Main calls it on the main thread: at once
// when posted there, otherwise through a queued call, so post() never waits
// for the main thread. Blocks are called in registration order, outside the
// centre's lock, so a block may post, add or remove observers.
//
// A block is never called after its removal has returned on the thread that
// calls it: a queued main-thread delivery checks the registration when it
// runs. (A Posting block that another thread is calling at that moment may
// still be running; remove such observers from the thread that posts.)
//
// Thread-safe: every public function locks `m_mutex`.
class NotificationCenter
{
public:
    enum class Delivery { Posting, Main };
    using Block = std::function<void(const Notification &)>;

    NotificationCenter() = default;
    Q_DISABLE_COPY_MOVE(NotificationCenter)

    // The process-wide centre, made on first use and never destroyed.
    static NotificationCenter &defaultCenter();

    // Registers `block` for notifications called `name`, from `sender` only,
    // or from any sender when `sender` is nullptr.
    NotificationToken addObserver(const QString &name, const void *sender, Delivery delivery, Block block);

    // Removes the registration; an unknown or invalid token changes nothing.
    void removeObserver(NotificationToken token);

    void post(const QString &name, const void *sender = nullptr, const QVariantMap &userInfo = {});

private:
    struct Registration;

    mutable std::mutex m_mutex;
    quint64 m_lastId = 0;                                  // guarded by m_mutex
    QList<std::shared_ptr<Registration>> m_registrations; // guarded by m_mutex; registration order
};

} // namespace kelvara
