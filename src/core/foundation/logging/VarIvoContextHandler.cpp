/*
 * Appends the log lines of one context to a file through a raw POSIX descriptor. The constructors
 * reduce a URL or path to one path and open it; logLevel() builds the whole line before it writes,
 * and flush() and the destructor use fsync() to push it to disk. A failed open leaves m_fd
 * negative, and the later calls then do nothing.
 */
#include "core/foundation/logging/VarIvoContextHandler.h"

#include "core/foundation/text/StringHelpers.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

namespace kelvara {

VarIvoContextHandler::VarIvoContextHandler(const QUrl &url, QString context)
    : VarIvoContextHandler(url.isLocalFile() ? url.toLocalFile() : url.path(), std::move(context))
{
}

VarIvoContextHandler::VarIvoContextHandler(QString path, QString context)
    : m_context(std::move(context)), m_path(std::move(path))
{
    QDir().mkpath(QFileInfo(m_path).absolutePath());
    m_fd = ::open(QFile::encodeName(m_path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
}

VarIvoContextHandler::~VarIvoContextHandler()
{
    if (m_fd < 0)
        return;
    ::fsync(m_fd);
    ::close(m_fd);
}

void VarIvoContextHandler::logLevel(VarIvoLevel level, const char *, const char *, qint64,
                                    const std::optional<QString> &context, const QString &message)
{
    if (m_fd < 0 || !context || *context != m_context)
        return;
    const QByteArray line = VarIvo::prefixForLevel(level).toUtf8() + ' '
        + VarIvo::timestampText(std::chrono::system_clock::now()) + ' ' + utf8Bytes(message) + '\n';
    const char *data = line.constData();
    qsizetype left = line.size();
    while (left > 0) {
        const ssize_t written = ::write(m_fd, data, size_t(left));
        // A signal can interrupt write() before it takes a byte; data and left are unchanged then,
        // so the same bytes are tried again.
        if (written < 0 && errno == EINTR)
            continue;
        if (written < 0)
            return;
        data += written;
        left -= written;
    }
}

void VarIvoContextHandler::flush()
{
    if (m_fd >= 0)
        ::fsync(m_fd);
}

} // namespace kelvara
