#pragma once

#include "core/foundation/threading/OperationQueue.h"
#include "core/importer/ImportModuleServices.h"
#include "core/library/LibraryModules.h"

#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

namespace kelvara {

class DocumentSchema;
class ImportRecognition;
class Library;

// The import module of one open library (`MVImport`): it owns the library's
// import queue, turns the number of import operations on it into the
// progress of the window, bundles the document changes of a burst of imports
// into one undo step "Import", stops every import on request, and starts
// imports: files and folders, bytes, web addresses and document JSON
// records, each run ending with its session's completion operation where
// the starter makes one.
//
// The queue runs one operation at a time while the library loads and four
// once it is ready (the library sets the width); every operation it runs is
// safe beside another.
//
// Threads: made, used and released on the main thread. The queue may be
// reached from any thread; changes of its count are taken to the main
// thread, where the progress, its notification and the undo group live.
// Progress refreshes are coalesced: changes that come while one refresh is
// waiting are taken by it, so the work per change stays constant however
// long the queue is.
class MVImport : public QObject, public LibraryImportModule
{
    Q_OBJECT

public:
    MVImport(Library &library, ImportModuleServices services = {});
    ~MVImport() override;
    Q_DISABLE_COPY_MOVE(MVImport)

    OperationQueue &importQueue() override { return *m_queue; }
    const ImportModuleServices &services() const { return m_services; }

    // The largest number of queued import operations seen since the queue
    // last held none, and how many of them are done.
    int progressMax() const { return m_progressMax; }
    int progressValue() const { return m_progressValue; }

    // `stopAll(completionBlock:)`: cancels every operation of the queue;
    // `completion`, when given, runs on a background thread once every
    // operation has finished, unless the module has gone by then.
    void stopAll(std::function<void()> completion = {});

    // `refreshOperationProgress()` and `updateOperationCount(_:)`.
    void refreshOperationProgress();
    void updateOperationCount(int count);

    // --- Starters ---------------------------------------------------------------------

    void addImport(const QList<QUrl> &urls) override { addImportURLs(urls, nullptr); }
    void addImport(const QByteArray &data, const QString &uti) override;
    // `addImport(urls:session:)`: a library in the list is opened instead;
    // otherwise one import per candidate, PDFs first, then the completion
    // operation. Without a session a manual one is made.
    void addImportURLs(const QList<QUrl> &urls, const Session &session) override;
    void addImportData(const QByteArray &data, const QString &uti, const Session &session,
                       const std::optional<QString> &existingObjectUID) override;
    void addImportURL(const QUrl &url, const Session &session, const std::optional<QString> &existingObjectUID) override;
    void addImportItem(const QUrl &url, const Session &session, const std::optional<QString> &sourceURLString,
                       const std::optional<QString> &suggestedTitle) override;
    void addImportWithJson(const QVariant &json, const Session &session, const std::optional<QString> &via,
                           const std::optional<QUrl> &baseURL) override;
    // The invoices of a GrandTotal export, in one session; an invoice found
    // again gets no duplicate mark.
    void importFromGrandTotal(const QVariantList &invoices) override;
    // The services' `selectRecentImports`, else the default posting.
    void selectRecentImports() override;

    // `makeImportCompletionOperation(session:)`: "import.completion", whose
    // body has the main thread run finishImportSession() while the module
    // exists.
    std::shared_ptr<MxAsyncOperation> makeImportCompletionOperation(const Session &session) override;
    // The completion report: the notification, the error alert, the save.
    void finishImportSession(const Session &session, Library &library);

    void detachLibrary() override;
    void reprocess(const QString &documentUID, bool forceOCR, bool applyValues) override;
    // `reprocessDocuments(uids:forceOCR:applyValues:)`: one queued run over
    // the documents (empty uids dropped; nothing for none), each busy while
    // it is recognised again; the run stops between documents when the
    // library closes, and ends with mx_shouldUpdateView on the main thread.
    void reprocessDocuments(const QStringList &uids, bool forceOCR, bool applyValues) override;
    // The same queued run for one document whose file is read anew from
    // `firstNewPage` on.
    void reprocessAppendedPages(const QString &documentUID, int firstNewPage) override;

Q_SIGNALS:
    // After every update of progressMax() and progressValue().
    void progressChanged(int max, int value);

private:
    struct Shared;

    std::shared_ptr<Library> library() const { return m_library.lock(); }
    void setLongUndoGroup(bool open);
    void queueOperation(const ImportRequest &request);
    // One queued reprocessing run over the documents (empty uids dropped),
    // `step` doing the work on each.
    void queueReprocessing(const QStringList &uids,
                           const std::function<void(ImportRecognition &, DocumentSchema &)> &step);
    void queueJSONRecord(const QVariantMap &record, const Session &session, const std::optional<QString> &via,
                         const std::optional<QUrl> &baseURL);
    void sendImportNotification(const MVImportSession &session, Context &moc);
    void showImportErrors(const MVImportSession &session);

    std::weak_ptr<Library> m_library;
    ImportModuleServices m_services;
    std::shared_ptr<Shared> m_shared;
    std::shared_ptr<OperationQueue> m_queue;
    int m_progressMax = 0;
    int m_progressValue = 0;
};

} // namespace kelvara
