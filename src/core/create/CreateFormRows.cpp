/*
 * Derives the creation form's rows afresh from the state and the debug flag, appending them in
 * display order and keeping nothing between calls.
 */
#include "core/create/CreateFormRows.h"

namespace kelvara {

QList<CreateFormRow> visibleCreateFormRows(const StateCreate &state, bool debug)
{
    using Row = CreateFormRow;
    const StateCreateMode mode = state.mode();
    const bool fromNothing = mode == StateCreateMode::create || mode == StateCreateMode::fake;
    const bool copy = mode == StateCreateMode::duplicate;
    // Also requires a copy, so a repairMode() still set in another mode adds no row.
    const bool withHistory = copy && !state.stripHistory();

    QList<Row> rows{Row::storageType};
    if (fromNothing)
        rows << Row::currency << Row::taxRates;
    if (mode == StateCreateMode::fake)
        rows << Row::fakeCount;
    if (copy)
        rows << Row::stripHistory;
    if (copy && state.stripHistory())
        rows << Row::stripOriginal;
    if (withHistory)
        rows << Row::repairMode;
    // A copy keeping its history, in repair mode without debug or encryption, gives storageType,
    // stripHistory, repairMode, reimportOrphans, openAfter, useEncryption.
    if (withHistory && state.repairMode())
        rows << Row::reimportOrphans;
    if (withHistory && debug)
        rows << Row::keepMissingAssetLinks;
    if (copy)
        rows << Row::openAfter;
    rows << Row::useEncryption;
    if (state.useEncryption())
        rows << Row::password << Row::passwordConfirm << Row::strengthMeter << Row::passwordWarning;
    return rows;
}

} // namespace kelvara
