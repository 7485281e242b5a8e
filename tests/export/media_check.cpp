/*
 * Runs the ffmpeg and ffprobe commands on a file and parses what they print for the tests: the
 * framemd5 listing becomes times and checksums, the first picture becomes a gray image from raw
 * bytes, and the format duration becomes a number. A run that fails, times out or exits nonzero
 * gives empty output, which each parser turns into an empty list, a null image or -1. cutClip
 * truncates an AVI in place and uses the scanned layout to find the header fields it zeroes.
 */
#include "media_check.h"

#include "engine/source/avi_scan.h"

#include <QFile>
#include <QProcess>

#include <cstring>

namespace tolvin::test {

namespace {

QByteArray runTool(const QString& program, const QStringList& args)
{
    QProcess process;
    process.start(program, args);
    // A tool still running after 60 s is killed and waited for, so no process outlives the call.
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return {};
    }
    return process.exitCode() == 0 ? process.readAllStandardOutput() : QByteArray();
}

}  // namespace

DecodedFrames decodedFrames(const QString& path)
{
    const QByteArray text = runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:v:0", "-fps_mode",
                                                               "passthrough", "-f", "framemd5", "-"});
    DecodedFrames frames;
    double timeBase = 0;
    for (const QByteArray& line : text.split('\n')) {
        // The time base header, e.g. "1/10", turns a pts of 12 into 1.2 s; if it never appears,
        // timeBase stays 0 and every time reads 0.
        if (line.startsWith("#tb 0:")) {
            const QList<QByteArray> parts = line.mid(6).trimmed().split('/');
            if (parts.size() == 2) timeBase = parts[0].toDouble() / parts[1].toDouble();
            continue;
        }
        if (line.isEmpty() || line.startsWith('#')) continue;
        const QList<QByteArray> fields = line.split(',');
        // Field 2 is the pts and field 5 the MD5 of a framemd5 row.
        if (fields.size() < 6) continue;
        frames.times.push_back(fields[2].trimmed().toLongLong() * timeBase);
        frames.hashes << QString::fromLatin1(fields[5].trimmed());
    }
    return frames;
}

QImage firstPictureGray(const QString& path, int width, int height)
{
    const QByteArray raw = runTool(QStringLiteral("ffmpeg"), {"-v", "error", "-i", path, "-map", "0:v:0", "-frames:v",
                                                              "1", "-f", "rawvideo", "-pix_fmt", "gray", "-"});
    // Gray output has one byte per pixel, so any size other than width*height gives a null image.
    if (raw.size() != qsizetype(width) * height) return {};
    QImage image(width, height, QImage::Format_Grayscale8);
    // Copied row by row because QImage scanlines may be padded.
    for (int y = 0; y < height; ++y) memcpy(image.scanLine(y), raw.constData() + qsizetype(y) * width, size_t(width));
    return image;
}

double probedDuration(const QString& path)
{
    const QByteArray out = runTool(QStringLiteral("ffprobe"), {"-v", "error", "-show_entries", "format=duration", "-of",
                                                               "default=noprint_wrappers=1:nokey=1", path});
    bool ok = false;
    const double value = out.trimmed().toDouble(&ok);
    return ok ? value : -1;
}

bool cutClip(const QString& path, qint64 bytes, bool neverFinished)
{
    const engine::AviLayout layout = engine::readAviLayout(path);
    QFile file(path);
    // A file that does not scan as AVI is never opened or resized.
    if (!layout.isAvi || !file.open(QIODevice::ReadWrite) || !file.resize(bytes)) return false;
    if (!neverFinished) return true;
    const char zero[4] = {0, 0, 0, 0};
    // Zeroes four bytes at offset 4 and four bytes at the layout's moviData minus 8.
    return file.seek(4) && file.write(zero, 4) == 4 && file.seek(layout.moviData - 8) && file.write(zero, 4) == 4;
}

}  // namespace tolvin::test
