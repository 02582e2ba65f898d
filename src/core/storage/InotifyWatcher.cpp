#include "core/storage/InotifyWatcher.h"

#include "core/foundation/logging/MxLogger.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QHash>
#include <QSet>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

#include <dirent.h>
#include <poll.h>
#include <pthread.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kelvara {

namespace {

// IN_MODIFY is left out on purpose: a writer's close (IN_CLOSE_WRITE) says
// the same once, when the file is complete.
constexpr uint32_t kFolderMask = IN_CREATE | IN_CLOSE_WRITE | IN_MOVED_TO | IN_MOVED_FROM | IN_DELETE | IN_ATTRIB
                                 | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

QString joined(const QString &folder, const QString &name)
{
    return folder.isEmpty() ? name : folder + u'/' + name;
}

QString errnoText(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

struct OwnWrite
{
    int active = 0;          // writes of this path between begin and end
    quint64 endEpoch = 0;    // drain epoch when the last write ended
    QDeadlineTimer grace;    // runs from the last end
};

} // namespace

struct InotifyWatcher::Core
{
    Core(QString rootPath, Handler handlerFunction)
        : root(std::move(rootPath)), handler(std::move(handlerFunction))
    {
    }

    const QString root;
    const Handler handler;

    std::mutex mutex;
    quint64 generation = 0;             // raised by every start() and stop(); a reader delivers only in its own
    bool running = false;
    int wakeFd = -1;                    // the current reader's eventfd, written by stop()
    std::thread::id readerId;           // the current reader's thread
    quint64 drainEpoch = 0;             // raised each time the reader found the kernel queue empty
    QHash<QString, OwnWrite> ownWrites; // by cleaned absolute path

    bool isCurrent(quint64 readerGeneration)
    {
        std::lock_guard locker(mutex);
        return generation == readerGeneration;
    }

    void markDrained()
    {
        std::lock_guard locker(mutex);
        ++drainEpoch;
    }

    // Called by stop() and the destructor with `mutex` held.
    void endGenerationLocked()
    {
        running = false;
        ++generation;
        if (wakeFd >= 0) {
            const quint64 one = 1;
            [[maybe_unused]] const ssize_t written = ::write(wakeFd, &one, sizeof one);
        }
    }

    // An ended own write is forgotten once the reader has certainly read its
    // events (two drains after the end: the first may have begun before it)
    // and the grace time has passed.
    void purgeOwnWritesLocked()
    {
        for (auto it = ownWrites.begin(); it != ownWrites.end();) {
            const OwnWrite &write = it.value();
            if (write.active == 0 && drainEpoch >= write.endEpoch + 2 && write.grace.hasExpired())
                it = ownWrites.erase(it);
            else
                ++it;
        }
    }

    bool isOwnWrite(const QString &absolutePath, bool asFolder)
    {
        std::lock_guard locker(mutex);
        purgeOwnWritesLocked();
        if (ownWrites.contains(absolutePath))
            return true;
        if (!asFolder)
            return false;
        const QString prefix = absolutePath + u'/';
        for (auto it = ownWrites.cbegin(); it != ownWrites.cend(); ++it) {
            if (it.key().startsWith(prefix))
                return true;
        }
        return false;
    }
};

struct InotifyWatcher::Session
{
    struct Folder
    {
        int wd = -1;
        QSet<QString> files;      // known files, reported or there from the start
        QSet<QString> folders;    // known subfolders
        QSet<QString> pendingNew; // created, not yet closed by their writer
    };

