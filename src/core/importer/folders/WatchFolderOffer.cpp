/*
 * Decides whether to offer watching a folder and carries out the answer, which may arrive long
 * after the call has returned. The source module is therefore looked up twice, once to see that an
 * offer makes sense and again before the folder is added.
 */
#include "core/importer/folders/WatchFolderOffer.h"

#include "core/foundation/environment/UserDefaults.h"
#include "core/foundation/text/Localization.h"
#include "core/library/LibraryModules.h"

namespace kelvara {

void offerToWatchFolder(const QUrl &folder, UserDefaults &defaults, WatchFolderQuestion &question,
                        std::function<LibrarySourcesModule *()> sources, const QStringList &systemFolders)
{
    if (defaults.boolValue(kObservedFolderReminderOff) || !sources || !sources())
        return;
    if (!mxIsObservableDirectory(folder, systemFolders))
        return;
    // The answer keeps this bare pointer, so the defaults must outlive the alert; the folder and
    // the lookup function are copied.
    UserDefaults *store = &defaults;
    question.askToWatch(lc(QStringLiteral("Add tracked folder")),
                        lcc(QStringLiteral("import.observe.askMessage"), {folder.toLocalFile()}),
                        lc(QStringLiteral("Never ask again")), lc(QStringLiteral("Add Tracker")),
                        lc(QStringLiteral("Skip")), [store, folder, sources](bool add, bool neverAgain) {
                            // Stored before the button is considered, so ticking the box counts
                            // with "Skip" too.
                            if (neverAgain)
                                store->setValue(kObservedFolderReminderOff, true);
                            if (!add)
                                return;
                            if (LibrarySourcesModule *module = sources())
                                module->addTrackedFolder(folder, true, QStringLiteral("import"));
                        });
}

} // namespace kelvara
