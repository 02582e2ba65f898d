/*
 * Derives the lock from the document's confirmation and the library's revision-safety mode, read
 * anew on each call, so changing either takes effect at once.
 */
#include "core/documents/DocumentLock.h"

#include "core/library/Library.h"
#include "core/model/DocumentSchema.h"
#include "core/model/SettingsRecords.h"
#include "core/model/SettingsSchema.h"

namespace kelvara {

bool mxIsLocked(const DocumentSchema &document)
{
    Context *context = document.managedObjectContext();
    if (!context)
        return false;
    // An unreadable mode leaves the document unlocked; mode 0 does too, while 1 or 2 locks it once
    // confirmed.
    const std::optional<qint16> mode = mxSettingsValue(context, &SettingsSchema::sRevisionSafetyMode);
    return document.confirmed() && mode && *mode != 0;
}

bool mxIsNotLocked(const DocumentSchema &document)
{
    return !mxIsLocked(document);
}

bool mxRevisionSafe(const SettingsSchema &settings)
{
    return settings.sRevisionSafetyMode() == 1;
}

bool mxColEditable(const std::shared_ptr<Library> &library)
{
    if (!library)
        return true;
    const SettingsSchema *settings = library->settingsShare();
    return !(settings && mxRevisionSafe(*settings));
}

} // namespace kelvara
