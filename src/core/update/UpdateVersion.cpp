/*
 * Parses version text strictly into numbers, then orders two versions by release numbers first and
 * pre-release number last.
 */
#include "core/update/UpdateVersion.h"

#include <QStringList>

namespace kelvara {

namespace {

// The largest value accepted, 999999999, fits a 32-bit int, so toInt() cannot overflow.
constexpr qsizetype kMaxDigits = 9;

std::optional<int> number(QStringView text)
{
    if (text.isEmpty() || text.size() > kMaxDigits)
        return std::nullopt;
    for (const QChar c : text)
        if (c < u'0' || c > u'9')
            return std::nullopt;
    return text.toInt();
}

} // namespace

std::optional<UpdateVersion> UpdateVersion::parse(const QString &text)
{
    const QString trimmed = text.trimmed();
    QStringView release = trimmed;
    UpdateVersion version;
    version.m_text = trimmed;
    // "1.5b3" splits at index 3 into release "1.5" and pre-release 3. "1.5b" fails because
    // number() refuses empty text, and so does "1.5b3b4", whose rest "3b4" is not all digits.
    if (const qsizetype b = trimmed.indexOf(u'b'); b >= 0) {
        const std::optional<int> pre = number(QStringView(trimmed).mid(b + 1));
        if (!pre)
            return std::nullopt;
        version.m_preRelease = pre;
        release = QStringView(trimmed).left(b);
    }
    for (const QStringView part : release.split(u'.')) {
        const std::optional<int> value = number(part);
        if (!value)
            return std::nullopt;
        version.m_release.push_back(*value);
    }
    return version;
}

int UpdateVersion::compare(const UpdateVersion &other) const
{
    const size_t parts = std::max(m_release.size(), other.m_release.size());
    for (size_t i = 0; i < parts; ++i) {
        const int mine = i < m_release.size() ? m_release[i] : 0;
        const int theirs = i < other.m_release.size() ? other.m_release[i] : 0;
        if (mine != theirs)
            return mine < theirs ? -1 : 1;
    }
    // The release numbers are equal from here on, so having a pre-release number makes a version
    // the older one: 1.5b3 < 1.5.
    if (m_preRelease.has_value() != other.m_preRelease.has_value())
        return m_preRelease ? -1 : 1;
    if (m_preRelease && *m_preRelease != *other.m_preRelease)
        return *m_preRelease < *other.m_preRelease ? -1 : 1;
    return 0;
}

} // namespace kelvara
