#include "test_support.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace tolvin::test {

namespace {

constexpr int kFfmpegTimeoutMs = 60000;

// Runs ffmpeg with `args`; returns its standard output, or fills `error`.
bool runFfmpeg(const QStringList& args, QByteArray* out, QString* error)
{
    QProcess ffmpeg;
    ffmpeg.start(QStringLiteral("ffmpeg"),
                 QStringList{"-hide_banner", "-nostdin", "-loglevel", "error"} + args);
    if (!ffmpeg.waitForStarted(kFfmpegTimeoutMs)) {
        if (error) *error = QStringLiteral("cannot start ffmpeg: ") + ffmpeg.errorString();
        return false;
    }
    QByteArray data;
    // Read while it runs so a large image on stdout cannot fill the pipe.
    const QDeadlineTimer deadline(kFfmpegTimeoutMs);
    while (ffmpeg.state() != QProcess::NotRunning && !ffmpeg.waitForFinished(100)) {
        data += ffmpeg.readAllStandardOutput();
        if (deadline.hasExpired()) {
            ffmpeg.kill();
            ffmpeg.waitForFinished(kFfmpegTimeoutMs);
            if (error) *error = QStringLiteral("ffmpeg did not finish within 60 s");
            return false;
        }
    }
    data += ffmpeg.readAllStandardOutput();
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        if (error) *error = QString::fromLocal8Bit(ffmpeg.readAllStandardError()).trimmed();
        return false;
    }
    if (out) *out = data;
    return true;
}

}  // namespace

bool requireAll() { return qgetenv("TOLVIN_REQUIRE_ALL") == "1"; }

bool permissionBitsHold(const QString& scratch)
{
    QDir dir(scratch);
    const QString name = QStringLiteral(".permission-probe");
    if (!dir.mkpath(name)) return false;
    const QString folder = dir.filePath(name);
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    QFile probe(folder + QStringLiteral("/probe"));
    const bool held = !probe.open(QIODevice::WriteOnly);
    probe.close();
    probe.remove();
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(folder).removeRecursively();
    return held;
}

bool makeClip(const QString& path, const ClipShape& shape, QString* error)
{
    const QString size = QStringLiteral("%1x%2").arg(shape.width).arg(shape.height);
    const QString secs = QString::number(shape.seconds, 'f', 3);
    QStringList args{"-y", "-f", "lavfi", "-i",
                     QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3").arg(size).arg(shape.fps).arg(secs)};
    if (shape.audio) {
        args << "-f" << "lavfi" << "-i"
             << QStringLiteral("sine=frequency=440:sample_rate=16000:duration=%1").arg(secs);
    }
    const int fontSize = std::max(12, shape.height * 3 / 10);
    args << "-vf"
         << QStringLiteral("drawtext=text='%{frame_num}':fontsize=%1:fontcolor=white:"
                           "box=1:boxcolor=black:x=%2:y=%2")
                .arg(fontSize)
                .arg(std::max(2, shape.height / 12));
    if (shape.codec == VideoCodec::Mjpeg) {
        args << "-c:v" << "mjpeg" << "-q:v" << "3" << "-pix_fmt" << "yuvj420p";
    } else {
        args << "-c:v" << "libx264" << "-preset" << "veryfast" << "-pix_fmt" << "yuv420p"
             << "-bf" << "2" << "-g" << QString::number(shape.fps) << "-keyint_min"
             << QString::number(shape.fps) << "-sc_threshold" << "0";
    }
    if (shape.audio) args << "-c:a" << "pcm_s16le" << "-ac" << "1";
    args << "-f" << "avi" << path;
    return runFfmpeg(args, nullptr, error);
}

QImage extractFrame(const QString& clip, int index)
{
    QByteArray png;
    const QStringList args{"-i", clip, "-vf", QStringLiteral("select=eq(n\\,%1)").arg(index),
                           "-fps_mode", "passthrough", "-frames:v", "1",
                           "-f", "image2pipe", "-c:v", "png", "-"};
    if (!runFfmpeg(args, &png, nullptr) || png.isEmpty()) return {};
    QImage image;
    if (!image.loadFromData(png, "PNG")) return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

QString sharedMediaDir()
{
    const QString dir = QDir::cleanPath(QStringLiteral(TOLVIN_SOURCE_DIR "/../shared/media"));
    return QFileInfo(dir).isDir() ? dir : QString();
}

QString clipFileName(int number)
{
    return QStringLiteral("%1.AVI").arg(number, 8, 10, QLatin1Char('0'));
}

double imageDifference(const QImage& a, const QImage& b)
{
    if (a.isNull() || b.isNull() || a.size() != b.size()) return 255.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col]))
                   + std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    return sum / (3.0 * x.width() * x.height());
}

}  // namespace tolvin::test
