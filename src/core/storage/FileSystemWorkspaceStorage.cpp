/*
 * Stores a workspace as files below one folder and works out, per client, how many indexes each
 * strand has reached. Each read or write turns strand, client id and index into path components
 * through workspaceFilePath() and hands them to the package file functions, so a refused id ends
 * the call before the disk is touched. The status takes no such path: it walks the folders, finds
 * the highest numbered file of a client and turns its groups of three digits back into an index.
 * That walk is static and takes a name rule, so another storage can run it with its own reading of
 * file names.
 */
#include "core/storage/FileSystemWorkspaceStorage.h"

#include "core/foundation/logging/MxLogger.h"
#include "core/storage/PackageFiles.h"

#include <QStringBuilder>

#include <algorithm>
#include <limits>
#include <vector>

namespace kelvara {

namespace {

constexpr char kInfoFileName[] = "info.json";
constexpr quint64 kGroupBase = 1000;

// The entries of the folder at `components` below `root`, links not
// followed; a symbolic link is reported and left out. A folder that cannot be
// listed has none.
QList<PackageEntry> entriesOf(const QString &root, const QStringList &components)
{
    Result<QList<PackageEntry>> entries = listPackageFolder(root, components);
    // The error is dropped, so an unreadable folder costs only its own entries and the walk goes
    // on with the others.
    if (!entries)
        return {};
    QList<PackageEntry> kept;
    for (const PackageEntry &entry : entries.value()) {
        if (entry.kind == PackageEntry::Kind::symbolicLink) {
            log.warning(QStringLiteral("#workspace Skipping a symbolic link: ") % components.join(u'/') % u'/'
                        % entry.name);
            continue;
        }
        kept.append(entry);
    }
    return kept;
}

// The numeric names in the folder (hidden names included), largest first.
std::vector<quint64> numericNamesDescending(const QString &root, const QStringList &folder)
{
    std::vector<quint64> numbers;
    for (const PackageEntry &entry : entriesOf(root, folder)) {
        if (const auto number = parseWorkspaceUInt64(entry.name))
            numbers.push_back(*number);
    }
    // Sorted as numbers, not as text, so that 10 comes before 9 and the first hit of a search is
    // the highest.
    std::sort(numbers.begin(), numbers.end(), std::greater<>());
    // Callers build the next path from the number, so names that parse to the same number would
    // make them search one folder twice.
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

// The groups of the highest file below `folder`, searched `depth` levels
// deep; empty when the search finds nothing.
std::vector<quint64> searchHighest(const QString &root, const QStringList &folder, quint64 depth,
                                   const FileSystemWorkspaceStorage::FileNameRule &fileName)
{
    if (depth < 2) {
        std::optional<quint64> largest;
        for (const PackageEntry &entry : entriesOf(root, folder)) {
            const std::optional<QString> name = fileName ? fileName(entry.name) : std::optional<QString>(entry.name);
            if (!name || !name->endsWith(QLatin1StringView(".dat")))
                continue;
            // The 4 is the length of ".dat": "41.dat" gives 41. A name such as "1000.dat" is
            // ignored, since the last group runs from 0 to 999.
            const auto number = parseWorkspaceUInt64(QStringView(*name).chopped(4));
            if (number && *number < kGroupBase && (!largest || *number > *largest))
                largest = number;
        }
        if (!largest)
            return {};
        return {*largest};
    }
    for (const quint64 name : numericNamesDescending(root, folder)) {
        auto groups = searchHighest(root, folder + QStringList{QString::number(name)}, depth - 1, fileName);
        if (!groups.empty()) {
            // Each level puts its own number in front, so the groups end up with the most
            // significant first, as countFromGroups() needs.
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
        // Tested before multiplying, because unsigned arithmetic would wrap silently: the division
        // tells whether index * 1000 + group still fits in 64 bits.
        if (index > (max - group) / kGroupBase)
            return std::nullopt;
        index = index * kGroupBase + group;
    }
    // Adding one to the largest value would wrap to 0 and make a full strand look empty.
    if (index == max)
        return std::nullopt;
    return index + 1;
}

} // namespace

FileSystemWorkspaceStorage::FileSystemWorkspaceStorage(QString root)
    : m_root(std::move(root))
{
}

Result<QString> FileSystemWorkspaceStorage::filePath(WorkspaceStrand strand, const QString &cid, quint64 idx) const
{
    Result<QStringList> path = workspaceFilePath(strand, cid, idx);
    if (!path)
        return path.error();
    return QString(m_root % u'/' % path.value().join(u'/'));
}

Result<std::optional<QByteArray>> FileSystemWorkspaceStorage::readInfo()
{
    return readPackageFile(m_root, {QString::fromLatin1(kInfoFileName)}, true, kInfoFileSizeLimit);
}

Result<void> FileSystemWorkspaceStorage::writeInfo(const QByteArray &data)
{
    return writePackageFile(m_root, {QString::fromLatin1(kInfoFileName)}, data);
}

Result<WorkspaceStorageStatus> FileSystemWorkspaceStorage::status()
{
    // The strands are walked one after the other, so a file written meanwhile may be counted or
    // not; the two maps are no common snapshot.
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
    Result<QStringList> path = workspaceFilePath(strand, cid, idx);
    if (!path)
        return path.error();
    return writePackageFile(m_root, path.value(), data);
}

Result<QByteArray> FileSystemWorkspaceStorage::readFile(WorkspaceStrand strand, const QString &cid, quint64 idx)
{
    Result<QStringList> path = workspaceFilePath(strand, cid, idx);
    if (!path)
        return path.error();
    Result<std::optional<QByteArray>> bytes
        = readPackageFile(m_root, path.value(), true, packageFileSizeLimit(path.value()));
    if (!bytes)
        return bytes.error();
    // An empty optional means that there is no such file. Here that is an error, while readInfo()
    // passes it on to its caller.
    if (!bytes.value())
        return WorkspaceStorageError::notFound(strand, cid, idx).toError();
    return std::move(*bytes.value());
}

QMap<QString, quint64> FileSystemWorkspaceStorage::strandStatus(const QString &root, WorkspaceStrand strand,
                                                                const FileNameRule &fileName)
{
    QMap<QString, quint64> counts;
    const QString tree = workspaceStrandRawValue(strand);
    for (const PackageEntry &client : entriesOf(root, {tree})) {
        if (client.kind != PackageEntry::Kind::folder || client.name.startsWith(u'.'))
            continue;
        const QStringList clientFolder{tree, client.name};
        // More groups mean a larger index, so the largest group count is tried first and a smaller
        // one only when it gives no count.
        for (const quint64 groupCount : numericNamesDescending(root, clientFolder)) {
            // searchHighest() treats every depth below 2 as the last level, so without this test
            // files in a folder "0" would be counted.
            if (groupCount == 0)
                continue;
            // For "2/3/41.dat" the group count is 2, the groups are 3 and 41, the index is 3 *
            // 1000 + 41 = 3041 and the count is 3042.
            const auto groups
                = searchHighest(root, clientFolder + QStringList{QString::number(groupCount)}, groupCount, fileName);
            if (groups.empty())
                continue;
            if (const auto count = countFromGroups(groups)) {
                // Only clients with a countable file get an entry; a client with empty folders is
                // absent from the map, not listed with 0.
                counts.insert(client.name, *count);
                break;
            }
        }
    }
    return counts;
}

} // namespace kelvara
