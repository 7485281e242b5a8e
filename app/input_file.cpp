/*
 * Opens a file the user named for reading, but only when it is a regular file, and records why
 * when it is not. The constructor first stats the name, then opens it without blocking and checks
 * the descriptor again with fstat. It then clears O_NONBLOCK and keeps the descriptor and the size
 * at open; on failure it keeps either an errno or the not-regular flag instead. readAt,
 * currentSize and reopenPath all work through that one descriptor, and errorText turns the stored
 * state into a message. A move hands the descriptor over and leaves the source closed.
 */
#include "input_file.h"

#include "error_texts.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <utility>

namespace tolvin {

namespace {

int openNoWait(const QByteArray& name)
{
    int fd;
    do {
        // O_NONBLOCK makes the open of a FIFO return at once instead of waiting for a writer. An
        // open interrupted by a signal is retried.
        fd = ::open(name.constData(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    return fd;
}

bool procFdExists()
{
    // The check runs once per process; every later call reuses the first answer.
    static const bool exists = QFileInfo(QStringLiteral("/proc/self/fd")).isDir();
    return exists;
}

}  // namespace

InputFile::InputFile(const QString& path) : m_path(path)
{
    const QByteArray name = QFile::encodeName(path);
    // An empty name is reported as missing without asking the system.
    if (path.isEmpty()) {
        m_error = ENOENT;
        return;
    }
    // A look first: a FIFO or a device is never opened at all.
    struct stat info {};
    if (::stat(name.constData(), &info) != 0) {
        m_error = errno;
        return;
    }
    if (S_ISDIR(info.st_mode)) {
        m_error = EISDIR;
        return;
    }
    if (!S_ISREG(info.st_mode)) {
        m_notRegular = true;
        return;
    }
    const int fd = openNoWait(name);
    if (fd < 0) {
        m_error = errno;
        return;
    }
    // What was opened, which may no longer be what was looked at.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        m_error = S_ISDIR(info.st_mode) ? EISDIR : 0;
        m_notRegular = m_error == 0;
        ::close(fd);
        return;
    }
    const int flags = ::fcntl(fd, F_GETFL);
    // The descriptor now names a regular file, so it goes back to blocking mode for ordinary
    // reads. If F_GETFL fails, the flags are left unchanged.
    if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    m_fd = fd;
    m_size = int64_t(info.st_size);
}

InputFile::~InputFile() { close(); }

InputFile::InputFile(InputFile&& other) noexcept { *this = std::move(other); }

InputFile& InputFile::operator=(InputFile&& other) noexcept
{
    if (this == &other) return *this;
    close();
    m_fd = std::exchange(other.m_fd, -1);
    m_error = other.m_error;
    m_notRegular = other.m_notRegular;
    m_size = other.m_size;
    m_path = other.m_path;
    return *this;
}

void InputFile::close()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

int64_t InputFile::currentSize() const
{
    struct stat info {};
    if (m_fd < 0 || ::fstat(m_fd, &info) != 0) return -1;
    return int64_t(info.st_size);
}

QString InputFile::errorText() const
{
    if (isOpen()) return {};
    if (m_notRegular) return QStringLiteral("不是一般的檔案（可能是管線、裝置或通訊端），不能讀取");
    if (m_error == EISDIR) return QStringLiteral("這是資料夾，不是檔案");
    return tolvin::errorText(m_error);
}

bool InputFile::readAt(int64_t offset, void* to, int64_t n) const
{
    if (m_fd < 0 || offset < 0 || n < 0) return false;
    auto* bytes = static_cast<char*>(to);
    int64_t done = 0;
    while (done < n) {
        const ssize_t got = ::pread(m_fd, bytes + done, size_t(n - done), off_t(offset + done));
        if (got < 0 && errno == EINTR) continue;
        // A pread of 0 means the file ended before all `n` bytes arrived, so the read reports
        // failure rather than returning a short buffer.
        if (got <= 0) return false;
        done += got;
    }
    return true;
}

QString InputFile::reopenPath() const
{
    // The /proc name refers to the open descriptor itself, so a reader that opens it gets the
    // checked file even if the path has since been replaced.
    if (m_fd >= 0 && procFdExists()) return QStringLiteral("/proc/self/fd/%1").arg(m_fd);
    return m_path;
}

}  // namespace tolvin
