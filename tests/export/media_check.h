#pragma once
// What the ffmpeg and ffprobe commands see in a file: its decoded video
// frames (time and checksum) and its length.

#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

namespace tolvin::test {

struct DecodedFrames {
    std::vector<double> times;  // presentation times in seconds, decode order
    QStringList hashes;  // MD5 of each decoded picture
};

// Every frame of the first video stream, as `ffmpeg -f framemd5` lists them.
DecodedFrames decodedFrames(const QString& path);

// The first picture of the first video stream in 8-bit gray, as ffmpeg
// decodes it; null when it cannot.
QImage firstPictureGray(const QString& path, int width, int height);

// The file's length by ffprobe (format duration), or -1.
double probedDuration(const QString& path);

// Truncates `path` to `bytes`; with `neverFinished`, also sets the RIFF and
// movi sizes to 0, as a header that was never written leaves them.
bool cutClip(const QString& path, qint64 bytes, bool neverFinished);

}  // namespace tolvin::test
