/*
 * Makes test inputs with ffmpeg or a bash fixture script and keeps them in a folder shared by test
 * processes. makeWithFfmpeg() and extractFrame() get their files through cachedFile(), which
 * hashes a recipe with the ffmpeg program's identity into a key, lets one process at a time make a
 * key through a lock file, and publishes a result only by renaming a finished partial file.
 * makeWithScript() follows the same steps for a whole folder. The rest compares images, names
 * clips and measures playback rate from position reports.
 */
#include "test_support.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDeadlineTimer>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QLockFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <functional>
#include <cmath>
#include <cstdlib>

namespace tolvin::test {

namespace {

constexpr int kFfmpegTimeoutMs = 60000;

// Runs ffmpeg with `args`; returns its standard output, or fills `error`.
bool runFfmpeg(const QStringList& args, QByteArray* out, QString* error)
{
    QProcess ffmpeg;
    // The fixed options keep ffmpeg off the terminal's input and leave only error messages on
    // stderr, which becomes the error text.
    ffmpeg.start(QStringLiteral("ffmpeg"), QStringList{"-hide_banner", "-nostdin", "-loglevel", "error"} + args);
    if (!ffmpeg.waitForStarted(kFfmpegTimeoutMs)) {
        if (error) *error = QStringLiteral("cannot start ffmpeg: ") + ffmpeg.errorString();
        return false;
    }
    QByteArray data;
    // Read while it runs so a large image on stdout cannot fill the pipe.
    const QDeadlineTimer deadline(kFfmpegTimeoutMs);
    // Polls in 100 ms steps, draining stdout each time, until the process ends or the one deadline
    // for the whole run passes.
    while (ffmpeg.state() != QProcess::NotRunning && !ffmpeg.waitForFinished(100)) {
        data += ffmpeg.readAllStandardOutput();
        if (deadline.hasExpired()) {
            ffmpeg.kill();
            ffmpeg.waitForFinished(kFfmpegTimeoutMs);
            if (error) *error = QStringLiteral("ffmpeg did not finish within 60 s");
            return false;
        }
    }
    // Output written between the last poll and the exit.
    data += ffmpeg.readAllStandardOutput();
    // A crash and a nonzero exit code both count as failure.
    if (ffmpeg.exitStatus() != QProcess::NormalExit || ffmpeg.exitCode() != 0) {
        if (error) *error = QString::fromLocal8Bit(ffmpeg.readAllStandardError()).trimmed();
        return false;
    }
    if (out) *out = data;
    return true;
}

// How long a process waits for another that is making the same cached file:
// longer than one ffmpeg run may take.
constexpr int kCacheLockWaitMs = 3 * kFfmpegTimeoutMs;

// Frames extractFrame() decodes in one ffmpeg run.
constexpr int kFrameBlock = 32;

// The ffmpeg program that makes the cached files: path, size and
// modification time. A new ffmpeg gives new keys.
const QByteArray& ffmpegIdentity()
{
    // Computed on first use and kept for the life of the process.
    static const QByteArray identity = [] {
        const QFileInfo info(QStandardPaths::findExecutable(QStringLiteral("ffmpeg")));
        return QStringLiteral("%1|%2|%3")
            .arg(info.canonicalFilePath())
            .arg(info.size())
            .arg(info.lastModified().toMSecsSinceEpoch())
            .toUtf8();
    }();
    return identity;
}

QString cacheKey(const QByteArray& recipe)
{
    QCryptographicHash hash(QCryptographicHash::Sha256);
    hash.addData(ffmpegIdentity());
    hash.addData(QByteArrayView("\n"));
    hash.addData(recipe);
    // The key is the first 32 hex digits of the SHA-256 of the identity, a newline and the recipe,
    // so it also serves as a file name.
    return QString::fromLatin1(hash.result().toHex().left(32));
}

// The cached file `key`.`suffix`, made first by `make(partialPath, error)`
// when it is not there yet. Empty (with `error`) when it cannot be made; a
// failed or empty result is not kept.
QString cachedFile(const QString& key, const QString& suffix, const std::function<bool(const QString&, QString*)>& make,
                   QString* error)
{
    const QDir dir(testFileCache());
    const QString file = dir.filePath(key + QLatin1Char('.') + suffix);
    if (QFileInfo(file).isFile()) return file;  // complete: only renames put files here
    if (!dir.mkpath(QStringLiteral("."))) {
        if (error) *error = QStringLiteral("cannot make the test file cache ") + dir.path();
        return {};
    }
    QLockFile lock(dir.filePath(key + QStringLiteral(".lock")));
    lock.setStaleLockTime(0);  // stale only when its process is gone: a slow ffmpeg keeps it
    // Waits up to three ffmpeg timeouts (180 s) for another process making the same key.
    if (!lock.tryLock(kCacheLockWaitMs)) {
        if (error) *error = QStringLiteral("the test file cache entry %1 stayed locked").arg(key);
        return {};
    }
    if (QFileInfo(file).isFile()) return file;  // made while this process waited
    const QString partial = dir.filePath(key + QStringLiteral(".partial.") + suffix);
    // Clears a partial file that a killed process may have left.
    QFile::remove(partial);
    QString why;
    // An empty result counts as a failure, so a zero-length file is never published.
    if (!make(partial, &why) || QFileInfo(partial).size() == 0) {
        QFile::remove(partial);
        if (error) *error = why;
        return {};
    }
    if (!QFile::rename(partial, file)) {
        // The partial file is removed on every failure, leaving the key free for a later attempt.
        QFile::remove(partial);
        if (error) *error = QStringLiteral("cannot keep %1 in the test file cache").arg(file);
        return {};
    }
    return file;
}

// Writes the bytes of `from` to `to` as a new file: fresh times and the
// usual permissions, as if ffmpeg had just written it.
bool copyAsNewFile(const QString& from, const QString& to, QString* error)
{
    QFile source(from);
    QFile target(to);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read ") + from;
        return false;
    }
    const QByteArray data = source.readAll();
    // A short write counts as failure.
    if (!target.open(QIODevice::WriteOnly | QIODevice::Truncate) || target.write(data) != data.size()) {
        if (error) *error = QStringLiteral("cannot write ") + to + QStringLiteral(": ") + target.errorString();
        return false;
    }
    return true;
}

}  // namespace

