/*
 * Loads, creates and stores the endpoint's token, asking the secret service first and using a
 * private file when that gives no result. Both keychain paths go through runWithTimeout(), which
 * hands their callbacks either the ended job or a null pointer, and null is treated like a failed
 * job. loadOrCreateMcpToken() chains the two: load, and only if nothing is found, generate and
 * store. With useKeychain off, only the file is used.
 */
#include "core/mcp/McpTokenStore.h"

#include "core/foundation/data/RandomBytes.h"
#include "core/foundation/environment/ApplicationFolders.h"
#include "core/foundation/types/Identifiers.h"

#include <QDir>
#include <QFileInfo>
#include <QFile>
#include <QPointer>
#include <QTimer>

#include <qt6keychain/keychain.h>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <memory>

namespace kelvara {

namespace {

// Serves both as the key of the keychain item and as the name of the standard token file.
const QString kAccount = QStringLiteral("mcp-bearer-token");
constexpr qint64 kMaxTokenFileSize = 1024;

// Runs `done` once: with the job's outcome, or with none when the time
// limit passes first (the secret service then counts as absent).
template<typename Job, typename Done>
void runWithTimeout(Job *job, std::chrono::milliseconds timeout, Done done)
{
    // Both lambdas share this flag, so whichever runs second finds it set and does nothing.
    // Without it, a job ending after the time limit would call `done` again.
    auto finished = std::make_shared<bool>(false);
    auto once = std::make_shared<Done>(std::move(done));
    QObject::connect(job, &QKeychain::Job::finished, job, [finished, once](QKeychain::Job *ended) {
        if (*finished)
            return;
        *finished = true;
        (*once)(static_cast<Job *>(ended));
    });
    // With the job as context, the timer's lambda is dropped once the job has deleted itself.
    QTimer::singleShot(timeout, job, [finished, once] {
        if (*finished)
            return;
        *finished = true;
        (*once)(nullptr);
    });
    job->start();
}

} // namespace

McpTokenStore::McpTokenStore(Options options, QObject *parent) : QObject(parent), m_options(std::move(options))
{
    if (m_options.fallbackFile.isEmpty())
        m_options.fallbackFile = standardFallbackFile();
}

QString McpTokenStore::mcpKeychainService()
{
    return appFolderName() + QStringLiteral(".mcp");
}

QString McpTokenStore::standardFallbackFile()
{
    // Without a folder the path is empty, which readFile() answers with no token and writeFile()
    // with an error.
    const std::optional<QUrl> folder = mvPrivateApplicationSupportFolder();
    return folder ? QDir(folder->toLocalFile()).filePath(kAccount) : QString();
}

QString McpTokenStore::generate()
{
    // Base32 carries 5 bits a character, so the 128 bits need 26 characters (25 would hold only
    // 125).
    return mxBase32Encode(mxRandomBytes(16));
}

std::optional<QString> McpTokenStore::readFile() const
{
    if (m_options.fallbackFile.isEmpty())
        return std::nullopt;
    // O_NOFOLLOW makes the open fail when the path's last part is a symbolic link; the token then
    // counts as absent.
    const int fd = ::open(QFile::encodeName(m_options.fallbackFile).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return std::nullopt;
    struct stat status {};
    QByteArray bytes;
    // The checks use the open descriptor, not the path, so they apply to the same file that is
    // read. Anything but a regular file, or one over 1024 bytes, leaves `bytes` empty and ends as
    // no token.
    if (::fstat(fd, &status) == 0 && S_ISREG(status.st_mode) && status.st_size <= kMaxTokenFileSize) {
        bytes.resize(qsizetype(status.st_size));
        const ssize_t read = ::read(fd, bytes.data(), size_t(bytes.size()));
        bytes.resize(read < 0 ? 0 : qsizetype(read));
    }
    ::close(fd);
    // Trimming lets a file that ends in a line break still give the bare token; a file of blanks
    // alone counts as none.
    const QString token = QString::fromUtf8(bytes).trimmed();
    if (token.isEmpty())
        return std::nullopt;
    return token;
}

Result<void> McpTokenStore::writeFile(const QString &token) const
{
    const auto failure = [](const QString &why) {
        return Error::make(QString::fromLatin1(kMcpTokenErrorDomain), 1, why);
    };
    if (m_options.fallbackFile.isEmpty())
        return failure(QStringLiteral("no folder for the token file"));
    QDir().mkpath(QFileInfo(m_options.fallbackFile).absolutePath());
    const QByteArray target = QFile::encodeName(m_options.fallbackFile);
    // The token is written beside the target and renamed over it, so a reader finds either the old
    // token or the whole new one. Rename needs both on one file system, hence the same folder.
    const QByteArray temporary = target + ".new";
    ::unlink(temporary.constData());
    // The mode applies only when open() creates the file. Removing a leftover first and demanding
    // O_EXCL ensures a new file, so permissions of an older one cannot carry over.
    const int fd = ::open(temporary.constData(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0)
        return failure(QString::fromLocal8Bit(std::strerror(errno)));
    const QByteArray bytes = token.toUtf8();
    // A short write counts as a failure, and the data is flushed to disk before the rename can
    // replace the old token.
    const bool written = ::write(fd, bytes.constData(), size_t(bytes.size())) == ssize_t(bytes.size())
                         && ::fsync(fd) == 0;
    ::close(fd);
    if (!written || ::rename(temporary.constData(), target.constData()) != 0) {
        ::unlink(temporary.constData());
        return failure(QString::fromLocal8Bit(std::strerror(errno)));
    }
    return {};
}

void McpTokenStore::loadMcpToken(std::function<void(std::optional<QString>)> done)
{
    // Here `done` runs before this call returns; on the keychain path it runs later, from the
    // event loop.
    if (!m_options.useKeychain) {
        done(readFile());
        return;
    }
    auto *job = new QKeychain::ReadPasswordJob(mcpKeychainService(), this);
    job->setKey(kAccount);
    job->setAutoDelete(true);
    QPointer<McpTokenStore> self(this);
    runWithTimeout(job, m_options.keychainTimeout, [self, done](QKeychain::ReadPasswordJob *ended) {
        // An item with empty text counts as no token, so the file is tried next.
        if (ended && ended->error() == QKeychain::NoError && !ended->textData().isEmpty()) {
            done(ended->textData());
            return;
        }
        // No item, or no secret service: the file, when there is one.
        done(self ? self->readFile() : std::nullopt);
    });
}

void McpTokenStore::storeMcpToken(const QString &token, std::function<void(Result<void>)> done)
{
    if (!m_options.useKeychain) {
        done(writeFile(token));
        return;
    }
    auto *job = new QKeychain::WritePasswordJob(mcpKeychainService(), this);
    job->setKey(kAccount);
    job->setTextData(token);
    job->setAutoDelete(true);
    QPointer<McpTokenStore> self(this);
    runWithTimeout(job, m_options.keychainTimeout, [self, token, done](QKeychain::WritePasswordJob *ended) {
        if (ended && ended->error() == QKeychain::NoError) {
            // One place only: a token file of an earlier run would be stale.
            if (self)
                QFile::remove(self->m_options.fallbackFile);
            done(Result<void>());
            return;
        }
        // A timeout has no job to ask, so it is reported as OtherError. The number is used only if
        // the file cannot be written either.
        const int status = ended ? int(ended->error()) : int(QKeychain::OtherError);
        Result<void> written = self ? self->writeFile(token) : Result<void>(Error());
        if (written) {
            done(written);
            return;
        }
        // When both places fail, the caller gets the secret service's status, not the reason the
        // file failed.
        done(Error::make(QString::fromLatin1(kMcpTokenErrorDomain), status,
                         QStringLiteral("Failed to store MCP token in the secret service (") + QString::number(status)
                             + QStringLiteral(").")));
    });
}

void McpTokenStore::loadOrCreateMcpToken(std::function<void(Result<QString>)> done)
{
    QPointer<McpTokenStore> self(this);
    loadMcpToken([self, done = std::move(done)](std::optional<QString> stored) {
        if (stored) {
            done(*stored);
            return;
        }
        if (!self) {
            done(Error::make(QString::fromLatin1(kMcpTokenErrorDomain), 1, QStringLiteral("the token store is gone")));
            return;
        }
        // The new token is handed out only after it was stored, so a caller never gets one that
        // the next load could not find because storing failed.
        const QString made = generate();
        self->storeMcpToken(made, [made, done](Result<void> result) {
            if (!result) {
                done(result.error());
                return;
            }
            done(made);
        });
    });
}

} // namespace kelvara
