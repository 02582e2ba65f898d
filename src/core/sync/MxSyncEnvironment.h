#pragma once

#include <QUrl>

#include <memory>

namespace kelvara {

class AppWorkspace;
class Context;
class DuplicateCache;
class MxStorage;
class MxSyncPresenter;
class SettingsSchema;

// The change kind that updateChangeCount() receives from the read loop: the
// document's changes are cleared (it shows no unsaved changes).
inline constexpr int kChangeCountCleared = 2;

// Everything the sync engine uses of its open library, and nothing more. The
// library document implements it; tests use a fake.
//
// Threads: the properties may be read from any thread (the sync queues
// read them); implementations make them thread-safe. The operations are
// called on the main thread.
class MxSyncEnvironment
{
public:
    virtual ~MxSyncEnvironment() = default;

    // The package folder; empty while the document has no file, which means
    // the library cannot be synced.
    virtual QUrl fileURL() const = 0;
    // Every file access to the package: "info.json", transactions, assets.
    virtual std::shared_ptr<MxStorage> storage() const = 0;
    // The library's main context; local changes are observed on it, rounds
    // work in private children of it. Null before the database is open.
    virtual std::shared_ptr<Context> moc() const = 0;
    // True once the library is closing or closed: long work stops before it
    // touches the library again.
    virtual bool isClosing() const = 0;
    // The number of sync operations made so far; each round takes it as its
    // number and adds 1.
    virtual qint64 opCount() const = 0;
    virtual void setOpCount(qint64 count) = 0;
    // Whether the one-time set-up after the first round has run.
    virtual bool didCompleteInitialSetup() const = 0;
    virtual void setDidCompleteInitialSetup(bool done) = 0;
    // The package presenter, whose delegate the manager becomes while it observes.
    virtual std::shared_ptr<MxSyncPresenter> presenter() const = 0;
    // The per-library object whose default currency a round refreshes.
    virtual std::shared_ptr<AppWorkspace> workspace() const = 0;
    // The library's shared settings record (in the main context); null
    // without a context.
    virtual SettingsSchema *settingsShare() = 0;
    // The library's duplicate cache, kept in step by the write loop and the
    // apply step and filled after the first round; none: nothing to keep.
    // Thread-safe itself; lives as long as the library.
    virtual DuplicateCache *duplicatesCache() { return nullptr; }

    // Shows the overlay that downloads package files not yet delivered.
    virtual void showICloudDownloadDialog() = 0;
    // The one-time import of old settings during the first set-up.
    virtual void migrateSettings() = 0;
    // The document's change counter (kChangeCountCleared from the read loop).
    virtual void updateChangeCount(int changeKind) = 0;

    // The sender of the notifications the engine posts about this library
    // (mx_didFinishStartupSync), so that observers tell libraries apart: the
    // library document itself.
    virtual const void *notificationSender() const { return this; }
    // The progress of a round for the loading view, from the sync queue: the
    // transaction files counted in a fresh build, each transaction applied,
    // the end of the round's transactions. Default: nothing.
    virtual void syncTransactionTotal(qint64 /*filesCounted*/) {}
    virtual void syncTransactionApplied() {}
    virtual void syncFinishTransactions() {}
};

} // namespace kelvara
