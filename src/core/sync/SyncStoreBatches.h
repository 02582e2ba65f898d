#pragma once

#include <QtGlobal>

namespace kelvara {

class Context;
class MxSyncManager;
class SyncPendingHistories;
struct SyncReadLoopState;

// Rounds that bring many records (a fresh build, a library brought a long
// way up to date) write them straight to the store in batches, instead of
// pushing every record through the library context with a change event:
//  1. between two transactions, once the round's context holds
//     `storeBatchSize` unsaved records (SyncReadLoopState), the histories the
//     apply step kept back are written into their records and every unsaved
//     record the library context does not hold goes to the store in one
//     transaction (Context::saveBypassingAncestors()), written behind by the
//     store's writer thread while the round applies the next files. The
//     context forgets them, the entity caches keep their object ids, and
//     their history-cache entries are dropped: the store holds that state
//     (every read of it waits for the batch) and no context an older one.
//     The library context tells what each batch wrote
//     (Context::storeChangedBehind()): lists fetch again, and the desktop
//     search indexes exactly those documents;
//  2. once a round has done so, its save writes the rest the same way and
//     pushes only the records the library context holds (with their change
//     event, as in every round);
//  3. a fresh build (no document in the store when the first batch is
//     written) suspends the store's search indexes for the round, which
//     makes them from the rows at its end (step 4), once, instead of
//     updating them with every record written; a round stopped before that
//     (the library closing) leaves them to the store's next open;
//  4. after the round the library is told once, with mx_shouldReloadRecords,
//     to reload what it shows.
// A round that stays below the batch size saves as every round does. What
// a batch wrote stays written when the round's other changes are thrown
// away; the round then reads those files again, and applying a change a
// second time gives the same values.
//
// Sync queue only (the round's thread).

// Step 1, called after each transaction the read loop applied.
void writeRoundBatchIfFull(MxSyncManager &manager, SyncReadLoopState &state, Context &roundContext,
                           SyncPendingHistories &pendingHistories);

// Step 2: writes the round's unsaved records that the library context does
// not hold straight to the store, after the batches written behind. False,
// after the warning "#sync Save error: <error>", when the store refused
// records (a refused final batch stays unsaved, for the usual save; a
// refused earlier batch sets `storeWriteFailed`, and the round then reads its
// files again).
bool writeRoundToStore(MxSyncManager &manager, SyncReadLoopState &state, Context &roundContext);

// Step 3's end: makes the search indexes a batch suspended, after everything
// the round wrote to the store. A failure is logged with the warning
// "#sync Search indexes not made: <error>" (the store makes them when it
// next opens).
void restoreRoundSearchIndexes(SyncReadLoopState &state, Context &roundContext);

} // namespace kelvara