    explicit Session(std::shared_ptr<Core> sharedCore) : core(std::move(sharedCore)) {}
    ~Session()
    {
        if (fd >= 0)
            ::close(fd);
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    std::shared_ptr<Core> core;
    quint64 generation = 0;
    int fd = -1;
    int wakeFd = -1;
    bool reporting = false; // false during the first walk
    bool finished = false;  // stopped, or the root is gone
    bool warnedWatchLimit = false;
    QHash<int, QString> pathOfWd;   // watch -> folder path relative to the root ("" for the root)
    QHash<QString, Folder> folders; // relative path -> what is known of it

    QString absolute(const QString &relative) const
    {
        return relative.isEmpty() ? core->root : core->root + u'/' + relative;
    }

    void deliver(Change change, const QString &absolutePath)
    {
        if (finished)
            return;
        if (!core->isCurrent(generation)) {
            finished = true;
            return;
        }
        core->handler(change, absolutePath);
    }

    void reportChange(Change change, const QString &relative, bool isFolder)
    {
        if (!reporting || finished)
            return;
        const QString path = absolute(relative);
        if (core->isOwnWrite(path, isFolder))
            return;
        deliver(change, path);
    }

    // Adds a watch on the folder and lists it (rule 1). Returns 0 or errno.
    int watchTree(const QString &relative, bool reportNew)
    {
        if (finished)
            return 0;
        const QString path = absolute(relative);
        const int wd = inotify_add_watch(fd, QFile::encodeName(path).constData(), kFolderMask);
        if (wd < 0) {
            const int error = errno;
            if (error == ENOSPC) {
                if (!warnedWatchLimit) {
                    warnedWatchLimit = true;
                    log.warning(QStringLiteral("#sync #presenter The system's limit of inotify watches is reached; "
                                               "changes below %1 are only found by the periodic sync")
                                    .arg(path));
                }
            } else if (error != ENOENT && error != ENOTDIR && reporting) {
                log.warning(QStringLiteral("#sync #presenter Could not watch %1: %2").arg(path, errnoText(error)));
            }
            return error;
        }
        pathOfWd.insert(wd, relative);
        folders[relative].wd = wd;
        scanFolder(relative, reportNew);
        return 0;
    }

    // Lists one watched folder, brings what is known of it up to date and
    // descends into every subfolder; with `reportNew` every name not known
    // before is reported as new.
    void scanFolder(const QString &relative, bool reportNew)
    {
        DIR *dir = ::opendir(QFile::encodeName(absolute(relative)).constData());
        if (!dir)
            return;
        QSet<QString> seenFiles;
        QSet<QString> seenFolders;
        while (const dirent *entry = ::readdir(dir)) {
            const QString name = QFile::decodeName(entry->d_name);
            if (name == u"." || name == u".." || isHiddenTemporaryName(name))
                continue;
            bool isFolder = entry->d_type == DT_DIR;
            if (entry->d_type == DT_UNKNOWN) {
                struct stat info;
                const QByteArray child = QFile::encodeName(absolute(joined(relative, name)));
                isFolder = ::lstat(child.constData(), &info) == 0 && S_ISDIR(info.st_mode);
            }
            (isFolder ? seenFolders : seenFiles).insert(name);
        }
        ::closedir(dir);

        QStringList newFiles;
        QStringList newFolders;
        QStringList vanishedFolders;
        {
            Folder &folder = folders[relative];
            for (const QString &name : std::as_const(seenFiles)) {
                if (!folder.files.contains(name) && !folder.pendingNew.contains(name))
                    newFiles.append(name);
            }
            for (const QString &name : std::as_const(seenFolders)) {
                if (!folder.folders.contains(name))
                    newFolders.append(name);
            }
            for (const QString &name : std::as_const(folder.folders)) {
                if (!seenFolders.contains(name))
                    vanishedFolders.append(name);
            }
            folder.files.intersect(seenFiles);
            folder.pendingNew.intersect(seenFiles);
            for (const QString &name : std::as_const(newFiles))
                folder.files.insert(name);
            folder.folders = seenFolders;
        } // `folder` may dangle from here on: the calls below change `folders`

        for (const QString &name : std::as_const(vanishedFolders))
            forgetTree(joined(relative, name));
        if (reportNew) {
            newFiles.sort();
            for (const QString &name : std::as_const(newFiles))
                reportChange(Change::subitemAppeared, joined(relative, name), false);
        }
        QStringList subfolders(seenFolders.cbegin(), seenFolders.cend());
        subfolders.sort();
        for (const QString &name : std::as_const(subfolders)) {
            const QString child = joined(relative, name);
            if (reportNew && newFolders.contains(name))
                reportChange(Change::subitemAppeared, child, true);
            const auto known = folders.constFind(child);
            if (known == folders.cend() || known->wd < 0)
                watchTree(child, reportNew);
            else
                scanFolder(child, reportNew);
        }
    }

    // Stops watching a folder that is gone or moved, and everything below it.
    void forgetTree(const QString &relative)
    {
        const QString prefix = relative + u'/';
        for (auto it = folders.begin(); it != folders.end();) {
            if (it.key() == relative || it.key().startsWith(prefix)) {
                if (it->wd >= 0) {
                    inotify_rm_watch(fd, it->wd); // fails harmlessly when the kernel dropped it already
                    pathOfWd.remove(it->wd);
                }
                it = folders.erase(it);
            } else {
                ++it;
            }
        }
    }

    void rescanAfterOverflow()
    {
        log.warning(QStringLiteral("#sync #presenter Too many changes at once; looking through %1 again").arg(core->root));
        // A close may have been lost with the overflow: files still waiting
        // for theirs count as unknown, so the listing reports them (rule 4).
        for (Folder &folder : folders)
            folder.pendingNew.clear();
        scanFolder(QString(), true);
    }

    void process(const inotify_event &event)
    {
        if (event.mask & IN_Q_OVERFLOW) {
            rescanAfterOverflow();
            return;
        }
        const auto watched = pathOfWd.constFind(event.wd);
        if (watched == pathOfWd.cend())
            return; // a watch removed meanwhile
        const QString relative = *watched;
        const bool isRoot = relative.isEmpty();

        if (event.mask & IN_IGNORED) {
            pathOfWd.remove(event.wd);
            const auto folder = folders.find(relative);
            if (folder != folders.end() && folder->wd == event.wd)
                folder->wd = -1;
            if (isRoot && !finished) {
                log.warning(QStringLiteral("#sync #presenter The package folder is no longer watched: %1").arg(core->root));
                finished = true;
            }
            return;
        }

        const QString name = event.len > 0 ? QFile::decodeName(event.name) : QString();
        if (name.isEmpty()) { // the watched folder itself
            if (!isRoot)
                return; // its parent reports it by name
            if (event.mask & (IN_DELETE_SELF | IN_MOVE_SELF)) {
                deliver(Change::rootDeleted, core->root);
                finished = true; // rule 7
            } else if (event.mask & IN_ATTRIB) {
                if (reporting)
                    deliver(Change::rootChanged, core->root);
            }
            return;
        }
        if (isHiddenTemporaryName(name))
            return;

        const bool isFolder = event.mask & IN_ISDIR;
        const QString child = joined(relative, name);
        Folder &folder = folders[relative];

        if (event.mask & (IN_CREATE | IN_MOVED_TO) && isFolder) {
            const bool known = folder.folders.contains(name);
            folder.folders.insert(name);
            if (!known)
                reportChange(Change::subitemAppeared, child, true);
            const auto watchedChild = folders.constFind(child);
            if (watchedChild == folders.cend() || watchedChild->wd < 0)
                watchTree(child, true);
            return;
        }
        if (event.mask & IN_CREATE) {
            if (folder.files.contains(name) || folder.pendingNew.contains(name))
                return; // found by a listing already
            struct stat info;
            const QByteArray path = QFile::encodeName(absolute(child));
            if (::lstat(path.constData(), &info) == 0 && !S_ISREG(info.st_mode)) {
                // A link or other special file: nobody will write and close it.
                folder.files.insert(name);
                reportChange(Change::subitemAppeared, child, false);
                return;
            }
            folder.pendingNew.insert(name); // reported at its close (rule 2)
            return;
        }
        if (event.mask & IN_MOVED_TO) {
            folder.pendingNew.remove(name);
            const bool known = folder.files.contains(name);
            folder.files.insert(name);
            reportChange(known ? Change::subitemChanged : Change::subitemAppeared, child, false);
            return;
        }
        if (event.mask & IN_CLOSE_WRITE) {
            const bool known = folder.files.contains(name) && !folder.pendingNew.contains(name);
            folder.pendingNew.remove(name);
            folder.files.insert(name);
            reportChange(known ? Change::subitemChanged : Change::subitemAppeared, child, false);
            return;
        }
        if (event.mask & IN_ATTRIB) {
            if (isFolder ? folder.folders.contains(name) : folder.files.contains(name))
                reportChange(Change::subitemChanged, child, isFolder);
            return;
        }
        if (event.mask & (IN_DELETE | IN_MOVED_FROM)) {
            bool known = false;
            if (isFolder) {
                known = folder.folders.remove(name);
                forgetTree(child); // invalidates `folder`
            } else {
                known = folder.files.remove(name);
                folder.pendingNew.remove(name);
            }
            if (known)
                reportChange(Change::subitemChanged, child, isFolder);
        }
    }

    void readEvents()
    {
        // Large enough for many events per read; aligned for inotify_event.
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t count = ::read(fd, buffer, sizeof buffer);
            if (count < 0) {
                if (errno == EINTR)
                    continue;
                if (errno == EAGAIN || errno == EWOULDBLOCK) {
                    core->markDrained();
                    return;
                }
                log.warning(QStringLiteral("#sync #presenter Reading file events failed: %1").arg(errnoText(errno)));
                finished = true;
                return;
            }
            for (const char *at = buffer; at < buffer + count && !finished;) {
                const auto *event = reinterpret_cast<const inotify_event *>(at);
                process(*event);
                at += sizeof(inotify_event) + event->len;
            }
            if (finished)
                return;
        }
    }

