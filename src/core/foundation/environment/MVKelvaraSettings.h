#pragma once

#include "core/foundation/types/Result.h"

#include <QObject>
#include <QUrl>
#include <QVariant>
#include <QVariantMap>

#include <mutex>
#include <optional>

namespace kelvara {

// A dictionary of settings kept in an XML property-list file, over defaults:
// how earlier versions kept a library's settings. Today only the one-time
// settings migration opens such a file (with empty defaults) and reads it.
//
// data() is the defaults overlaid with the file's entries (a key in the file
// replaces its default) and the changes made since. A change marks the
// object dirty; synchronize() writes a dirty dictionary to the file, replacing
// it atomically, and the destructor synchronizes. An object made without a
// path keeps its changes in memory only.
//
// Thread-safe: every public function locks m_mutex; valueChanged() is
// emitted after the lock is released, on the changing thread.
class MVKelvaraSettings : public QObject
{
    Q_OBJECT
public:
    // The largest file read; a bigger one is left alone as unreadable.
    static constexpr qint64 kMaxFileSize = 16 * 1024 * 1024;

    // `path`: a file URL, bookmark data or a path text (mxFileURL), or
    // absent. A file that is missing or unreadable leaves the defaults
    // alone; an unreadable one is logged.
    explicit MVKelvaraSettings(const QVariant &path = {}, const QVariantMap &defaults = {},
                               QObject *parent = nullptr);
    ~MVKelvaraSettings() override;
    Q_DISABLE_COPY_MOVE(MVKelvaraSettings)

    const std::optional<QUrl> &url() const { return m_url; }
    // Whether the file at url() was read as a dictionary when made.
    bool loadedFile() const { return m_loadedFile; }
    // Why a file at url() was not read (unreadable, too large, no property
    // list or no dictionary); empty when it was read or there is none.
    const QString &loadError() const { return m_loadError; }
    bool isDirty() const;

    // The current value, or absent.
    QVariant value(const QString &key) const;
    // Stores `value` (an absent one removes the key) and marks the object
    // dirty, unless it equals the current value (mxIsEqualAny): then
    // nothing happens.
    void setValue(const QString &key, const QVariant &value);
    // setValue(), then synchronize(): the way bound controls write, so that
    // a change reaches the file at once.
    void setValueAndSynchronize(const QString &key, const QVariant &value);

    // Writes the dictionary when it is dirty. False only when a write
    // failed; the object then stays dirty, so a later call tries again.
    bool synchronize();
    // Writes the dictionary now (nothing without a URL) and clears the dirty
    // mark; a failed write is logged and leaves the mark set.
    Result<void> flush();

    QVariantMap data() const;
    void setData(const QVariantMap &data);

Q_SIGNALS:
    // After a change of `key` by setValue().
    void valueChanged(const QString &key);

private:
    Result<void> flushLocked();

    const std::optional<QUrl> m_url;
    mutable std::mutex m_mutex;
    QVariantMap m_data;
    bool m_dirty = false;
    bool m_loadedFile = false;
    QString m_loadError;
};

} // namespace kelvara
