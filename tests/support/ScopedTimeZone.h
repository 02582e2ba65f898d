#pragma once

// Pins the process's time zone (the C library's TZ and ICU's default zone)
// for the length of a test.

#include <unicode/timezone.h>

#include <cstdlib>
#include <ctime>
#include <memory>
#include <optional>
#include <string>

namespace kelvara::test {

// Sets TZ and ICU's default zone to one IANA zone, and restores both when it
// goes out of scope. Link PkgConfig::ICU.
class ScopedTimeZone
{
public:
    explicit ScopedTimeZone(const char *ianaId) : m_previousIcu(icu::TimeZone::createDefault())
    {
        if (const char *previous = std::getenv("TZ"))
            m_previousTz = previous;
        ::setenv("TZ", ianaId, 1);
        ::tzset();
        icu::TimeZone::adoptDefault(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(ianaId)));
    }
    ~ScopedTimeZone()
    {
        if (m_previousTz)
            ::setenv("TZ", m_previousTz->c_str(), 1);
        else
            ::unsetenv("TZ");
        ::tzset();
        icu::TimeZone::adoptDefault(m_previousIcu.release());
    }
    ScopedTimeZone(const ScopedTimeZone &) = delete;
    ScopedTimeZone &operator=(const ScopedTimeZone &) = delete;

private:
    std::optional<std::string> m_previousTz;
    std::unique_ptr<icu::TimeZone> m_previousIcu;
};

} // namespace kelvara::test
