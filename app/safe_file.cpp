/*
 * Writes a file under a hidden temporary name beside the target, then renames it into place. This
 * way a reader never sees a half-written target. open checks the target against the chosen
 * ExistingEntry rule and creates the temporary file exclusively. write and writeAt fill it. commit
 * syncs and closes it through finish, checks the target again, and renames it, refusing to replace
 * anything under Keep. Any failure, and the destructor, go through discard, which closes the
 * descriptor and removes the temporary file. The folder helpers create or check a chain of folders
 * that must be owned by the effective user and writable by no one else.
 */
#include "safe_file.h"

#include "error_texts.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace tolvin {

namespace {

QString native(const QString& path) { return QDir::toNativeSeparators(path); }

// What kind of entry `mode` (an lstat st_mode) is, as a refusal; empty for a
// regular file.
QString kindRefusal(const QString& path, mode_t mode)
{
    const QString p = native(path);
    if (S_ISREG(mode)) return {};
    if (S_ISLNK(mode)) return QStringLiteral("%1 是符號連結，不會經由連結寫入檔案").arg(p);
    if (S_ISDIR(mode)) return QStringLiteral("%1 是資料夾，不是檔案").arg(p);
    if (S_ISFIFO(mode)) return QStringLiteral("%1 是管線（FIFO），不是一般檔案，不會寫入").arg(p);
    if (S_ISCHR(mode) || S_ISBLK(mode)) return QStringLiteral("%1 是裝置，不是一般檔案，不會寫入").arg(p);
    if (S_ISSOCK(mode)) return QStringLiteral("%1 是通訊端（socket），不是一般檔案，不會寫入").arg(p);
    return QStringLiteral("%1 不是一般檔案，不會寫入").arg(p);
}

// A hidden name beside `target` for its temporary file.
QString temporaryName(const QFileInfo& target)
{
    QString base = target.fileName();
    // A name longer than 120 bytes once encoded is cut to its first 40 characters. The dot, suffix
    // and eight hex digits then still fit.
    if (QFile::encodeName(base).size() > 120) base = base.left(40);  // stays within the name length limit
    // This gives, for example, ".clip.avi.0a3f9c1e.part": a random 32-bit number in eight hex
    // digits, so tries are unlikely to collide.
    return QStringLiteral(".%1.%2.part").arg(base).arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

// rename() that never replaces an entry: renameat2's RENAME_NOREPLACE where
// the file system has it, else a hard link and an unlink, else a look and a
// plain rename (file systems with neither, where nothing better exists).
int renameNoReplace(const QByteArray& from, const QByteArray& to)
{
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0) return 0;
    // Only "not supported" errors lead to the fallbacks. Any other error, including EEXIST, is
    // returned as it is.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
    if (::link(from.constData(), to.constData()) == 0) {
        ::unlink(from.constData());
        return 0;
    }
    if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
    struct stat info {};
    // This last fallback only checks with lstat before renaming. An entry found there, of any
    // kind, gives EEXIST.
    if (::lstat(to.constData(), &info) == 0) return EEXIST;
    return ::rename(from.constData(), to.constData()) == 0 ? 0 : errno;
}

}  // namespace

QString targetRefusal(const QString& path, ExistingEntry existing)
{
    if (path.isEmpty() || QFileInfo(path).fileName().isEmpty()) return QStringLiteral("沒有指定檔名");
    struct stat info {};
    if (::lstat(QFile::encodeName(path).constData(), &info) != 0) {
        // A missing name is free. An lstat failure of any other kind is reported with its cause.
        if (errno == ENOENT) return {};  // free (a missing folder shows when the file is made)
        return QStringLiteral("無法查看 %1：%2").arg(native(path), errorText(errno));
    }
    switch (existing) {
    case ExistingEntry::Keep:
        // Under Keep, any existing entry is refused. A regular file gets "already exists"; any
        // other entry gets its kind.
        return S_ISREG(info.st_mode) ? QStringLiteral("%1 已經存在，不會覆寫").arg(native(path))
                                     : kindRefusal(path, info.st_mode);
    case ExistingEntry::ReplaceFile:
        // Under ReplaceFile, only an existing regular file may be replaced.
        return kindRefusal(path, info.st_mode);
    case ExistingEntry::ReplaceEntry:
        // Under ReplaceEntry, only a folder is refused. A link or a special file will be replaced
        // by the rename itself.
        return S_ISDIR(info.st_mode) ? kindRefusal(path, info.st_mode) : QString();
    }
    return {};
}

