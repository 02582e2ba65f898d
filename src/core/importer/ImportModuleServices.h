#pragma once

#include "core/library/LibraryModules.h"

#include <QByteArray>
#include <QString>
#include <QUrl>
#include <QVariantMap>

#include <functional>
#include <memory>
#include <optional>

namespace kelvara {

class Context;
class DocumentSchema;
class MxAsyncOperation;
struct ImportOperationServices;

// One import as a starter asks for it: the fields it sets on the import
// operation before queueing it.
struct ImportRequest
{
    QString name; // "import.url" or "import.data"
    LibraryImportModule::Session session;
    std::optional<QUrl> url;
    std::optional<QByteArray> importData;
    std::optional<QString> importUTI;
    std::optional<QString> objectUID;
    std::optional<QString> sourceURLString;
    std::optional<QString> suggestedTitle;
};

// The summary of a run for the desktop's notification service.
struct ImportNotificationContent
{
    QString identifier; // "import-<uuid>"
    QString title;
    QString subtitle;
    QString body;
    QVariantMap userInfo; // {"uid": the document's uid} when it has one
    // A PNG of the document's first page over white, in the temporary folder;
    // empty without one.
    QString attachmentPath;
};

// What the import module uses of the world around it. Every member may be
// left empty for its default; the program installs the real ones, tests
// their fakes. Main thread, except `makeOperation` (any thread).
struct ImportModuleServices
{
    // Handed to every import operation.
    std::shared_ptr<const ImportOperationServices> operationServices;
    // Makes the import operation for a request, its fields set; nothing when
    // it cannot be made. Default: none can be made (the starters log it).
    std::function<std::shared_ptr<MxAsyncOperation>(const std::shared_ptr<Library> &library,
                                                    const ImportRequest &request)>
        makeOperation;
    // Fills `document` from one document JSON record (in the document's
    // context, on its thread); in duplicate mode only what the record's
    // duplicate keys allow. Default: nothing is written.
    std::function<void(DocumentSchema &document, const QVariantMap &record, bool isDuplicate,
                       const std::optional<QUrl> &baseURL)>
        fillFromJSON;
    // Updates the exchange rate of a document of the main context.
    // Default: nothing.
    std::function<void(DocumentSchema &document)> updateExchangeRate;
    // Hands the summary to the desktop; false with `error` set when it was
    // refused. Default: a log line.
    std::function<bool(const ImportNotificationContent &content, QString *error)> deliverNotification;
    // The modal alert that lists failed entries. Default: the library's
    // error alert with both texts.
    std::function<void(const QString &message, const QString &informativeText)> showImportErrors;
    // Opens a library package or folder that was handed over for import.
    // Default: a log line.
    std::function<void(const QUrl &library)> openLibrary;
    // Offers to watch a folder the user imports by hand. Default: nothing.
    std::function<void(const QUrl &folder)> offerToWatchFolder;
    // Shows the recent imports (every import road asks through
    // `MVImport::selectRecentImports()`). Default: mx_shouldSelectTreeNode
    // for "filter/recent" on the default notification centre.
    std::function<void()> selectRecentImports;
};

} // namespace kelvara
