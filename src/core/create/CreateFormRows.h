#pragma once

#include "core/create/StateCreate.h"

#include <QList>

namespace kelvara {

// The rows of the creation form, in the order it shows them.
enum class CreateFormRow {
    storageType = 1,       // package or folder: always
    currency,              // a library made from nothing (create, fake)
    taxRates,              // likewise
    fakeCount,             // a sample library
    stripHistory,          // a copy
    stripOriginal,         // a copy without history
    repairMode,            // a copy with history
    reimportOrphans,       // ... in repair mode
    keepMissingAssetLinks, // ... with the "Debug" default on
    openAfter,             // a copy
    useEncryption,         // always
    password,              // encryption on
    passwordConfirm,       // encryption on
    strengthMeter,         // encryption on
    passwordWarning,       // encryption on
};

// The rows the form shows for this state, in order; `debug` is the user
// default "Debug" (mxIsDebug()).
QList<CreateFormRow> visibleCreateFormRows(const StateCreate &state, bool debug);

} // namespace kelvara
