/*
 * Runs one scanner session for the older dialog: options and scans are posted as jobs to the
 * backend, and their results return to the main thread through the callbacks. State such as
 * m_open, m_busy and m_options is changed on the session's side, never inside a backend job. Jobs
 * hold the backend by shared pointer and the session by QPointer, so the backend outlives its
 * queued work while results for a destroyed or closed session are dropped. open() must have
 * succeeded before setOption() or scan() does anything, and close() is final.
 */
#include "core/scanner/LegacyScannerSession.h"

#include "core/foundation/threading/MainThread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QUuid>

#include <cerrno>

namespace kelvara {

// The random part of the folder name keeps sessions under the same temporary root apart; close()
// removes the folder.
LegacyScannerSession::LegacyScannerSession(std::shared_ptr<ScanBackend> backend, ScanDeviceInfo device,
                                           QString temporaryRoot, QObject *parent)
    : QObject(parent)
    , m_backend(std::move(backend))
    , m_device(std::move(device))
    , m_folder(QDir(temporaryRoot).filePath(QStringLiteral("mxscan-") + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper()))
{
    // A folder that cannot be made shows when the first page cannot be written.
    QDir().mkpath(m_folder);
}

LegacyScannerSession::~LegacyScannerSession()
{
    close();
}

// Applies the start values in the given order before reading the options, so the first list the
// dialog sees already reflects them. If opening fails, neither step runs and the options stay
// empty.
void LegacyScannerSession::open(const QList<QPair<QString, QString>> &startValues)
{
    if (m_closed)
        return;
    QPointer<LegacyScannerSession> self(this);
    std::shared_ptr<ScanBackend> backend = m_backend;
    backend->post([backend, self, startValues] {
        ScanOutcome<QList<ScanSourceKind>> result = backend->open();
        QList<ScanOption> options;
        if (result.ok()) {
            for (const auto &[name, value] : startValues)
                backend->setOption(name, value);
            options = backend->options();
        }
        ScanStatus status;
        if (!result.ok())
            status = result.error();
        mxOnMainAsync([self, status, options] {
            if (!self || self->m_closed)
                return;
            // An empty status means success, here and in the other callbacks.
            self->m_open = !status;
            self->m_options = options;
            if (self->onOpened)
                self->onOpened(status);
            if (!status && self->onOptionsChanged)
                self->onOptionsChanged();
        });
    });
}

void LegacyScannerSession::setOption(const QString &name, const QString &value)
{
    if (!m_open || m_closed)
        return;
    std::shared_ptr<ScanBackend> backend = m_backend;
    backend->post([backend, name, value] { backend->setOption(name, value); });
    // Setting one option can change others, so the whole list is read again, in a job queued after
    // the change.
    readOptions();
}

void LegacyScannerSession::readOptions()
{
    QPointer<LegacyScannerSession> self(this);
    std::shared_ptr<ScanBackend> backend = m_backend;
    backend->post([backend, self] {
        QList<ScanOption> options = backend->options();
        mxOnMainAsync([self, options] {
            if (!self || self->m_closed)
                return;
            self->m_options = options;
            if (self->onOptionsChanged)
                self->onOptionsChanged();
        });
    });
}

namespace {

// Moves the scan's page files into `folder` under names no file there has,
// in page order, up to the first that cannot be moved; `status` names why.
struct MovedPages
{
    // Holds the pages moved before a failure too, so files and an error in status can come
    // together.
    QStringList files;
    ScanStatus status;
};

MovedPages movedInto(const QStringList &files, const QString &folder)
{
    MovedPages moved;
    const QFileInfo target(folder);
    // A symbolic link is refused even when it leads to a folder.
    if (!target.isDir() || target.isSymLink()) {
        moved.status = ScanError::device(Error{QStringLiteral("scan.folder"), ENOTDIR,
                                               QStringLiteral("The folder for scans is missing: ") + folder});
        return moved;
    }
    // Eight hex digits shared by the pages of one scan: three pages become scan-1a2b3c4d-1.png to
    // scan-1a2b3c4d-3.png for that id.
    const QString id = QUuid::createUuid().toString(QUuid::Id128).left(8);
    for (qsizetype page = 0; page < files.size(); ++page) {
        const QString path = QDir(folder).filePath(QStringLiteral("scan-%1-%2.png").arg(id).arg(page + 1));
        // rename() refuses a name that is taken: nothing of the user's is written over.
        if (!QFile::rename(files[page], path)) {
            moved.status = ScanError::device(Error{QStringLiteral("scan.folder"), EIO,
                                                   QStringLiteral("The scanned page could not be saved in ") + folder});
            // Stopping here keeps the saved pages an unbroken run from page 1.
            break;
        }
        moved.files.append(path);
    }
    return moved;
}

} // namespace

// Without fileFolder the pages are handed over as bytes through onPage; with it they are moved
// there and their paths go to onPageFile. Either way onScanEnded comes last. A call while another
// scan runs is ignored.
void LegacyScannerSession::scan(const std::optional<QString> &fileFolder)
{
    if (!m_open || m_closed || m_busy)
        return;
    setBusy(true);
    m_cancelRequested = false;
    // Called directly, before the job is queued, so a cancel() made once scan() has returned comes
    // after it.
    m_backend->prepareRun();
    QPointer<LegacyScannerSession> self(this);
    std::shared_ptr<ScanBackend> backend = m_backend;
    // A folder of the scan's own, gone when it ends: the pages of a
    // cancelled scan are not left under the names the next one writes.
    const QString folder = QDir(m_folder).filePath(QStringLiteral("run-%1").arg(++m_scans));
    backend->post([backend, self, folder, fileFolder] {
        QDir().mkpath(folder);
        ScanOutcome<ScanRun> run = backend->scanAsSet(folder, {});
        // The pages are read here, off the main thread, and their files
        // removed; in file mode they move to the chosen folder instead.
        QList<QByteArray> pages;
        QStringList files;
        ScanStatus status;
        if (!run.ok()) {
            status = run.error();
        } else if (fileFolder) {
            // Only pages moved out of the run folder survive, as that folder is removed below.
            MovedPages moved = movedInto(run.value().files, *fileFolder);
            files = moved.files;
            status = moved.status;
        } else {
            for (const QString &path : run.value().files) {
                QFile file(path);
                if (file.open(QIODevice::ReadOnly))
                    pages.append(file.readAll());
                QFile::remove(path);
            }
        }
        QDir(folder).removeRecursively();
        mxOnMainAsync([self, status, pages, files] {
            if (!self || self->m_closed)
                return;
            // A callback may destroy the session, so self is tested again before each page and
            // after the loops.
            for (const QByteArray &page : pages)
                if (self && self->onPage)
                    self->onPage(page);
            for (const QString &file : files)
                if (self && self->onPageFile)
                    self->onPageFile(file);
            if (!self)
                return;
            // Cleared before onScanEnded, so that its handler can start the next scan; scan()
            // refuses while m_busy is set.
            self->setBusy(false);
            if (self->onScanEnded)
                self->onScanEnded(status);
        });
    });
    readOptions(); // a scan may change what the driver reports (a feeder's state)
}

void LegacyScannerSession::cancel()
{
    if (!m_busy || m_cancelRequested)
        return;
    m_cancelRequested = true;
    // Goes straight to the backend: posted as a job, it would wait behind the very scan it is
    // meant to stop.
    m_backend->cancel();
}

// Runs once, from the caller or the destructor. Results already on their way are dropped because
// m_closed is set, and the job posted here needs nothing from the session, which may be gone
// before it runs.
void LegacyScannerSession::close()
{
    if (m_closed)
        return;
    cancel();
    m_closed = true;
    m_open = false;
    // Set directly and not through setBusy(), so closing does not call onBusyChanged.
    m_busy = false;
    std::shared_ptr<ScanBackend> backend = m_backend;
    // The folder is removed in the backend's job, after the device is closed, and its path is
    // copied for that reason.
    backend->post([backend, folder = m_folder] {
        backend->close();
        QDir(folder).removeRecursively();
    });
}

// Reports changes only; setting the same value again calls nothing.
void LegacyScannerSession::setBusy(bool busy)
{
    if (m_busy == busy)
        return;
    m_busy = busy;
    if (onBusyChanged)
        onBusyChanged();
}

} // namespace kelvara
