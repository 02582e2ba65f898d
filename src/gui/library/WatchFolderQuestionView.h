#pragma once

#include "core/importer/folders/WatchFolderOffer.h"

namespace kelvara {

// The offer to watch an imported folder, as an application-modal alert with
// a "Never ask again" box that does not wait: the answer arrives when a
// button ends it.
class WatchFolderQuestionView : public WatchFolderQuestion
{
public:
    void askToWatch(const QString &title, const QString &message, const QString &suppression, const QString &add,
                    const QString &skip, std::function<void(bool add, bool neverAgain)> answer) override;
};

} // namespace kelvara
