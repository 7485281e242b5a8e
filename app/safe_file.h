#pragma once
// Writing a file without ever writing through a symbolic link or onto
// anything but a regular file. Every file the program writes goes through
// SafeFile:
//  - the content goes to a new file in the target's folder, created with
//    O_CREAT | O_EXCL | O_NOFOLLOW, so that no entry already there (a link,
//    dangling or not, included) is ever opened;
//  - commit() renames it to the target name: a rename replaces the directory
//    entry itself, never what a link of that name points to.
// What already stands at the target name decides whether it may be written
// (ExistingEntry); a link, a FIFO, a device, a socket or a folder is refused
// with a message in Traditional Chinese, except that ReplaceEntry replaces
// any entry but a folder (the program's own cache entries).
// Failures are described through errorText(): a full disk is "磁碟空間不足".
//
// Threads: any; one object is used by one thread at a time.

#include <QByteArray>
#include <QString>

namespace tolvin {

enum class ExistingEntry {
    Keep,  // any entry of that name refuses the write (nothing is replaced)
    ReplaceFile,  // a regular file is replaced; anything else is refused
    ReplaceEntry,  // any entry but a folder is replaced, a link as a link
};

// Why `path` may not be written under `existing` (Traditional Chinese, with
// the path); empty when it may: no entry has the name, or the entry may be
// replaced. Looks at the name itself (lstat), never through a link.
QString targetRefusal(const QString& path, ExistingEntry existing);

class SafeFile {
public:
    SafeFile() = default;
    ~SafeFile();  // closes and removes the temporary file unless committed
    SafeFile(const SafeFile&) = delete;
    SafeFile& operator=(const SafeFile&) = delete;

    // Checks `target` (targetRefusal) and creates the temporary file beside
    // it, open for reading and writing, with permissions `mode` less the
    // umask (by default as any new file: the umask decides). False with `error` when refused or when it cannot be created.
    bool open(const QString& target, ExistingEntry existing, QString* error, unsigned mode = 0666);
    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }  // the temporary file's descriptor; -1 when closed
    QString targetPath() const { return m_target; }  // absolute
    QString temporaryPath() const { return m_temporary; }  // empty once committed or discarded

    // Writes all `size` bytes at the current offset, or at `offset` (which
    // leaves the current offset alone). False with `error` and error() set
    // on failure.
    bool write(const void* data, qint64 size, QString* error);
    bool write(const QByteArray& bytes, QString* error) { return write(bytes.constData(), bytes.size(), error); }
    bool writeAt(qint64 offset, const void* data, qint64 size, QString* error);
    // The errno value of the last failure; 0 when none.
    int error() const { return m_errno; }

    // Puts the content on the disk and closes the file; what a full disk
    // held back until now shows here. Called by commit() when not yet done.
    bool finish(QString* error);
    // finish(), then checks the target name again and renames the temporary
    // file to it (under Keep, never over an entry that appeared meanwhile).
    // False with `error` on failure; nothing is then left behind.
    bool commit(QString* error);
    // Closes and removes the temporary file.
    void discard();

private:
    bool fail(int code, QString* error);

    QString m_target;
    QString m_temporary;
    ExistingEntry m_existing = ExistingEntry::Keep;
    int m_fd = -1;
    int m_errno = 0;
    bool m_finished = false;
};

// Writes `bytes` as the file `path` through a SafeFile. False with `error`.
bool writeFileSafely(const QString& path, const QByteArray& bytes, ExistingEntry existing, QString* error,
                     unsigned mode = 0666);

// A private cache folder: `folder` and each folder between `top` and it
// (top included) are made with mode 0700 where missing; where they exist they
// must be real folders (not links) owned by this user and not writable by
// group or others. The folders above `top` are made as needed. False when a
// folder cannot be made or is not private: the cache is then not used.
bool makePrivateFolders(const QString& top, const QString& folder);
// True when `folder` and each folder between `top` and it exist and are
// private as above.
bool arePrivateFolders(const QString& top, const QString& folder);

}  // namespace tolvin
