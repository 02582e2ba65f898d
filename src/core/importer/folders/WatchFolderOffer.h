#pragma once

#include "core/importer/ImportFileFilter.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <functional>

namespace kelvara {

class LibrarySourcesModule;
class UserDefaults;

// The alert of the offer, drawn by the user interface. Main thread; must not
// wait for the answer.
class WatchFolderQuestion
{
public:
    virtual ~WatchFolderQuestion() = default;
    // A modal alert with `title`, `message`, a check box `suppression` and the
    // buttons `add` (first) and `skip`; `answer(add, suppressionChecked)`.
    virtual void askToWatch(const QString &title, const QString &message, const QString &suppression,
                            const QString &add, const QString &skip,
                            std::function<void(bool add, bool neverAgain)> answer) = 0;
};

// The user default that ends every offer.
inline const QString kObservedFolderReminderOff = QStringLiteral("ObservedFolderReminderOff");

// `offerToWatchFolder(_:)`: asks whether a folder imported by hand is watched
// from now on. Nothing for folders that cannot be watched, without watched
// folders, or once the user ticked "Never ask again" (stored whatever the
// button). "Add Tracker" adds the folder with the origin "import".
// `sources` is looked up when the answer comes (the library may be gone).
// `systemFolders` are those never offered (`standardSystemFolders()`).
void offerToWatchFolder(const QUrl &folder, UserDefaults &defaults, WatchFolderQuestion &question,
                        std::function<LibrarySourcesModule *()> sources,
                        const QStringList &systemFolders = standardSystemFolders());

} // namespace kelvara
