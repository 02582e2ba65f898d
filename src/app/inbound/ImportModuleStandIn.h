#pragma once

#include "core/foundation/threading/OperationQueue.h"
#include "core/library/LibraryModules.h"

namespace kelvara {

// The import module of the program while the import pipeline is not part of
// it: a real import queue (suspended while the library loads, as every
// module's), and every request logged as a warning "#import No import
// pipeline: <what>" instead of imported. It lets the roads into the program
// (opened files, links, share packages, scripts) reach a library and be
// traced.
//
// Main thread, as every module; the queue is thread-safe.
class ImportModuleStandIn : public LibraryImportModule
{
public:
    OperationQueue &importQueue() override { return m_queue; }

    void addImport(const QList<QUrl> &urls) override;
    void addImport(const QByteArray &data, const QString &uti) override;
    void addImportURLs(const QList<QUrl> &urls, const Session &session) override;
    void addImportData(const QByteArray &data, const QString &uti, const Session &session,
                       const std::optional<QString> &existingObjectUID) override;
    void addImportURL(const QUrl &url, const Session &session, const std::optional<QString> &existingObjectUID) override;
    void addImportItem(const QUrl &url, const Session &session, const std::optional<QString> &sourceURLString,
                       const std::optional<QString> &suggestedTitle) override;
    void addImportWithJson(const QVariant &json, const Session &session, const std::optional<QString> &via,
                           const std::optional<QUrl> &baseURL) override;
    void importFromGrandTotal(const QVariantList &invoices) override;

private:
    OperationQueue m_queue{1};
};

} // namespace kelvara
