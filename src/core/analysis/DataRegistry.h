#pragma once

#include <QByteArray>
#include <QHash>
#include <QReadWriteLock>
#include <QMetaType>
#include <QString>
#include <QVariant>

#include <optional>

namespace kelvara {

// Bytes that a script reads through a data handle instead of an argument:
// registered under an identifier, read in base64 chunks, removed when done.
//
// Thread-safe: writes take the lock exclusively, reads share it, so a read
// made after a write sees it and reads run side by side.
class DataRegistry
{
public:
    // The one registry of the process.
    static DataRegistry &shared();

    void store(const QByteArray &data, const QString &identifier);
    // The base64 text (standard alphabet, padded) of the bytes from offset
    // up to offset + length or the end; nothing (and the warning) for an
    // unknown identifier, an offset outside the bytes, a negative length or
    // one whose end overflows.
    std::optional<QString> getChunk(const QString &identifier, qint64 offset, qint64 length) const;
    std::optional<qint64> size(const QString &identifier) const;
    void remove(const QString &identifier);

private:
    mutable QReadWriteLock m_lock;
    QHash<QString, QByteArray> m_dataStore;
};

// What a script is given for registered bytes: an argument that the script
// runtime turns into the handle object {id, size, getChunk(offset, length),
// cleanup()} whose functions reach the shared registry.
struct DataHandle
{
    QString id;
    qint64 size = 0;
};

// Registers the bytes in the shared registry under the identifier and
// answers the handle argument for a script call.
QVariant makeDataHandle(const QByteArray &data, const QString &identifier);

} // namespace kelvara

Q_DECLARE_METATYPE(kelvara::DataHandle)