QString testFileCache()
{
    const QString fromEnvironment = qEnvironmentVariable("TOLVIN_TEST_FILE_CACHE");
    // The environment variable, when set and non-empty, overrides the folder fixed at build time.
    return fromEnvironment.isEmpty() ? QStringLiteral(TOLVIN_TEST_FILE_CACHE) : fromEnvironment;
}

bool makeWithFfmpeg(const QStringList& args, const QString& path, QString* error)
{
    // The suffix goes into the key as well as the cached name because ffmpeg picks its output
    // format from it; with no suffix, "out" is used for both.
    const QString suffix = QFileInfo(path).suffix().isEmpty() ? QStringLiteral("out") : QFileInfo(path).suffix();
    const QString key = cacheKey(("ffmpeg\n" + args.join(QLatin1Char('\n')) + "\nsuffix " + suffix).toUtf8());
    const QString made = cachedFile(
        key, suffix,
        [&](const QString& partial, QString* why) {
            // The output path is appended here rather than put in the recipe, so calls with the
            // same arguments but different targets share one cache entry; -y lets ffmpeg
            // overwrite.
            return runFfmpeg(QStringList{"-y"} + args + QStringList{partial}, nullptr, why);
        },
        error);
    // Each caller gets its own copy, so changing it leaves the cached file as it was.
    return !made.isEmpty() && copyAsNewFile(made, path, error);
}

