#pragma once

#include <QtGlobal>

#include <mutex>
#include <type_traits>
#include <utility>

namespace kelvara {

// A value box shared between threads: a flag, a counter, a status record.
//
// Thread-safe: every public function locks `m_lock`, and the lock is held
// only while the value is copied or replaced or while the closure given to
// mutate() runs. That closure must be short and must not touch the same box
// again (the lock is not recursive).
template<typename Value>
class MxThreadSafe
{
public:
    explicit MxThreadSafe(Value value) : m_value(std::move(value)) {}
    Q_DISABLE_COPY_MOVE(MxThreadSafe)

    // A copy of the value, taken under the lock.
    Value value() const
    {
        std::lock_guard locker(m_lock);
        return m_value;
    }

    void setValue(Value value)
    {
        std::lock_guard locker(m_lock);
        m_value = std::move(value);
    }

    // Hands the stored value to `change` for an in-place change while the
    // lock is held; returns what `change` returns.
    template<typename F>
    auto mutate(F &&change) -> std::invoke_result_t<F &, Value &>
    {
        std::lock_guard locker(m_lock);
        return change(m_value);
    }

private:
    mutable std::mutex m_lock;
    Value m_value; // guarded by m_lock
};

} // namespace kelvara
