/*
 * Builds a sample library on disk and later queues the rendering of its PDF files.
 * writeSampleLibrary() gives writeLibraryPackage() a callback that runs the script and keeps its
 * answer, which is then saved as JSON in the package; generateFakeData() adds the cleanup and the
 * log line, and the background variant wraps that in a future. Once the library is open,
 * enqueueFakePdfOperations() reads the saved file back, turns its invoices into operations and
 * deletes it. That file carries the invoices from the first phase to the second.
 */
#include "core/create/SampleLibrary.h"

#include "core/analysis/JavascriptFakeAPI.h"
#include "core/create/FakePdfOperation.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/json/JsonReader.h"
#include "core/foundation/json/MxJSONEncoder.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/Library.h"
#include "core/storage/MxStorage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPromise>
#include <QThreadPool>

#include <memory>

namespace kelvara {

namespace {

Error generationFailed()
{
    return Error::make(QString::fromLatin1(kSampleLibraryErrorDomain), SampleLibraryError::generationFailed,
                       QStringLiteral("The sample content could not be generated."));
}

Result<CreatedLibrary> writeSampleLibrary(const QUrl &url, const QVariantList &changes,
                                          const SampleLibraryRequest &request)
{
    QVariantMap content;
    // The callback has two results: the change set it returns, and the script's answer it leaves
    // in `content` for the file written below. `content` is filled only on the path that returns
    // no error.
    Result<CreatedLibrary> created = writeLibraryPackage(url, request.password, [&]() -> Result<QVariantList> {
        QList<double> rates;
        for (const TaxRate &rate : request.taxRates)
            rates.append(rate.rate);
        JavascriptFakeAPI script;
        const std::optional<QVariantMap> answer = script.createFakeContent(request.count, request.currency, rates);
        const QVariant items = answer ? answer->value(QStringLiteral("items")) : QVariant();
        // Without an answer `items` is an invalid variant, so this one test covers a missing
        // answer, a missing "items" and an "items" of another type.
        if (items.typeId() != QMetaType::QVariantList)
            return generationFailed();
        content = *answer;
        return changes + items.toList();
    });
    if (!created)
        return created;

    // Written after the package is complete. A failure here still fails the whole creation, and
    // generateFakeData() then discards the package.
    const QByteArray json = MxJSONEncoder().encodeToData(content);
    const QString path = QDir(url.toLocalFile()).filePath(QString::fromLatin1(kFakeContentFileName));
    if (const Result<void> written = writeFileAtomicallyEnsuringFolder(path, json); !written)
        return written.error();
    return created;
}

} // namespace

Result<CreatedLibrary> generateFakeData(const QUrl &url, const QVariantList &changes,
                                        const SampleLibraryRequest &request)
{
    Result<CreatedLibrary> created = writeSampleLibrary(url, changes, request);
    if (!created) {
        // What was made goes to the Trash; a failure of that move is ignored.
        if (QFileInfo::exists(url.toLocalFile()))
            QFile::moveToTrash(url.toLocalFile());
        log.error(QStringLiteral("Error writing changes: ") + created.error().message);
    }
    return created;
}

QFuture<Result<CreatedLibrary>> generateFakeDataInBackground(const QUrl &url, const QVariantList &changes,
                                                             const SampleLibraryRequest &request)
{
    // QPromise cannot be copied; the shared pointer lets the closure be copied and keeps the
    // promise alive until the worker has finished it. The arguments are captured by value because
    // this function returns without waiting for the worker.
    auto promise = std::make_shared<QPromise<Result<CreatedLibrary>>>();
    QFuture<Result<CreatedLibrary>> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, url, changes, request] {
        promise->addResult(generateFakeData(url, changes, request));
        promise->finish();
    });
    return future;
}

QList<QVariantMap> fakePdfInfos(const QByteArray &json)
{
    const Result<QVariant> parsed = JsonReader(JsonReader::Options{false, false, false}).read(json);
    if (!parsed || parsed.value().typeId() != QMetaType::QVariantMap)
        return {};
    const QVariant pdf = parsed.value().toMap().value(QStringLiteral("pdf"));
    if (pdf.typeId() != QMetaType::QVariantList)
        return {};
    QList<QVariantMap> infos;
    // An entry that is no object is skipped and does not spoil the rest of the list.
    for (const QVariant &entry : pdf.toList()) {
        if (entry.typeId() == QMetaType::QVariantMap)
            infos.append(entry.toMap());
    }
    return infos;
}

void enqueueFakePdfOperations(Library &library)
{
    const std::shared_ptr<MxStorage> storage = library.storage();
    if (library.fileURL().isEmpty() || !storage)
        return;
    const QStringList path{QString::fromLatin1(kFakeContentFileName)};
    const Result<std::optional<QByteArray>> bytes = storage->readRaw(path, true, false);
    // A failed read and an absent file both end the run before the removal, so a file that could
    // not be read stays for a later opening.
    if (!bytes || !bytes.value())
        return;

    const QList<QVariantMap> infos = fakePdfInfos(*bytes.value());
    OperationQueue *queue = library.importQueue();
    if (queue && !infos.isEmpty()) {
        // shared_from_this() requires that the library is already held by a shared pointer. All
        // operations of one run are given the same scripts object.
        const std::shared_ptr<Library> owner = library.shared_from_this();
        const std::shared_ptr<FakePdfScripts> scripts = makeFakePdfScripts();
        for (const QVariantMap &info : infos)
            queue->addOperation(std::make_shared<FakePdfOperation>(owner, info, scripts));
        log.info(QStringLiteral("#import Queued ") + QString::number(infos.size())
                 + QStringLiteral(" sample PDF files for library ") + library.logLabel());
    }

    // Queued once per sample library: the file goes, whatever it held.
    if (const Result<QUrl> file = storage->fileUrl(path); file && !QFile::remove(file.value().toLocalFile()))
        log.warning(QStringLiteral("Could not remove ") + file.value().toLocalFile());
}

} // namespace kelvara