namespace {

// How long a fixture script may run (it makes many clips, on a loaded machine).
constexpr int kScriptTimeoutMs = 5 * 60000;

// Copies the files under `from` to `to` (made as needed), each keeping its
// modification time, which the fixtures' recording times depend on.
bool copyTree(const QString& from, const QString& to, QString* error)
{
    // Iterates regular files in all subfolders; each keeps its path relative to `from` under `to`.
    QDirIterator it(from, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString source = it.next();
        const QString target = QDir(to).filePath(QDir(from).relativeFilePath(source));
        // QFile::copy does not overwrite, so an earlier target is removed first.
        QFile::remove(target);
        if (!QDir().mkpath(QFileInfo(target).path()) || !QFile::copy(source, target)) {
            if (error) *error = QStringLiteral("cannot copy %1 to %2").arg(source, target);
            return false;
        }
        QFile copy(target);
        // setFileTime needs an open file; without it the copy would carry the time of copying.
        if (!copy.open(QIODevice::ReadWrite) ||
            !copy.setFileTime(QFileInfo(source).lastModified(), QFileDevice::FileModificationTime)) {
            if (error) *error = QStringLiteral("cannot set the time of ") + target;
            return false;
        }
    }
    return true;
}

}  // namespace

bool makeWithScript(const QString& script, const QString& folder, QString* error)
{
    // The script path is relative to the source tree; its text, with the ffmpeg identity, makes
    // the key.
    QFile source(QStringLiteral(TOLVIN_SOURCE_DIR "/") + script);
    if (!source.open(QIODevice::ReadOnly)) {
        if (error) *error = QStringLiteral("cannot read ") + source.fileName();
        return false;
    }
    const QString key = cacheKey("script\n" + source.readAll());
    const QDir cache(testFileCache());
    const QString made = cache.filePath(key + QStringLiteral(".d"));
    if (!QFileInfo(made).isDir()) {
        if (!cache.mkpath(QStringLiteral("."))) {
            if (error) *error = QStringLiteral("cannot make the test file cache ") + cache.path();
            return false;
        }
        QLockFile lock(cache.filePath(key + QStringLiteral(".lock")));
        lock.setStaleLockTime(0);
        // Allows twice the script timeout for another process running the same script.
        if (!lock.tryLock(2 * kScriptTimeoutMs)) {
            if (error) *error = QStringLiteral("the test file cache entry %1 stayed locked").arg(key);
            return false;
        }
        if (!QFileInfo(made).isDir()) {  // not made while this process waited
            const QString partial = cache.filePath(key + QStringLiteral(".partial.d"));
            QDir(partial).removeRecursively();
            QProcess run;
            // Stdout and stderr are merged so readAll() gives the whole log for the error text.
            run.setProcessChannelMode(QProcess::MergedChannels);
            run.start(QStringLiteral("bash"), {source.fileName(), partial});
            const bool ran = run.waitForFinished(kScriptTimeoutMs) && run.exitStatus() == QProcess::NormalExit &&
                             run.exitCode() == 0;
            if (!ran) {
                // A run that timed out is killed and reaped before its output is read.
                if (run.state() != QProcess::NotRunning) {
                    run.kill();
                    run.waitForFinished();
                }
                if (error) *error = script + QStringLiteral(" failed: ") + QString::fromLocal8Bit(run.readAll());
                QDir(partial).removeRecursively();
                return false;
            }
            // The folder appears under its final name only after the script succeeded.
            if (!QDir().rename(partial, made)) {
                if (error) *error = QStringLiteral("cannot keep %1 in the test file cache").arg(made);
                QDir(partial).removeRecursively();
                return false;
            }
        }
    }
    // Copying happens on every call, also when the folder was already cached.
    return copyTree(made, folder, error);
}

bool requireAll() { return qgetenv("TOLVIN_REQUIRE_ALL") == "1"; }

