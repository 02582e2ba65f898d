#pragma once

#include <QString>

#include <optional>
#include <vector>

namespace kelvara {

// A program version as the update feeds and the build write it: numbers
// joined by "." ("1.4.2"), optionally followed by "b" and a number for a
// pre-release ("1.5b3"). A pre-release comes before its release, missing
// trailing numbers count as 0 ("1.4" == "1.4.0").
class UpdateVersion
{
public:
    // Absent for any other text (letters other than one "b", empty parts,
    // numbers beyond 9 digits).
    static std::optional<UpdateVersion> parse(const QString &text);

    bool isPreRelease() const { return m_preRelease.has_value(); }
    QString text() const { return m_text; }

    // <0, 0, >0 as this version is older than, equal to or newer than `other`.
    int compare(const UpdateVersion &other) const;
    bool operator<(const UpdateVersion &other) const { return compare(other) < 0; }
    bool operator==(const UpdateVersion &other) const { return compare(other) == 0; }

private:
    std::vector<int> m_release;
    std::optional<int> m_preRelease;
    QString m_text;
};

} // namespace kelvara
