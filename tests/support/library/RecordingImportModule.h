#pragma once

// An import module with a real queue that notes what it is handed.

#include "core/foundation/threading/OperationQueue.h"
#include "core/library/LibraryModules.h"
#include "core/library/MVImportSession.h"

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QStringList>
#include <QUrl>

#include <mutex>

namespace kelvara::test {

// The calls with a session note one line each in `calls` ("files <path>",
// "data <uti> <hex>", "url <url>", "item <url> source=<s> title=<t>",
// "json <type>", "grandtotal <count>", "reprocess <uid> <ocr> <apply>",
// "reprocess <uid> appended from <first new page>"),
// with their session beside it in `sessions`. The user's own imports
// (addImport()) land in importedUrls and importedData.
//
// Threads: reprocess() may come from the import queue's threads, so the
// calls are noted under `lock`: read them with callsNow() while operations
// may run. Everything else is main thread only.
class RecordingImportModule : public LibraryImportModule
{
public:
    OperationQueue &importQueue() override { return queue; }

    void addImport(const QList<QUrl> &urls) override { importedUrls += urls; }
    void addImport(const QByteArray &data, const QString &uti) override { importedData.append({data, uti}); }

    void addImportURLs(const QList<QUrl> &urls, const Session &session) override
    {
        for (const QUrl &url : urls)
            note(QStringLiteral("files ") + (url.isLocalFile() ? url.toLocalFile() : url.toString()), session);
    }
    void addImportData(const QByteArray &data, const QString &uti, const Session &session,
                       const std::optional<QString> &) override
    {
        note(QStringLiteral("data %1 %2").arg(uti, QString::fromLatin1(data.toHex())), session);
        lastData = data;
    }
    void addImportURL(const QUrl &url, const Session &session, const std::optional<QString> &) override
    {
        note(QStringLiteral("url ") + url.toString(), session);
    }
    void addImportItem(const QUrl &url, const Session &session, const std::optional<QString> &source,
                       const std::optional<QString> &title) override
    {
        note(QStringLiteral("item %1 source=%2 title=%3")
                 .arg(url.toString(), source.value_or(QStringLiteral("-")), title.value_or(QStringLiteral("-"))),
             session);
    }
    void addImportWithJson(const QVariant &json, const Session &session, const std::optional<QString> &,
                           const std::optional<QUrl> &) override
    {
        note(QStringLiteral("json ") + QString::fromLatin1(json.typeName()), session);
    }
    void importFromGrandTotal(const QVariantList &invoices) override
    {
        note(QStringLiteral("grandtotal %1").arg(invoices.size()), nullptr);
    }
    std::shared_ptr<MxAsyncOperation> makeImportCompletionOperation(const Session &session) override
    {
        completionsFor.append(session);
        return std::make_shared<BlockOperation>([] {});
    }
    void reprocess(const QString &uid, bool forceOCR, bool applyValues) override
    {
        note(QStringLiteral("reprocess %1 %2 %3").arg(uid).arg(forceOCR).arg(applyValues), nullptr);
    }
    void reprocessAppendedPages(const QString &uid, int firstNewPage) override
    {
        note(QStringLiteral("reprocess %1 appended from %2").arg(uid).arg(firstNewPage), nullptr);
    }
    void detachLibrary() override { detached = true; }

    QStringList callsNow() const
    {
        std::lock_guard locker(lock);
        return calls;
    }

    OperationQueue queue{1};
    QList<QUrl> importedUrls;
    QList<QPair<QByteArray, QString>> importedData;
    QByteArray lastData;
    bool detached = false;

    QStringList calls;       // guarded by lock
    QList<Session> sessions; // guarded by lock
    QList<Session> completionsFor; // the sessions completion operations were made for
    mutable std::mutex lock;

private:
    void note(const QString &call, const Session &session)
    {
        std::lock_guard locker(lock);
        calls.append(call);
        sessions.append(session);
    }
};

} // namespace kelvara::test