SafeFile::~SafeFile() { discard(); }

bool SafeFile::fail(int code, QString* error)
{
    m_errno = code;
    if (error) *error = errorText(code);
    return false;
}

bool SafeFile::open(const QString& target, ExistingEntry existing, QString* error, unsigned mode)
{
    // Reopening drops any earlier temporary file and resets the error and finished states.
    discard();
    m_errno = 0;
    m_finished = false;
    const QString refusal = targetRefusal(target, existing);
    if (!refusal.isEmpty()) {
        if (error) *error = refusal;
        return false;
    }
    const QFileInfo info(target);
    const QDir folder = info.absoluteDir();
    // When a name is already taken, a new random name is tried, up to 16 times in all. After that
    // the open gives up with EEXIST.
    for (int attempt = 0; attempt < 16; ++attempt) {
        const QString temporary = folder.filePath(temporaryName(info));
        int fd;
        do {
            // O_EXCL with O_NOFOLLOW means an existing entry or a link planted under that name is
            // never opened.
            fd = ::open(QFile::encodeName(temporary).constData(),
                        O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_NOCTTY | O_CLOEXEC, mode_t(mode));
        } while (fd < 0 && errno == EINTR);
        if (fd >= 0) {
            m_fd = fd;
            m_temporary = temporary;
            // The target is stored as an absolute path, so commit renames into the folder resolved
            // here.
            m_target = info.absoluteFilePath();
            m_existing = existing;
            return true;
        }
        if (errno != EEXIST) {
            const int code = errno;
            m_errno = code;
            if (error) *error = QStringLiteral("無法建立 %1：%2").arg(native(target), errorText(code));
            return false;
        }
    }
    m_errno = EEXIST;
    if (error) *error = QStringLiteral("無法建立 %1 的暫存檔").arg(native(target));
    return false;
}

