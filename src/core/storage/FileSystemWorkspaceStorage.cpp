#include "core/storage/FileSystemWorkspaceStorage.h"

#include "core/storage/AtomicFile.h"
#include "core/storage/PathComponent.h"

#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <limits>
#include <vector>

namespace kelvara {

namespace {

constexpr char kInfoFileName[] = "info.json";
constexpr quint64 kGroupBase = 1000;

// The numeric names in `folder` (hidden names included), largest first. A
// folder that cannot be listed has none.
std::vector<quint64> numericNamesDescending(const QString &folder)
{
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    std::vector<quint64> numbers;
    for (const QString &name : names) {
        if (const auto number = parseWorkspaceUInt64(name))
            numbers.push_back(*number);
    }
    std::sort(numbers.begin(), numbers.end(), std::greater<>());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// The groups of the highest file below `folder`, searched `depth` levels
// deep; empty when the search finds nothing.
std::vector<quint64> searchHighest(const QString &folder, quint64 depth,
                                   const FileSystemWorkspaceStorage::FileNameRule &fileName)
{
    if (depth < 2) {
        const QStringList names =
            QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        std::optional<quint64> largest;
        for (const QString &entry : names) {
            const std::optional<QString> name = fileName ? fileName(entry) : std::optional<QString>(entry);
            if (!name || !name->endsWith(QLatin1StringView(".dat")))
                continue;
            const auto number = parseWorkspaceUInt64(QStringView(*name).chopped(4));
            if (number && *number < kGroupBase && (!largest || *number > *largest))
                largest = number;
        }
        if (!largest)
            return {};
        return {*largest};
    }
    for (const quint64 name : numericNamesDescending(folder)) {
        auto groups = searchHighest(folder % u'/' % QString::number(name), depth - 1, fileName);
        if (!groups.empty()) {
            groups.insert(groups.begin(), name);
            return groups;
        }
    }
    return {};
}

// The index the groups stand for, plus one; nothing when that leaves the
// 64-bit range.
std::optional<quint64> countFromGroups(const std::vector<quint64> &groups)
{
    constexpr quint64 max = std::numeric_limits<quint64>::max();
    quint64 index = 0;
    for (const quint64 group : groups) {
        if (index > (max - group) / kGroupBase)
            return std::nullopt;
        index = index * kGroupBase + group;
    }
    if (index == max)
        return std::nullopt;
    return index + 1;
}

} // namespace

FileSystemWorkspaceStorage::FileSystemWorkspaceStorage(QString root)
    : m_root(std::move(root))
{
}

QString FileSystemWorkspaceStorage::filePath(WorkspaceStrand strand, const QString &cid, quint64 idx) const
{
    return m_root % u'/' % workspaceFilePath(strand, cid, idx);
}

Result<std::optional<QByteArray>> FileSystemWorkspaceStorage::readInfo()
{
    const QString path = m_root % u'/' % QLatin1StringView(kInfoFileName);
    if (!QFileInfo::exists(path))
        return std::optional<QByteArray>();
    auto data = mxReadWholeFile(path);
    if (!data)
        return data.error();
    return std::optional<QByteArray>(std::move(data).value());
}

Result<void> FileSystemWorkspaceStorage::writeInfo(const QByteArray &data)
{
    return mxWriteFileAtomicallyEnsuringFolder(m_root % u'/' % QLatin1StringView(kInfoFileName), data);
}

Result<WorkspaceStorageStatus> FileSystemWorkspaceStorage::status()
{
    return WorkspaceStorageStatus{strandStatus(m_root, WorkspaceStrand::transactions),
                                  strandStatus(m_root, WorkspaceStrand::assets)};
}

Result<void> FileSystemWorkspaceStorage::writeTransaction(const QString &cid, quint64 idx, const QByteArray &data)
{
    return writeFile(WorkspaceStrand::transactions, cid, idx, data);
}

Result<QByteArray> FileSystemWorkspaceStorage::readTransaction(const QString &cid, quint64 idx)
{
    return readFile(WorkspaceStrand::transactions, cid, idx);
}

Result<void> FileSystemWorkspaceStorage::writeAsset(const QString &cid, quint64 idx, const QByteArray &data)
{
    return writeFile(WorkspaceStrand::assets, cid, idx, data);
}

Result<QByteArray> FileSystemWorkspaceStorage::readAsset(const QString &cid, quint64 idx)
{
    return readFile(WorkspaceStrand::assets, cid, idx);
}

Result<void> FileSystemWorkspaceStorage::writeFile(WorkspaceStrand strand, const QString &cid, quint64 idx,
                                                   const QByteArray &data)
{
    if (auto checked = checkedPathComponent(cid, QStringLiteral("client id")); !checked)
        return checked.error();
    return mxWriteFileAtomicallyEnsuringFolder(filePath(strand, cid, idx), data);
}

Result<QByteArray> FileSystemWorkspaceStorage::readFile(WorkspaceStrand strand, const QString &cid, quint64 idx)
{
    if (auto checked = checkedPathComponent(cid, QStringLiteral("client id")); !checked)
        return checked.error();
    const QString path = filePath(strand, cid, idx);
    if (!QFileInfo::exists(path))
        return WorkspaceStorageError::notFound(strand, cid, idx).toError();
    return mxReadWholeFile(path);
}

QMap<QString, quint64> FileSystemWorkspaceStorage::strandStatus(const QString &root, WorkspaceStrand strand,
                                                                const FileNameRule &fileName)
{
    QMap<QString, quint64> counts;
    const QFileInfoList clients =
        QDir(root % u'/' % workspaceStrandRawValue(strand)).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot);
    for (const QFileInfo &client : clients) {
        if (!client.isDir())
            continue;
        const QString clientFolder = client.filePath();
        for (const quint64 groupCount : numericNamesDescending(clientFolder)) {
            if (groupCount == 0)
                continue;
            const auto groups =
                searchHighest(clientFolder % u'/' % QString::number(groupCount), groupCount, fileName);
            if (groups.empty())
                continue;
            if (const auto count = countFromGroups(groups)) {
                counts.insert(client.fileName(), *count);
                break;
            }
        }
    }
    return counts;
}

} // namespace kelvara
