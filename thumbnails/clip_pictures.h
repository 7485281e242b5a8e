#pragma once
// A clip's pictures at reduced size, for thumbnails and hover previews, and
// its length as the player finds it.
//
// Fast on purpose: the file is opened without FFmpeg's stream probe (the AVI
// headers name the codec), pictures are read straight from the chunks the
// index names, MJPEG and other codecs that can are decoded at a fraction of
// their size (FFmpeg's lowres), and codecs whose pictures depend on others
// give their key frames only. A recording cut short (no index, or one that
// cannot be trusted) gets its chunks walked, as the player walks them, so
// its length and pictures are its true ones.
//
// Threads: one thread at a time uses an instance; `cancel` may be set from
// any thread and makes a blocked read give up.

#include <QImage>
#include <QSize>
#include <QString>

#include <atomic>
#include <memory>
#include <vector>

namespace tolvin {

class ClipPictures {
public:
    // Opens `path` and reads its headers and index; no picture is decoded.
    // Null with `error` filled when it is not a regular file, cannot be read,
    // or holds no video a decoder exists for. Reads give up after
    // `deadlineMs` or once `*cancel` turns true.
    static std::unique_ptr<ClipPictures> open(const QString& path, QString* error = nullptr,
                                              const std::atomic<bool>* cancel = nullptr, int deadlineMs = 5000);
    ~ClipPictures();
    ClipPictures(const ClipPictures&) = delete;
    ClipPictures& operator=(const ClipPictures&) = delete;

    // Seconds, by the rule the video control uses (the index when it can be
    // trusted, else the complete chunks on disk, less a last intra picture
    // that does not decode); 0 when neither the index nor the headers tell.
    double length() const;

    // The picture shown at `seconds` (clamped to the clip), fitted inside
    // `box` with its display aspect, never larger than decoded. Intra-only
    // codecs give the frame of that time; others the key frame nearest to
    // it. A picture that does not decode is replaced by a neighbour that
    // does (up to a few); null with `error` filled when none does.
    QImage picture(double seconds, QSize box, QString* error = nullptr);

    // The indices of the file's video streams, in file order (a recorder
    // may keep several cameras in one file).
    std::vector<int> videoStreams() const;

    // True when pictures are read by the index (AVI); false when they are
    // found by FFmpeg's seek (other containers).
    bool readsByIndex() const;

private:
    ClipPictures();
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace tolvin
