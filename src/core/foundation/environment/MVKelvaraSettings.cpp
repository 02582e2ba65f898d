/*
 * Holds a settings dictionary in memory over an optional property-list file. The constructor lays
 * the file's entries over the defaults, setValue() changes the map and marks it dirty, and
 * synchronize(), flush() and the destructor all write through flushLocked(). One mutex guards the
 * map and the dirty mark. It is not recursive, so code that holds it calls flushLocked() and not
 * the public functions.
 */
#include "core/foundation/environment/MVKelvaraSettings.h"

#include "core/foundation/data/PropertyList.h"
#include "core/foundation/files/AtomicFile.h"
#include "core/foundation/files/FileURLValues.h"
#include "core/foundation/logging/MxLogger.h"
#include "core/foundation/types/ValueEquality.h"

#include <QFile>

namespace kelvara {

namespace {

// The dictionary stored at `url`; nothing when there is no such file, the
// reason (logged) when it cannot be read as a dictionary.
Result<std::optional<QVariantMap>> storedSettings(const QUrl &url)
{
    QFile file(url.toLocalFile());
    // A missing file is a success without a value, so the constructor leaves loadError() empty and
    // loadedFile() false.
    if (!file.exists())
        return std::optional<QVariantMap>();
    const auto unreadable = [&url](const QString &reason) {
        log.warning(QStringLiteral("#settings Legacy settings file %1 is unreadable: %2").arg(url.toString(), reason));
        return Error{QStringLiteral("MVKelvaraSettings"), 2, reason};
    };
    if (!file.open(QIODevice::ReadOnly))
        return unreadable(file.errorString());
    if (file.size() > MVKelvaraSettings::kMaxFileSize)
        return unreadable(QStringLiteral("%1 bytes").arg(file.size()));
    // The read is capped as well, so a file that grows after the size check still cannot bring in
    // more than 16777216 bytes.
    const Result<QVariant> stored = PropertyList::read(file.read(MVKelvaraSettings::kMaxFileSize));
    if (!stored)
        return unreadable(stored.error().message);
    if (stored.value().typeId() != QMetaType::QVariantMap)
        return unreadable(QStringLiteral("no dictionary"));
    return std::optional<QVariantMap>(stored.value().toMap());
}

Error settingsWriteError(const QString &message)
{
    return Error{QStringLiteral("MVKelvaraSettings"), 1, message};
}

} // namespace

MVKelvaraSettings::MVKelvaraSettings(const QVariant &path, const QVariantMap &defaults, QObject *parent)
    : QObject(parent)
    , m_url(path.isValid() ? mxFileURL(path) : std::nullopt)
    , m_data(defaults)
{
    if (!m_url)
        return;
    const Result<std::optional<QVariantMap>> stored = storedSettings(*m_url);
    if (!stored) {
        m_loadError = stored.error().message;
        return;
    }
    if (const std::optional<QVariantMap> &values = stored.value()) {
        m_loadedFile = true;
        // Entries go straight into the map, so loading leaves the object clean and the destructor
        // does not rewrite a file that was merely read. Defaults {a: 1, b: 2} with file entries
        // {b: 3, c: 4} give {a: 1, b: 3, c: 4}.
        for (auto it = values->cbegin(); it != values->cend(); ++it)
            m_data.insert(it.key(), it.value());
    }
}

MVKelvaraSettings::~MVKelvaraSettings()
{
    synchronize();
}

bool MVKelvaraSettings::isDirty() const
{
    std::lock_guard locker(m_mutex);
    return m_dirty;
}

QVariant MVKelvaraSettings::value(const QString &key) const
{
    std::lock_guard locker(m_mutex);
    return m_data.value(key);
}

void MVKelvaraSettings::setValue(const QString &key, const QVariant &value)
{
    {
        std::lock_guard locker(m_mutex);
        if (mxIsEqualAny(m_data.value(key), value))
            return;
        if (value.isValid())
            m_data.insert(key, value);
        else
            m_data.remove(key);
        m_dirty = true;
    }
    // Emitted outside the locked block, so a directly connected slot can call value() or
    // setValue() without deadlocking on the mutex.
    Q_EMIT valueChanged(key);
}

void MVKelvaraSettings::setValueAndSynchronize(const QString &key, const QVariant &value)
{
    setValue(key, value);
    synchronize();
}

bool MVKelvaraSettings::synchronize()
{
    std::lock_guard locker(m_mutex);
    return !m_dirty || flushLocked().ok();
}

Result<void> MVKelvaraSettings::flush()
{
    std::lock_guard locker(m_mutex);
    return flushLocked();
}

QVariantMap MVKelvaraSettings::data() const
{
    std::lock_guard locker(m_mutex);
    return m_data;
}

void MVKelvaraSettings::setData(const QVariantMap &data)
{
    std::lock_guard locker(m_mutex);
    m_data = data;
}

// The caller must hold m_mutex. It stays locked during the file write, so value() calls on other
// threads wait until the write ends. A failed conversion and a failed write both end in the same
// logged error with code 1.
Result<void> MVKelvaraSettings::flushLocked()
{
    if (!m_url) {
        m_dirty = false;
        return {};
    }
    const Result<QByteArray> xml = PropertyList::write(QVariant(m_data));
    Result<void> written;
    if (!xml) {
        written = settingsWriteError(xml.error().message);
    } else if (const Result<void> saved = writeFileAtomically(m_url->toLocalFile(), xml.value()); !saved) {
        written = settingsWriteError(saved.error().message);
    }
    if (!written.ok()) {
        log.warning(QStringLiteral("#settings Could not write the legacy settings file %1: %2")
                        .arg(m_url->toString(), written.error().message));
        return written;
    }
    m_dirty = false;
    return {};
}

} // namespace kelvara
