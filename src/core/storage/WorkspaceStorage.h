#pragma once

#include "core/foundation/types/Result.h"
#include "core/storage/MxStorage.h"

#include <QByteArray>
#include <QMap>
#include <QString>
#include <QStringList>

#include <optional>

namespace kelvara {

// The two families of numbered files in a workspace. The raw value is the
// name of the family's folder below the workspace root.
enum class WorkspaceStrand {
    transactions,
    assets,
};

// The package tree a strand's files lie in; its folder name is the strand's
// raw value.
MxStorageType workspaceStrandStorageType(WorkspaceStrand strand);
QString workspaceStrandRawValue(WorkspaceStrand strand);
// Only "transactions" and "assets" (exactly) name a strand.
std::optional<WorkspaceStrand> workspaceStrandFromRawValue(const QString &rawValue);

// The components of "<strand>/<cid>/<c>/<g1>/.../<gc>.dat", relative to a
// workspace root: the package's numbered-file path (numberedFilePath()) with
// ".dat", so a workspace root can be a library package (1005 ->
// 2/1/5.dat, 2^64 - 1 -> 7/18/446/744/73/709/551/615.dat). A client id that
// is no safe path component is the PathComponent error.
Result<QStringList> workspaceFilePath(WorkspaceStrand strand, const QString &cid, quint64 idx);

// For every client of each strand, one more than the highest file index
// present (not the number of files). Its JSON form is
// {"transactions":{<cid>:<n>,...},"assets":{...}}; both keys are required.
// A plain value.
struct WorkspaceStorageStatus
{
    QMap<QString, quint64> transactions;
    QMap<QString, quint64> assets;

    QMap<QString, quint64> &counts(WorkspaceStrand strand);
    const QMap<QString, quint64> &counts(WorkspaceStrand strand) const;

    QByteArray toJson() const;
    // JsonError when the text is no such object (a key missing, a count that
    // is no unsigned 64-bit integer).
    static Result<WorkspaceStorageStatus> fromJson(const QByteArray &json);

    friend bool operator==(const WorkspaceStorageStatus &, const WorkspaceStorageStatus &) = default;
};

// A workspace file a back-end cannot deliver. The error value a storage
// returns is toError(): domain kWorkspaceStorageErrorDomain, the kind as its
// code and the user-facing description as its message (the router passes
// the message on to the web view).
inline constexpr char kWorkspaceStorageErrorDomain[] = "WorkspaceStorageError";

struct WorkspaceStorageError
{
    enum class Kind {
        notFound = 1,
        notDownloaded = 2,
    };

    Kind kind = Kind::notFound;
    WorkspaceStrand strand = WorkspaceStrand::transactions;
    QString cid;
    quint64 idx = 0;

    static WorkspaceStorageError notFound(WorkspaceStrand strand, const QString &cid, quint64 idx)
    {
        return {Kind::notFound, strand, cid, idx};
    }
    static WorkspaceStorageError notDownloaded(WorkspaceStrand strand, const QString &cid, quint64 idx)
    {
        return {Kind::notDownloaded, strand, cid, idx};
    }

    QString description() const;
    Error toError() const;

    friend bool operator==(const WorkspaceStorageError &, const WorkspaceStorageError &) = default;
};

QString workspaceStorageErrorDescription(WorkspaceStorageError::Kind kind);
// True for an error made by WorkspaceStorageError::toError() (either kind).
bool isWorkspaceStorageError(const Error &error);
bool isWorkspaceStorageError(const Error &error, WorkspaceStorageError::Kind kind);

// The files of one library on disk (info.json, every client's transaction
// and asset files), addressed by strand, client id and index. Bytes pass
// through as they are stored: nothing is sealed or opened, no hash is made.
//
// Back-ends: FileSystemWorkspaceStorage (a plain folder),
// ICloudWorkspaceStorage (a folder kept by a sync client, waiting for files
// still on their way) and LayeredWorkspaceStorage (a writable overlay over a
// read-only base). Every call is synchronous; implementations state their
// threading rule. Shared by std::shared_ptr.
class WorkspaceStorage
{
public:
    virtual ~WorkspaceStorage() = default;

    // The bytes of "info.json", or nothing when the workspace has none.
    virtual Result<std::optional<QByteArray>> readInfo() = 0;
    virtual Result<void> writeInfo(const QByteArray &data) = 0;
    virtual Result<WorkspaceStorageStatus> status() = 0;
    virtual Result<void> writeTransaction(const QString &cid, quint64 idx, const QByteArray &data) = 0;
    // A missing file is WorkspaceStorageError::notFound.
    virtual Result<QByteArray> readTransaction(const QString &cid, quint64 idx) = 0;
    virtual Result<void> writeAsset(const QString &cid, quint64 idx, const QByteArray &data) = 0;
    virtual Result<QByteArray> readAsset(const QString &cid, quint64 idx) = 0;

    // readTransaction() or readAsset(), writeTransaction() or writeAsset().
    Result<QByteArray> read(WorkspaceStrand strand, const QString &cid, quint64 idx);
    Result<void> write(WorkspaceStrand strand, const QString &cid, quint64 idx, const QByteArray &data);
};

// An unsigned 64-bit decimal number: an optional "+", then one or more ASCII
// digits, nothing else; nothing when the text is no such number or too large.
std::optional<quint64> parseWorkspaceUInt64(QStringView text);

} // namespace kelvara
