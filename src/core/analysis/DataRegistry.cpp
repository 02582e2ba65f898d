/*
 * Keeps byte arrays in a process-wide table so a script can fetch them piece by piece as base64
 * text. makeDataHandle stores the bytes and answers only their identifier and size; getChunk then
 * finds them by that identifier until remove drops the entry. Each access to the table goes
 * through the one read-write lock.
 */
#include "core/analysis/DataRegistry.h"

#include "core/foundation/logging/MxLogger.h"

#include <limits>

namespace kelvara {

DataRegistry &DataRegistry::shared()
{
    static DataRegistry registry;
    return registry;
}

void DataRegistry::store(const QByteArray &data, const QString &identifier)
{
    {
        QWriteLocker locker(&m_lock);
        // An entry already under this identifier is replaced, so a handle made for it earlier
        // keeps the old size.
        m_dataStore.insert(identifier, data);
    }
    log.debug(QStringLiteral("#js Stored data object '%1' (%2 bytes)").arg(identifier).arg(data.size()));
}

std::optional<QString> DataRegistry::getChunk(const QString &identifier, qint64 offset, qint64 length) const
{
    QReadLocker locker(&m_lock);
    const auto found = m_dataStore.constFind(identifier);
    // The end check comes first because found may only be read when it points to an entry. An
    // offset equal to the size is refused too, so empty data has no valid chunk.
    const bool valid = found != m_dataStore.cend() && offset >= 0 && offset < found->size() && length >= 0
                       && offset <= std::numeric_limits<qint64>::max() - length;
    if (!valid) {
        log.warning(QStringLiteral("#js Invalid chunk request for '%1': offset=%2, length=%3")
                        .arg(identifier)
                        .arg(offset)
                        .arg(length));
        return std::nullopt;
    }
    // With 10 bytes, offset 8 and length 5 the end is min(10, 13) = 10, which gives two bytes.
    const qint64 end = std::min<qint64>(found->size(), offset + length);
    log.debug(QStringLiteral("#js Retrieved chunk from '%1': %2-%3 (%4 bytes)")
                  .arg(identifier)
                  .arg(offset)
                  .arg(end)
                  .arg(end - offset));
    // Chunks are encoded one by one, so padding can end any of them: decode each before joining.
    return QString::fromLatin1(found->mid(offset, end - offset).toBase64());
}

std::optional<qint64> DataRegistry::size(const QString &identifier) const
{
    QReadLocker locker(&m_lock);
    const auto found = m_dataStore.constFind(identifier);
    if (found == m_dataStore.cend())
        return std::nullopt;
    return found->size();
}

void DataRegistry::remove(const QString &identifier)
{
    {
        QWriteLocker locker(&m_lock);
        m_dataStore.remove(identifier);
    }
    log.debug(QStringLiteral("#js Removed data object '%1'").arg(identifier));
}

QVariant makeDataHandle(const QByteArray &data, const QString &identifier)
{
    DataRegistry::shared().store(data, identifier);
    return QVariant::fromValue(DataHandle{identifier, data.size()});
}

} // namespace kelvara
