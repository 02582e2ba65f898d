#pragma once

#include <QByteArray>
#include <QtGlobal>

#include <utility>

#include <cerrno>
#include <unistd.h>

namespace kelvara {

// Owns one POSIX file descriptor and closes it on every path out of a scope.
// A negative value means "none". Not copyable; moving hands the descriptor
// on. Not thread-safe: one owner at a time.
class FileDescriptor
{
public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(FileDescriptor &&other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor &operator=(FileDescriptor &&other) noexcept
    {
        if (this != &other) {
            FileDescriptor dropped(std::exchange(m_fd, std::exchange(other.m_fd, -1)));
        }
        return *this;
    }
    Q_DISABLE_COPY(FileDescriptor)

    int get() const { return m_fd; }
    bool isValid() const { return m_fd >= 0; }
    // Closes now; the errno of a failed close, else 0.
    int close()
    {
        const int fd = std::exchange(m_fd, -1);
        return fd >= 0 && ::close(fd) != 0 ? errno : 0;
    }

private:
    int m_fd = -1;
};

// Writes all of `bytes` to `fd`, with as few write() calls as the kernel
// allows (one, for a regular file or a terminal), again after a signal; a
// write error ends it.
inline void writeWhole(int fd, const QByteArray &bytes)
{
    const char *data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t written = ::write(fd, data, size_t(left));
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return;
        }
        data += written;
        left -= written;
    }
}

} // namespace kelvara