bool permissionBitsHold(const QString& scratch)
{
    QDir dir(scratch);
    const QString name = QStringLiteral(".permission-probe");
    if (!dir.mkpath(name)) return false;
    const QString folder = dir.filePath(name);
    // Removes the owner's write bit; if a file can still be created, the bits do not bind this
    // process.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::ExeOwner);
    QFile probe(folder + QStringLiteral("/probe"));
    const bool held = !probe.open(QIODevice::WriteOnly);
    probe.close();
    probe.remove();
    // Write permission comes back first so the folder and any probe file can be deleted.
    QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QDir(folder).removeRecursively();
    return held;
}

bool makeClip(const QString& path, const ClipShape& shape, QString* error)
{
    const QString size = QStringLiteral("%1x%2").arg(shape.width).arg(shape.height);
    // Three decimals: 3.0 seconds gives "3.000".
    const QString secs = QString::number(shape.seconds, 'f', 3);
    QStringList args{"-f", "lavfi", "-i",
                     QStringLiteral("testsrc2=size=%1:rate=%2:duration=%3").arg(size).arg(shape.fps).arg(secs)};
    if (shape.audio) {
        args << "-f"
             << "lavfi"
             << "-i" << QStringLiteral("sine=frequency=440:sample_rate=16000:duration=%1").arg(secs);
    }
    // The digits scale with the height: 240 gives size 72 at offset 20; small pictures keep at
    // least size 12 and offset 2.
    const int fontSize = std::max(12, shape.height * 3 / 10);
    args << "-vf"
         << QStringLiteral("drawtext=text='%{frame_num}':fontsize=%1:fontcolor=white:"
                           "box=1:boxcolor=black:x=%2:y=%2")
                .arg(fontSize)
                .arg(std::max(2, shape.height / 12));
    if (shape.codec == VideoCodec::Mjpeg) {
        args << "-c:v"
             << "mjpeg"
             << "-q:v"
             << "3"
             << "-pix_fmt"
             << "yuvj420p";
    } else {
        // -g and -keyint_min both equal to fps, with scene-cut detection off, put a key frame
        // every fps frames; -bf 2 allows up to two B-frames in a row.
        args << "-c:v"
             << "libx264"
             << "-preset"
             << "veryfast"
             << "-pix_fmt"
             << "yuv420p"
             << "-bf"
             << "2"
             << "-g" << QString::number(shape.fps) << "-keyint_min" << QString::number(shape.fps) << "-sc_threshold"
             << "0";
    }
    if (shape.audio)
        args << "-c:a"
             << "pcm_s16le"
             << "-ac"
             << "1";
    // The AVI container is forced whatever suffix `path` has.
    args << "-f"
         << "avi";
    return makeWithFfmpeg(args, path, error);
}

