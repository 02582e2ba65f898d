#pragma once

#include "core/foundation/types/Identifiers.h"

#include <QDateTime>
#include <QMetaType>
#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace kelvara {

class MxAsyncOperation;

// One import run (`MVImportSession`): the settings every file of one batch,
// one opened link or one script command is imported with, and what its
// operations report back. The import pipeline reads the settings; the roads
// that hand it files set them.
//
// Shared by the caller and the operations of its run (std::shared_ptr).
// Made and set up on the main thread before the run is queued. Then:
// `importCount` and `selectAfterImport` are written by the operations on
// their threads (atomics); `errorMessages` is appended to on the main thread
// only; every other field is only read.
struct MVImportSession
{
    // Identity of the run; nothing reads it.
    const QString id = mxUUID();
    // The import group: its day number becomes the importGroupDate of every
    // document the run creates, updates or marks.
    const QDateTime date = QDateTime::currentDateTime();
    // The user is told when the run has ended.
    bool userNotify = false;
    // The uid of the watched folder's record (SourceSchema) whose files the
    // run imports; none outside watched folders.
    std::optional<QString> sourceID;
    int duplicateCount = 0;
    // Operations of the run that ended in success (operations' threads).
    std::atomic<int> importCount{0};
    // One entry per failed operation (main thread).
    QStringList errorMessages;
    QStringList duplicateMessages;
    // Given to every new document of the run; empty: none.
    QString notes;
    QVariantMap additionalInfo;
    // Runs after the run's imports (the end-of-session work).
    std::shared_ptr<MxAsyncOperation> completionOperation;
    // After a successful import the source files go to the trash.
    bool deleteAfterImport = false;
    // Interactive run: select the new document, ask no duplicate question,
    // remove documents of failed imports. An import into an existing
    // document clears it (operation's thread).
    std::atomic<bool> selectAfterImport{true};
    // Mail messages are rendered whole even when they carry a PDF: Shift
    // or Ctrl was held when the run was made (read on the main thread only).
    bool isAltMode = altModeHeld();
    // Files and links the user opened (not a watched folder).
    bool isManualMode = false;
    // How the documents came in ("applescript" for script commands); empty: none.
    QString via;
    // Nobody is there to answer questions.
    bool isUnattended = false;
    // A camera capture handed over by a nearby device.
    bool isSidecarMode = false;

    // Whether the keys of the alternative mode are held now: the program's
    // keyboard probe asked on the main thread; false elsewhere, and where
    // no probe is installed (core has no keyboard).
    static bool altModeHeld();
    static void setAltModeProbe(std::function<bool()> probe);

    // The uids of the documents this run's operations imported (new ones,
    // and existing ones that received content), in the order they
    // succeeded: so a caller finds its own documents, not those of a run
    // beside it. Any thread.
    void recordImportedUID(const QString &uid)
    {
        std::lock_guard locker(m_importedLock);
        m_importedUIDs.append(uid);
    }
    QStringList importedUIDs() const
    {
        std::lock_guard locker(m_importedLock);
        return m_importedUIDs;
    }

private:
    mutable std::mutex m_importedLock;
    QStringList m_importedUIDs; // guarded by m_importedLock
};

} // namespace kelvara

// The session travels in notifications' user info ("session").
Q_DECLARE_METATYPE(std::shared_ptr<kelvara::MVImportSession>)
