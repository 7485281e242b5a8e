/*
 * Makes the engine tests' two clips, one MJPEG and one H.264, once per process, and holds them for
 * every test that asks. A function-local static builds them on first use inside a temporary
 * directory that lives as long as that static, so their paths stay valid for the whole run. Small
 * read-all and write-all helpers for whole files are kept alongside.
 */
#pragma once
// The engine tests' two clips (made once per test run, see makeClip()), and small helpers.

#include "test_support.h"

#include <QByteArray>
#include <QFile>
#include <QString>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace tolvin::test {

// 320x240, 10 fps, 3 s (30 frames) with sound, in both codecs.
struct EngineClips {
    static constexpr int kFps = 10;
    static constexpr int kFrames = 30;
    QTemporaryDir dir;
    QString mjpeg;
    QString h264;

    static EngineClips& get()
    {
        // Constructed on the first call only. The QTemporaryDir member deletes both clips when the
        // program exits.
        static EngineClips clips;
        return clips;
    }
    const QString& path(VideoCodec codec) const { return codec == VideoCodec::Mjpeg ? mjpeg : h264; }

private:
    EngineClips()
    {
        mjpeg = dir.filePath(clipFileName(1));
        h264 = dir.filePath(clipFileName(2));
        QString error;
        // A constructor cannot use ASSERT, so a failure is reported and the paths are kept. Later
        // opens of those paths then fail with their own messages.
        if (!makeClip(mjpeg, ClipShape{VideoCodec::Mjpeg, 3.0, kFps}, &error) ||
            !makeClip(h264, ClipShape{VideoCodec::H264, 3.0, kFps}, &error))
            ADD_FAILURE() << "cannot make the test clips: " << error.toStdString();
    }
};

inline QByteArray readAll(const QString& path)
{
    QFile file(path);
    // An unopenable file gives an empty array, just as an empty file would.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    // Truncate lets a shorter write replace a longer file already at that path. The result is true
    // only when every byte is written.
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

inline const char* codecName(VideoCodec codec) { return codec == VideoCodec::Mjpeg ? "MJPEG" : "H.264"; }

}  // namespace tolvin::test
