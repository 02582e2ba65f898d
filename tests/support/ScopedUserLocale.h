#pragma once

// Pins the user's locale for the length of a test: Qt's default locale
// (numbers: the amount texts) and ICU's (dates: the date fields' forms).

#include <QLocale>
#include <QString>

#include <unicode/locid.h>

namespace kelvara::test {

// Sets QLocale's and ICU's default locale to one id ("de_DE") and restores
// both when it goes out of scope. Link PkgConfig::ICU.
class ScopedUserLocale
{
public:
    explicit ScopedUserLocale(const char *id) : m_previousIcu(icu::Locale::getDefault())
    {
        QLocale::setDefault(QLocale(QString::fromLatin1(id)));
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(icu::Locale(id), status);
    }
    ~ScopedUserLocale()
    {
        QLocale::setDefault(m_previousQt);
        UErrorCode status = U_ZERO_ERROR;
        icu::Locale::setDefault(m_previousIcu, status);
    }
    ScopedUserLocale(const ScopedUserLocale &) = delete;
    ScopedUserLocale &operator=(const ScopedUserLocale &) = delete;

private:
    QLocale m_previousQt;
    icu::Locale m_previousIcu;
};

} // namespace kelvara::test
