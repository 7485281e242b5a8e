#include "thumbnail_output.h"

#include "error_texts.h"
#include "safe_file.h"

#include <QFile>

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvin {

namespace {

// Writes over the regular file at `path`; -1 when something else is there
// (or nothing), 0 when written, else the errno of the failure.
int writeInPlace(const QString& path, const QByteArray& bytes)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat before {};
    if (lstat(name.constData(), &before) != 0 || !S_ISREG(before.st_mode)) return -1;
    const int fd = ::open(name.constData(), O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return errno == ELOOP || errno == ENXIO ? -1 : errno;
    struct stat opened {};
    if (fstat(fd, &opened) != 0 || !S_ISREG(opened.st_mode)) {
        ::close(fd);
        return -1;  // swapped for something else since: refused below
    }
    int failure = ftruncate(fd, 0) == 0 ? 0 : errno;
    for (qsizetype done = 0; failure == 0 && done < bytes.size();) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0)
            failure = n < 0 ? errno : EIO;
        else
            done += n;
    }
    if (::close(fd) != 0 && failure == 0) failure = errno;
    return failure;
}

}  // namespace

bool writeThumbnailOutput(const QString& out, const QByteArray& bytes, QString* error)
{
    const int inPlace = writeInPlace(out, bytes);
    if (inPlace == 0) return true;
    if (inPlace > 0) {
        if (error) *error = QStringLiteral("無法寫入 %1：%2").arg(out, errorText(inPlace));
        return false;
    }
    return writeFileSafely(out, bytes, ExistingEntry::ReplaceFile, error, 0600);
}

}  // namespace tolvin
