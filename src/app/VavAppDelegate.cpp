/*
 * Supplies the actions shared by applications of this family, mostly by passing them on to the
 * log, the log file store and the crash reporter. The settings for the reporter come from virtual
 * methods, so the subclass decides them.
 */
#include "app/VavAppDelegate.h"

#include "core/foundation/files/FileManagerHelpers.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/logging/VarIvo.h"
#include "core/foundation/types/Identifiers.h"
#include "core/support/VavManager.h"
#include "gui/ui/FileManagerReveal.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QUrl>

namespace kelvara {

VavAppDelegate::VavAppDelegate(QObject *parent) : QObject(parent) {}

void VavAppDelegate::startCrashReporting(VavManager &manager) const
{
    manager.configure(crashReporterDSN(), crashReporterURL(), crashReporterTags());
}

QVariantMap VavAppDelegate::supportContext() const
{
    return m_supportContext.value();
}

void VavAppDelegate::setSupportContext(const QVariantMap &context)
{
    // The value sits in a thread-safe holder, so a reader on another thread gets a whole map,
    // before or after this change.
    m_supportContext.setValue(context);
}

void VavAppDelegate::doOpenLogFile() const
{
    const QString logFile = VarIvo::sharedObject().pathOfCurrentLogFile();
    const QString folder = QFileInfo(logFile).absolutePath();
    // A file already in the folder is kept, even if the extension's log has grown since. Names
    // alone are compared, so of two logs with the same file name the first is copied.
    for (const QString &extensionLog : VarIvo::getExtensionLogFiles()) {
        const QString target = folder + u'/' + QFileInfo(extensionLog).fileName();
        if (!QFile::exists(target))
            mvForceCopy(QUrl::fromLocalFile(extensionLog), QUrl::fromLocalFile(target));
    }
    revealInFileManager(logFile);
}

void VavAppDelegate::doError() const
{
    log.error(QStringLiteral("This is a test error: %1").arg(uuid()));
}

void VavAppDelegate::doCrash() const
{
    log.info(QStringLiteral("Breadcrumb? Hope so!"));
    log.warning(QStringLiteral("Warning..."));
    log.error(QStringLiteral("ERROR MESSAGE"));
}

} // namespace kelvara
