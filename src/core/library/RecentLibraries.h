#pragma once

#include <QList>
#include <QUrl>

namespace kelvara {

class UserDefaults;

// The libraries opened last, most recent first: what File ▸ Open Recent
// offers and the launch opens when no library is open. At most kCapacity
// file URLs, each once, kept in the user defaults under kDefaultsKey.
//
// A library is noted when it has opened (LibraryController). A folder that
// is gone is dropped when the list is shown (shown()); the launch reads the
// list as stored, so an unreachable last library gives its error rather than
// another library.
//
// Thread-safe as UserDefaults is; the list is read and written whole.
class RecentLibraries
{
public:
    static constexpr qsizetype kCapacity = 10;
    static constexpr char kDefaultsKey[] = "MVRecentLibraryURLs";

    explicit RecentLibraries(UserDefaults &defaults);

    // The stored list: absolute file URLs only, at most kCapacity.
    QList<QUrl> urls() const;
    // `url` first, an earlier entry of it removed, the oldest beyond
    // kCapacity dropped.
    void note(const QUrl &url);
    // The entries whose folder exists; the others leave the list.
    QList<QUrl> shown();
    void clear();

private:
    void store(const QList<QUrl> &urls);

    UserDefaults &m_defaults;
};

} // namespace kelvara
