#pragma once

#include "core/update/Updater.h"

#include <QPointer>
#include <QWidget>

namespace kelvara {

// The updater's dialogs: window-modal message boxes over the active
// window (none: on their own), opened without an event loop of their own.
class UpdateDialogs : public UpdateUi
{
public:
    void showUpToDate(const QString &currentVersion) override;
    void offerUpdate(const UpdateOffer &offer, std::function<void(bool install)> answer) override;
    void showFailure(const QString &message) override;

    // The texts of an offer, by how the program was installed.
    static QString offerText(const UpdateOffer &offer);
};

} // namespace kelvara
