#pragma once

#include <QMutex>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

namespace kelvara {

// Script objects (JavascriptApi and its kinds) kept for the next piece of
// work: the first call of one starts a thread and evaluates the whole
// script, which costs far more than the call itself. Only for scripts that keep no state
// between calls (the analysis scripts hold constants and pure functions).
//
// acquire() hands out an idle object, or a new one when none is idle, so
// callers on several threads never wait for each other; a lease gives its
// object back when it ends, after `recycle` cleared what the object keeps of
// its last call, and the pool keeps at most `capacity` idle objects. Leases
// may outlive the pool.
//
// Thread-safe: every member locks the shared idle list.
template<typename Api>
class JavascriptApiPool
{
    struct Shared
    {
        QMutex lock;
        std::vector<std::unique_ptr<Api>> idle; // guarded by lock
        std::size_t capacity = 0;
        std::function<void(Api &)> recycle;
    };

public:
    class Lease
    {
    public:
        Lease(Lease &&) noexcept = default;
        Lease &operator=(Lease &&) = delete;
        Lease(const Lease &) = delete;
        Lease &operator=(const Lease &) = delete;
        ~Lease()
        {
            if (!m_api)
                return;
            if (m_shared->recycle)
                m_shared->recycle(*m_api);
            QMutexLocker locker(&m_shared->lock);
            if (m_shared->idle.size() < m_shared->capacity)
                m_shared->idle.push_back(std::move(m_api));
        }

        Api &operator*() const { return *m_api; }
        Api *operator->() const { return m_api.get(); }

    private:
        friend class JavascriptApiPool;
        Lease(std::shared_ptr<Shared> shared, std::unique_ptr<Api> api)
            : m_shared(std::move(shared)), m_api(std::move(api))
        {
        }

        std::shared_ptr<Shared> m_shared;
        std::unique_ptr<Api> m_api;
    };

    JavascriptApiPool(std::size_t capacity, std::function<std::unique_ptr<Api>()> make,
                      std::function<void(Api &)> recycle = {})
        : m_make(std::move(make)), m_shared(std::make_shared<Shared>())
    {
        m_shared->capacity = capacity;
        m_shared->recycle = std::move(recycle);
    }

    Lease acquire()
    {
        {
            QMutexLocker locker(&m_shared->lock);
            if (!m_shared->idle.empty()) {
                std::unique_ptr<Api> api = std::move(m_shared->idle.back());
                m_shared->idle.pop_back();
                return Lease(m_shared, std::move(api));
            }
        }
        return Lease(m_shared, m_make());
    }

    std::size_t idleCount() const
    {
        QMutexLocker locker(&m_shared->lock);
        return m_shared->idle.size();
    }

private:
    const std::function<std::unique_ptr<Api>()> m_make;
    const std::shared_ptr<Shared> m_shared;
};

} // namespace kelvara
