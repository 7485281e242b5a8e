#pragma once
// Opening a file the user named (a clip, a settings file) for reading,
// without ever waiting on it: only a regular file is taken, and a FIFO, a
// device, a socket or a folder is refused at once.
//
// The name is looked at first (nothing else is opened at all), then opened
// with O_NONBLOCK, under which the open of a FIFO returns at once, and what
// was opened is checked again on the descriptor: a name swapped for a FIFO
// between the look and the open is refused too, never waited on. Reads of the
// regular file then behave as usual.
//
// Threads: any; one object is used by one thread at a time.

#include <QString>

#include <cstdint>

namespace tolvin {

class InputFile {
public:
    InputFile() = default;
    // Opens `path` for reading; see isOpen() and errorText().
    explicit InputFile(const QString& path);
    ~InputFile();
    InputFile(InputFile&& other) noexcept;
    InputFile& operator=(InputFile&& other) noexcept;
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    bool isOpen() const { return m_fd >= 0; }
    int handle() const { return m_fd; }  // the descriptor; -1 when not open
    QString path() const { return m_path; }
    int64_t sizeAtOpen() const { return m_size; }
    // The file's size now (it may have been cut since the open); -1 when
    // that cannot be read.
    int64_t currentSize() const;

    // Why the open failed: an errno value (ENOENT, EACCES, ...); EISDIR for a
    // folder; 0 when open, or when refused as not a regular file.
    int error() const { return m_error; }
    bool notRegularFile() const { return m_notRegular; }
    // The reason in Traditional Chinese, with the system's words as a detail;
    // empty when open.
    QString errorText() const;

    // Reads `n` bytes at `offset`; false when they are not all there (a read
    // error, or the file ends first).
    bool readAt(int64_t offset, void* to, int64_t n) const;

    // A name that opens this same file again (/proc/self/fd/N where the
    // system has it, else the path): for FFmpeg and other readers that open
    // by name, so that they read what was checked.
    QString reopenPath() const;

private:
    void close();

    int m_fd = -1;
    int m_error = 0;
    bool m_notRegular = false;
    int64_t m_size = 0;
    QString m_path;
};

}  // namespace tolvin
