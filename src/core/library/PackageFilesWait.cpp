/*
 * Runs one package download and passes its events on as Qt signals. The callbacks hold this object
 * through a QPointer, so an event that arrives after its destruction is dropped.
 */
#include "core/library/PackageFilesWait.h"

#include <QPointer>

namespace kelvara {

PackageFilesWait::PackageFilesWait(Settings settings, QObject *parent)
    : QObject(parent), m_settings(std::move(settings))
{
}

PackageFilesWait::~PackageFilesWait()
{
    if (m_download)
        m_download->cancel();
}

void PackageFilesWait::start(const QString &packageFolder)
{
    const QPointer<PackageFilesWait> self(this);
    PackageDownload::Events events;
    events.scanned = [self](int total) {
        if (self)
            Q_EMIT self->scanned(total);
    };
    events.progressed = [self](int downloaded, int total) {
        if (self)
            Q_EMIT self->progressed(downloaded, total);
    };
    events.finished = [self](const Result<void> &outcome) {
        if (!self)
            return;
        // Released before the signal, so slots see isWaiting() as false, and a slot that calls
        // start() again does not have its new download reset here.
        self->m_download.reset();
        Q_EMIT self->finished(outcome);
    };
    m_download = PackageDownload::start(packageFolder, m_settings, std::move(events));
}

void PackageFilesWait::cancel()
{
    if (m_download)
        m_download->cancel();
}

} // namespace kelvara
