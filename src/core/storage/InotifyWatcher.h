#pragma once

#include "core/foundation/types/Result.h"

#include <QString>
#include <QStringView>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kelvara {

// Watches one folder and everything below it with inotify and turns what
// other processes do there into four kinds of change, delivered one at a
// time on a reader thread of the watcher's own.
//
// 1. Every folder of the tree is watched; a folder that appears is watched at
//    once and then listed, so files that arrived before its watch are found.
// 2. A new file is reported when its writer closes it (or when it is renamed
//    into place), not when it is created, so a report never points at half a
//    file. A file or folder found by a listing is reported at once.
// 3. A name the watcher already knows is reported as changed when it is
//    rewritten, renamed onto, has its attributes changed or is removed.
// 4. When the kernel's event queue overflows, the whole tree is listed again
//    and every name not known before is reported as new.
// 5. Hidden temporary files of atomic writes (names beginning with "." and
//    containing ".tmp") are never reported or tracked.
// 6. Events on a path inside an own write (beginOwnWrite/endOwnWrite), and
//    on folders above such a path, are dropped. After the end they stay
//    dropped until the reader has read every event queued before the end and
//    kOwnWriteGrace has passed.
// 7. The root folder itself: a change of its attributes is `rootChanged`; its
//    deletion or a move away is `rootDeleted`, after which the watcher goes
//    quiet until it is stopped.
//
// Threading: every public function is thread-safe. The handler runs on the
// reader thread only, never while a lock of the watcher is held, so it may
// call any function of the watcher (stop() included). stop() returns when no
// handler call is running any more, unless it is called from the handler
// itself, which then is the last call.
class InotifyWatcher
{
public:
    enum class Change {
        rootChanged,
        subitemChanged,
        subitemAppeared,
        rootDeleted,
    };
    using Handler = std::function<void(Change change, const QString &absolutePath)>;

    static constexpr std::chrono::milliseconds kOwnWriteGrace{2000};

    // `rootPath` is an absolute folder path; `handler` receives the changes.
    InotifyWatcher(const QString &rootPath, Handler handler);
    ~InotifyWatcher();
    InotifyWatcher(const InotifyWatcher &) = delete;
    InotifyWatcher &operator=(const InotifyWatcher &) = delete;

    // Watches the tree as it is now (nothing of it is reported) and starts the
    // reader. Fails when the root cannot be watched; starting a running
    // watcher does nothing.
    Result<void> start();
    void stop();
    bool isRunning() const;

    void beginOwnWrite(const QString &absoluteFilePath);
    void endOwnWrite(const QString &absoluteFilePath);

    // ".info.json.k3f9.tmp", ".x.tmp": true; "a.tmp", ".info.json": false.
    static bool isHiddenTemporaryName(QStringView name);

    struct Core;    // shared with the reader thread, which may outlive a stop()
    struct Session; // the reader's view of the tree (reader thread only)

private:
    std::shared_ptr<Core> m_core;
    std::mutex m_threadLock; // serialises start() and stop()
    std::thread m_thread;    // guarded by m_threadLock
};

} // namespace kelvara
