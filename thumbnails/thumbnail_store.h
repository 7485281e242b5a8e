#pragma once
// The desktop's shared thumbnail cache ($XDG_CACHE_HOME/thumbnails, the
// freedesktop Thumbnail Managing Standard), so a file manager shows the
// thumbnails this program made and this program those it made:
//  - a clip's thumbnail is a PNG (8 bits, alpha) named by the MD5 of the
//    clip's URI, in normal/ (at most 128x128) and large/ (at most 256x256),
//    carrying the text keys Thumb::URI and Thumb::MTime (which make it the
//    clip's as it is now), plus Thumb::Size, Thumb::Mimetype,
//    Thumb::Movie::Length and Software;
//  - a clip no picture could be made of gets an empty PNG with the same keys
//    in fail/tolvin-VERSION/, so it is not tried again until it changes.
// Files are written under a temporary name in their folder and renamed, so
// no reader sees half a file (SafeFile): an entry that is a link, a FIFO or
// a device is never followed, read or written, but made afresh. Folders are
// made 0700 and files 0600; a cache folder that is a link, belongs to another
// user or can be written by group or others is not used.
//
// Threads: any; an instance holds nothing but its folder.

#include "safe_file.h"

#include <QImage>
#include <QString>

#include <utility>
#include <vector>

namespace tolvin {

class ThumbnailStore {
public:
    // `cacheHome` is $XDG_CACHE_HOME (Environment::cacheDir); empty: nothing is
    // stored and nothing found.
    explicit ThumbnailStore(QString cacheHome);

    bool isEnabled() const { return !m_root.isEmpty(); }
    QString root() const { return m_root; }  // cacheHome/thumbnails

    // Where the thumbnail of `clipPath` of largest side `side` (128: normal,
    // 256: large) lies, and where its failure mark lies.
    QString thumbnailPath(const QString& clipPath, int side) const;
    QString failurePath(const QString& clipPath) const;

    // The stored thumbnail of `clipPath` when its keys name this clip as
    // modified at `modifiedSecs` (seconds since 1970) and, where the size is
    // stored too, of `fileSize` bytes; null otherwise.
    QImage find(const QString& clipPath, qint64 modifiedSecs, qint64 fileSize, int side) const;
    // True when a failure is marked for this clip as modified at `modifiedSecs`.
    bool hasFailure(const QString& clipPath, qint64 modifiedSecs) const;

    // Writes `picture` scaled to fit 256 and 128 as the large and normal
    // thumbnails, and clears a failure mark. False when nothing could be written.
    bool store(const QString& clipPath, qint64 modifiedSecs, qint64 fileSize, double lengthSeconds,
               const QImage& picture) const;
    bool storeFailure(const QString& clipPath, qint64 modifiedSecs, qint64 fileSize) const;

    // Writes `image` as a PNG with full alpha and the text `keys` to `path`
    // through a temporary file in the same folder (SafeFile; what may stand
    // at `path` is `existing`); permissions 0600. False with `error` filled
    // on failure (nothing is left behind).
    static bool writePng(const QString& path, const QImage& image, const std::vector<std::pair<QString, QString>>& keys,
                         QString* error = nullptr, ExistingEntry existing = ExistingEntry::ReplaceFile);
    // The PNG writePng() writes, as bytes; empty with `error` on failure.
    static QByteArray pngWithKeys(const QImage& image, const std::vector<std::pair<QString, QString>>& keys,
                                  QString* error = nullptr);

    // The keys a thumbnail of `clipPath` carries.
    static std::vector<std::pair<QString, QString>> keysFor(const QString& clipPath, qint64 modifiedSecs,
                                                            qint64 fileSize, double lengthSeconds);

private:
    QString m_root;
};

}  // namespace tolvin