QImage extractFrame(const QString& clip, int index)
{
    // Negative indexes and unreadable clips give a null image.
    if (index < 0) return {};
    QFile file(clip);
    if (!file.open(QIODevice::ReadOnly)) return {};
    // The key follows the clip's bytes, not its path, so copies of one clip share decoded frames.
    QCryptographicHash content(QCryptographicHash::Sha256);
    if (!content.addData(&file)) return {};
    // Frames are decoded kFrameBlock at a time, one ffmpeg run for the
    // block: tests compare a player's frames with many of a clip's frames.
    const int first = index / kFrameBlock * kFrameBlock;
    // For index 70, first is 64 and the block covers frames 64 to 95.
    const QString clipKey = cacheKey("frames of " + content.result().toHex());
    const QDir dir(testFileCache());
    auto framePath = [&](int k) { return dir.filePath(QStringLiteral("%1-%2.png").arg(clipKey).arg(k)); };
    // A frame already in the cache is read without taking any lock.
    if (!QFileInfo(framePath(index)).isFile()) {
        // A block is decoded once: its marker stays also when it ends early (past the clip's end).
        const QString blockKey = QStringLiteral("%1-block%2").arg(clipKey).arg(first);
        const QString marker = cachedFile(
            blockKey, QStringLiteral("done"),
            [&](const QString& partialMarker, QString* why) {
                // A temporary folder inside the cache holds this run's PNGs, so the renames stay
                // within the cache folder; it is removed when the lambda returns.
                QTemporaryDir frames(dir.filePath(blockKey + QStringLiteral(".partial-XXXXXX")));
                const QStringList args{
                    "-i",
                    clip,
                    "-vf",
                    QStringLiteral("select=between(n\\,%1\\,%2)").arg(first).arg(first + kFrameBlock - 1),
                    "-fps_mode",
                    "passthrough",
                    "-frames:v",
                    QString::number(kFrameBlock),
                    "-start_number",
                    QString::number(first),
                    "-c:v",
                    "png",
                    "-f",
                    "image2",
                    "-y",
                    frames.filePath(QStringLiteral("%d.png"))};
                if (!frames.isValid() || !runFfmpeg(args, nullptr, why)) return false;
                // Frames past the clip's end are simply absent; a frame file already in the cache
                // is left as it is.
                for (int k = first; k < first + kFrameBlock; ++k) {
                    const QString made = frames.filePath(QStringLiteral("%1.png").arg(k));
                    if (QFileInfo(made).isFile() && !QFileInfo(framePath(k)).isFile() &&
                        !QFile::rename(made, framePath(k)))
                        return false;
                }
                QFile done(partialMarker);
                // The marker holds text because cachedFile() rejects an empty result.
                return done.open(QIODevice::WriteOnly) && done.write("decoded\n") > 0;
            },
            nullptr);
        // Without a marker the block could not be decoded, so no frame is returned.
        if (marker.isEmpty()) return {};
    }
    QImage image;
    // A missing PNG, as for a frame past the end, gives a null image.
    if (!image.load(framePath(index), "PNG")) return {};
    return image.convertToFormat(QImage::Format_RGB32);
}

QString sharedMediaDir()
{
    const QString dir = QDir::cleanPath(QStringLiteral(TOLVIN_SOURCE_DIR "/../shared/media"));
    return QFileInfo(dir).isDir() ? dir : QString();
}

// Zero-padded to eight decimal digits: 123 gives 00000123.AVI.
QString clipFileName(int number) { return QStringLiteral("%1.AVI").arg(number, 8, 10, QLatin1Char('0')); }

double imageDifference(const QImage& a, const QImage& b)
{
    // 255 is the largest possible per-channel mean, so mismatched inputs compare as fully
    // different.
    if (a.isNull() || b.isNull() || a.size() != b.size()) return 255.0;
    const QImage x = a.convertToFormat(QImage::Format_RGB32);
    const QImage y = b.convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int row = 0; row < x.height(); ++row) {
        const auto* p = reinterpret_cast<const QRgb*>(x.constScanLine(row));
        const auto* q = reinterpret_cast<const QRgb*>(y.constScanLine(row));
        for (int col = 0; col < x.width(); ++col) {
            sum += std::abs(qRed(p[col]) - qRed(q[col])) + std::abs(qGreen(p[col]) - qGreen(q[col])) +
                   std::abs(qBlue(p[col]) - qBlue(q[col]));
        }
    }
    // Each pixel adds three channel differences: two 2x1 images differing by 30 in one red value
    // give 30 / 6 = 5.
    return sum / (3.0 * x.width() * x.height());
}

double fastestRate(const std::vector<TimedPosition>& reports, double span)
{
    double fastest = 0;
    // Pairs each report with the first later one at least `span` seconds away: reports (0 s, 0),
    // (1 s, 0.9), (2 s, 2.1) with span 1 give rates 0.9 and 1.2, so 1.2.
    for (size_t i = 0; i < reports.size(); ++i) {
        for (size_t j = i + 1; j < reports.size(); ++j) {
            const double wall = reports[j].wall - reports[i].wall;
            if (wall < span) continue;
            fastest = std::max(fastest, (reports[j].position - reports[i].position) / wall);
            // Only the first report far enough away is used for each starting report.
            break;
        }
    }
    return fastest;
}

}  // namespace tolvin::test
