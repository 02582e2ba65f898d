// The last step of an import: the source file to the trash, when the
// session asks for it.

#include "core/importer/MVImportOperation.h"

#include "core/importer/SourceTrash.h"
#include "core/library/Library.h"
#include "core/library/MVImportSession.h"

#include <QCoreApplication>
#include <QTimer>

namespace kelvara {
namespace {

constexpr std::chrono::milliseconds kTrashDelay{2000};

void runOnMainAfter(std::chrono::milliseconds delay, std::function<void()> action)
{
    QCoreApplication *application = QCoreApplication::instance();
    if (!application)
        return;
    QMetaObject::invokeMethod(
        application,
        [application, delay, action = std::move(action)] { QTimer::singleShot(delay, application, action); },
        Qt::QueuedConnection);
}

} // namespace

void MVImportOperation::trashSourceFileIfNeeded()
{
    if (!importSession || !importSession->deleteAfterImport || !assetOriginal || !m_sourcePath)
        return;
    // The item the user handed over: a symbolic link, never its target.
    const QString path = *m_sourcePath;
    const std::weak_ptr<Library> weakLibrary = m_library;
    const std::shared_ptr<const ImportOperationServices> services = m_services;
    auto move = [path, weakLibrary, services] { SourceTrash::moveFileToTrash(path, weakLibrary.lock(), *services); };
    if (services->runOnMainAfter)
        services->runOnMainAfter(kTrashDelay, std::move(move));
    else
        runOnMainAfter(kTrashDelay, std::move(move));
}

} // namespace kelvara
