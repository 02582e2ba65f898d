/*
 * Drives one camera by posting jobs to the backend and handing their results back to the main
 * thread. Jobs share ownership of the backend and of the closed flag, so both outlive the session
 * while work is queued. The session itself is held weakly and used on the main thread alone. The
 * flag is tested before camera work and again before a result is delivered, since close() may come
 * in between.
 */
#include "core/scanner/CameraSession.h"

#include "core/foundation/threading/MainThread.h"

#include <QPointer>

namespace kelvara {

CameraSession::CameraSession(std::shared_ptr<CameraBackend> backend, ScanDeviceInfo device, QObject *parent)
    : QObject(parent), m_backend(std::move(backend)), m_device(std::move(device))
{
}

CameraSession::~CameraSession()
{
    close();
}

void CameraSession::open()
{
    if (*m_closed)
        return;
    QPointer<CameraSession> self(this);
    std::shared_ptr<CameraBackend> backend = m_backend;
    std::shared_ptr<std::atomic<bool>> closed = m_closed;
    backend->post([backend, self, closed] {
        if (*closed)
            return;
        // Folds opening and listing into one result, so onOpened gets the first error of either
        // step.
        Result<QList<CameraFile>> listed = [&]() -> Result<QList<CameraFile>> {
            if (const Result<void> opened = backend->open(); !opened)
                return opened.error();
            return backend->photos();
        }();
        mxOnMainAsync([self, listed] {
            if (!self || *self->m_closed)
                return;
            self->m_open = listed.ok();
            if (listed)
                self->m_photos = listed.value();
            if (self->onOpened)
                self->onOpened(listed);
        });
        if (listed)
            readThumbnails(backend, self, closed, listed.value(), 0);
    });
}

// A thumbnail that fails is passed over without a callback, and the index still moves on, so it
// keeps matching the photo list.
void CameraSession::readThumbnails(const std::shared_ptr<CameraBackend> &backend, const QPointer<CameraSession> &self,
                                   const std::shared_ptr<std::atomic<bool>> &closed, const QList<CameraFile> &photos, int index)
{
    // One thumbnail per job, each job asking for the next: a download asked
    // for meanwhile runs before the thumbnails still to come.
    if (index >= photos.size())
        return;
    backend->post([backend, self, closed, photos, index] {
        if (*closed)
            return;
        if (const Result<QImage> thumbnail = backend->thumbnail(photos[index]); thumbnail)
            mxOnMainAsync([self, index, image = thumbnail.value()] {
                if (self && !*self->m_closed && self->onThumbnail)
                    self->onThumbnail(index, image);
            });
        readThumbnails(backend, self, closed, photos, index + 1);
    });
}

void CameraSession::download(const QList<CameraFile> &files)
{
    if (!m_open || *m_closed || files.isEmpty())
        return;
    // onBusyChanged marks only the change from idle: asking for 2 more files while 3 are pending
    // raises the count to 5 silently.
    const bool wasBusy = isBusy();
    m_downloading += int(files.size());
    if (!wasBusy && onBusyChanged)
        onBusyChanged();
    QPointer<CameraSession> self(this);
    std::shared_ptr<CameraBackend> backend = m_backend;
    std::shared_ptr<std::atomic<bool>> closed = m_closed;
    for (const CameraFile &file : files) {
        backend->post([backend, self, closed, file] {
            // The empty error only fills the result; the flag is never reset, so the main thread
            // drops it.
            Result<QByteArray> data = *closed ? Result<QByteArray>(Error{}) : backend->download(file);
            mxOnMainAsync([self, file, data] {
                if (!self || *self->m_closed)
                    return;
                // Failed downloads count down too, and the last file's onDownloaded already sees
                // isBusy() false.
                --self->m_downloading;
                if (self->onDownloaded)
                    self->onDownloaded(file, data);
                // onDownloaded may have deleted the session, so self is tested again.
                if (self && !self->isBusy() && self->onBusyChanged)
                    self->onBusyChanged();
            });
        });
    }
}

// The flag is set before the closing job is posted, so jobs queued earlier skip their camera work.
// A closed session cannot be reopened.
void CameraSession::close()
{
    if (*m_closed)
        return;
    *m_closed = true;
    m_open = false;
    m_downloading = 0;
    std::shared_ptr<CameraBackend> backend = m_backend;
    backend->post([backend] { backend->close(); });
}

} // namespace kelvara