    static void run(std::unique_ptr<Session> session)
    {
        pthread_setname_np(pthread_self(), "filepresenter");
        {
            std::lock_guard locker(session->core->mutex);
            if (session->core->generation == session->generation)
                session->core->readerId = std::this_thread::get_id();
        }
        pollfd waits[2] = {{session->fd, POLLIN, 0}, {session->wakeFd, POLLIN, 0}};
        while (!session->finished) {
            if (::poll(waits, 2, -1) < 0) {
                if (errno == EINTR)
                    continue;
                log.warning(QStringLiteral("#sync #presenter Waiting for file events failed: %1").arg(errnoText(errno)));
                break;
            }
            if (waits[1].revents != 0 || !session->core->isCurrent(session->generation))
                break;
            if (waits[0].revents != 0)
                session->readEvents();
        }
        std::lock_guard locker(session->core->mutex);
        if (session->core->wakeFd == session->wakeFd)
            session->core->wakeFd = -1; // the session closes it
        if (session->core->readerId == std::this_thread::get_id())
            session->core->readerId = std::thread::id(); // ids of ended threads are reused
    }
};

InotifyWatcher::InotifyWatcher(const QString &rootPath, Handler handler)
    : m_core(std::make_shared<Core>(QDir::cleanPath(rootPath), std::move(handler)))
{
}

InotifyWatcher::~InotifyWatcher()
{
    {
        std::lock_guard locker(m_core->mutex);
        m_core->endGenerationLocked();
    }
    if (m_thread.joinable()) {
        // The reader owns what it uses; from its own handler it cannot be joined.
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }
}

Result<void> InotifyWatcher::start()
{
    std::lock_guard threadLocker(m_threadLock);
    {
        std::lock_guard locker(m_core->mutex);
        if (m_core->running)
            return {};
    }
    if (m_thread.joinable()) { // a reader that stopped itself or was stopped from its handler
        if (m_thread.get_id() == std::this_thread::get_id())
            m_thread.detach();
        else
            m_thread.join();
    }

    auto session = std::make_unique<Session>(m_core);
    session->fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (session->fd < 0)
        return Error::make(QStringLiteral("InotifyWatcher"), errno,
                           QStringLiteral("Could not start watching %1: %2").arg(m_core->root, errnoText(errno)));
    session->wakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    if (session->wakeFd < 0)
        return Error::make(QStringLiteral("InotifyWatcher"), errno,
                           QStringLiteral("Could not start watching %1: %2").arg(m_core->root, errnoText(errno)));
    {
        std::lock_guard locker(m_core->mutex);
        session->generation = ++m_core->generation;
        // Events of writes that ended before now are not in the new queue.
        for (auto it = m_core->ownWrites.begin(); it != m_core->ownWrites.end();)
            it = it->active == 0 ? m_core->ownWrites.erase(it) : std::next(it);
    }
    if (const int error = session->watchTree(QString(), false); error != 0 || !session->folders.contains(QString()))
        return Error::make(QStringLiteral("InotifyWatcher"), error,
                           QStringLiteral("Could not watch %1: %2").arg(m_core->root, errnoText(error)));
    session->reporting = true;
    {
        std::lock_guard locker(m_core->mutex);
        m_core->running = true;
        m_core->wakeFd = session->wakeFd;
    }
    m_thread = std::thread(&Session::run, std::move(session));
    return {};
}

void InotifyWatcher::stop()
{
    {
        std::lock_guard locker(m_core->mutex);
        m_core->endGenerationLocked();
        if (m_core->readerId == std::this_thread::get_id())
            return; // called from the handler: that call is the last one; a later start() reaps the thread
    }
    std::lock_guard threadLocker(m_threadLock);
    if (m_thread.joinable())
        m_thread.join();
}

bool InotifyWatcher::isRunning() const
{
    std::lock_guard locker(m_core->mutex);
    return m_core->running;
}

void InotifyWatcher::beginOwnWrite(const QString &absoluteFilePath)
{
    const QString path = QDir::cleanPath(absoluteFilePath);
    std::lock_guard locker(m_core->mutex);
    ++m_core->ownWrites[path].active;
}

void InotifyWatcher::endOwnWrite(const QString &absoluteFilePath)
{
    const QString path = QDir::cleanPath(absoluteFilePath);
    std::lock_guard locker(m_core->mutex);
    const auto it = m_core->ownWrites.find(path);
    if (it == m_core->ownWrites.end() || it->active == 0)
        return; // an end without its begin
    if (--it->active > 0)
        return;
    if (!m_core->running) {
        m_core->ownWrites.erase(it); // nobody reads events of this write
        return;
    }
    it->endEpoch = m_core->drainEpoch;
    it->grace = QDeadlineTimer(kOwnWriteGrace);
}

bool InotifyWatcher::isHiddenTemporaryName(QStringView name)
{
    return name.startsWith(u'.') && name.contains(u".tmp");
}

} // namespace kelvara
