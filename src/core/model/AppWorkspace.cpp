#include "AppWorkspace.h"

namespace kelvara {

QString AppWorkspace::defaultCurrency() const
{
    std::lock_guard locker(m_currencyLock);
    return m_defaultCurrency;
}

void AppWorkspace::setDefaultCurrency(const QString &code)
{
    std::lock_guard locker(m_currencyLock);
    m_defaultCurrency = code;
}

} // namespace kelvara