bool SafeFile::write(const void* data, qint64 size, QString* error)
{
    if (m_fd < 0) return fail(EBADF, error);
    const auto* bytes = static_cast<const char*>(data);
    qint64 done = 0;
    while (done < size) {
        const ssize_t n = ::write(m_fd, bytes + done, size_t(size - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno, error);
        if (n == 0) return fail(ENOSPC, error);  // no progress: the space is gone
        done += n;
    }
    return true;
}

bool SafeFile::writeAt(qint64 offset, const void* data, qint64 size, QString* error)
{
    if (m_fd < 0) return fail(EBADF, error);
    const auto* bytes = static_cast<const char*>(data);
    qint64 done = 0;
    while (done < size) {
        // pwrite leaves the file offset alone, so writes made with write() continue where they
        // were.
        const ssize_t n = ::pwrite(m_fd, bytes + done, size_t(size - done), off_t(offset + done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return fail(errno, error);
        if (n == 0) return fail(ENOSPC, error);
        done += n;
    }
    return true;
}

bool SafeFile::finish(QString* error)
{
    // A second call after success does nothing and reports success.
    if (m_finished) return true;
    if (m_fd < 0) return fail(EBADF, error);
    // A file system that cannot sync (EINVAL) has nothing held back to report.
    if (::fsync(m_fd) != 0 && errno != EINVAL && errno != EROFS) {
        const int code = errno;
        ::close(m_fd);
        m_fd = -1;
        return fail(code, error);
    }
    const int closed = ::close(m_fd);
    m_fd = -1;
    // A close interrupted by a signal still counts as done.
    if (closed != 0 && errno != EINTR) return fail(errno, error);
    m_finished = true;
    return true;
}

bool SafeFile::commit(QString* error)
{
    // Without a temporary name, the file was never opened or was already committed or discarded.
    if (m_temporary.isEmpty()) return fail(EBADF, error);
    if (!finish(error)) {
        discard();
        return false;
    }
    // The name may have changed since open().
    if (m_existing != ExistingEntry::Keep) {
        const QString refusal = targetRefusal(m_target, m_existing);
        if (!refusal.isEmpty()) {
            discard();
            if (error) *error = refusal;
            return false;
        }
    }
    const QByteArray from = QFile::encodeName(m_temporary);
    const QByteArray to = QFile::encodeName(m_target);
    int code = 0;
    if (m_existing == ExistingEntry::Keep)
        code = renameNoReplace(from, to);
    else if (::rename(from.constData(), to.constData()) != 0)
        code = errno;
    if (code != 0) {
        discard();
        m_errno = code;
        if (error) {
            *error = code == EEXIST ? QStringLiteral("%1 已經存在，不會覆寫").arg(native(m_target))
                                    : QStringLiteral("無法完成 %1：%2").arg(native(m_target), errorText(code));
        }
        return false;
    }
    // After the rename the temporary name no longer exists. Clearing it stops a later discard()
    // from unlinking that name.
    m_temporary.clear();
    return true;
}

void SafeFile::discard()
{
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    if (!m_temporary.isEmpty()) ::unlink(QFile::encodeName(m_temporary).constData());
    m_temporary.clear();
}

bool writeFileSafely(const QString& path, const QByteArray& bytes, ExistingEntry existing, QString* error,
                     unsigned mode)
{
    SafeFile file;
    // This stops at the first failure. The SafeFile destructor then discards whatever temporary
    // file open created.
    return file.open(path, existing, error, mode) && file.write(bytes, error) && file.commit(error);
}

namespace {

bool isPrivateFolder(const QByteArray& path)
{
    struct stat info {};
    // lstat is used so that a link to a folder does not count. The folder must also belong to the
    // effective user and be closed to group and other writes.
    return ::lstat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
           (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

// `top`, then each folder below it down to `folder`.
std::vector<QByteArray> foldersDown(const QString& top, const QString& folder)
{
    const QString t = QDir::cleanPath(top);
    std::vector<QByteArray> chain;
    // The chain runs top-down. For example, top "/a" and folder "/a/b/c" give "/a", "/a/b",
    // "/a/b/c". A folder that is not below `top` gives just "/a".
    for (QString p = QDir::cleanPath(folder); p.size() > t.size() && p.startsWith(t + QLatin1Char('/'));
         p = QFileInfo(p).path())
        chain.insert(chain.begin(), QFile::encodeName(p));
    chain.insert(chain.begin(), QFile::encodeName(t));
    return chain;
}

}  // namespace

bool makePrivateFolders(const QString& top, const QString& folder)
{
    if (top.isEmpty()) return false;
    // The folders above `top` are made with the default permissions. Only `top` and the folders
    // below it must be private.
    const QString above = QFileInfo(QDir::cleanPath(top)).path();
    if (!QDir().mkpath(above)) return false;
    for (const QByteArray& p : foldersDown(top, folder)) {
        // Made owner-only from the start: nothing can be planted in it first.
        if (::mkdir(p.constData(), 0700) != 0 && errno != EEXIST) return false;
        if (!isPrivateFolder(p)) return false;
    }
    return true;
}

bool arePrivateFolders(const QString& top, const QString& folder)
{
    if (top.isEmpty()) return false;
    // This check creates nothing. Any link in the chain that is missing or not private gives
    // false.
    for (const QByteArray& p : foldersDown(top, folder))
        if (!isPrivateFolder(p)) return false;
    return true;
}

}  // namespace tolvin
