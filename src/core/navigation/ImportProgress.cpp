/*
 * Turns a loose map of progress values into the state of the sidebar's bar, stop button and
 * archive toggle, and cancels a module's whole import queue. The first part only computes; the
 * second acts on the queue and reports back through the application's event loop.
 */
#include "core/navigation/ImportProgress.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/threading/OperationQueue.h"
#include "core/library/LibraryModules.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QMetaType>

namespace kelvara {

namespace {

// Checks the stored type instead of letting QVariant convert: the text "5" or a Boolean true
// counts as 0, not as 5 or 1.
double numberOr0(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Double:
    case QMetaType::Float:
    case QMetaType::Long:
    case QMetaType::ULong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return value.toDouble();
    default:
        return 0;
    }
}

} // namespace

std::optional<ImportProgressDisplay> importProgressDisplay(const QVariantMap &userInfo, bool cancelled)
{
    if (userInfo.isEmpty())
        return std::nullopt;
    const double max = numberOr0(userInfo.value(QStringLiteral("max")));
    const double value = numberOr0(userInfo.value(QStringLiteral("value")));
    const QVariant cancellableValue = userInfo.value(QStringLiteral("cancellable"));
    const std::optional<bool> cancellable = cancellableValue.metaType().id() == QMetaType::Bool
                                                ? std::optional<bool>(cancellableValue.toBool())
                                                : std::nullopt;
    ImportProgressDisplay display;
    display.maximum = max;
    display.value = value;
    display.indicatorHidden = value >= max;
    display.archiveButtonHidden = value < max;
    display.indeterminate = value == 0 || cancelled || max == 1;
    // Comparing the optional with false holds only for a stored false, so an absent "cancellable"
    // leaves the button shown. With max 10, value 4 and nothing else it shows; at value 10 it
    // hides.
    display.stopButtonHidden = cancelled || value >= max ? true : cancellable == false;
    return display;
}

void stopAllImports(LibraryImportModule &module, std::function<void()> stopped)
{
    OperationQueue &queue = module.importQueue();
    log.debug(QStringLiteral("Stop all imports <OperationQueue: %1 operations>").arg(queue.operationCount()));
    queue.cancelAllOperations();
    // Always a later turn of the main thread, also when the queue is empty
    // now: the caller finishes its own changes first.
    queue.whenEmpty([stopped = std::move(stopped)] {
        QMetaObject::invokeMethod(QCoreApplication::instance(), stopped, Qt::QueuedConnection);
    });
}

} // namespace kelvara
