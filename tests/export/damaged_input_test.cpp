// Exports and repairs of damaged and hostile input: a repaired copy names
// only pictures that decode and keeps what follows a damaged chunk size, a
// stretch beyond the clip is refused or cut to its end, a clip that shrinks
// meanwhile fails the work and one that grows gets the digest of all it
// holds, a FIFO is refused without waiting, and every file written has its
// SHA-256 beside it.
#include "export_clips_test.h"
#include "export_work.h"
#include "file_digest.h"
#include "media_check.h"
#include "test_support.h"

#include "engine/source/avi_scan.h"
#include "engine/source/media_source.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tolvin {
namespace {

using test::ClipShape;
using test::VideoCodec;

QByteArray readAll(const QString& path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

bool writeAll(const QString& path, const QByteArray& data)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(data) == data.size();
}

void putLe32(QByteArray& data, int64_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) data[qsizetype(at + i)] = char((value >> (8 * i)) & 0xff);
}

uint32_t le32(const QByteArray& data, int64_t at)
{
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = v << 8 | uint8_t(data[qsizetype(at + i)]);
    return v;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QString sha256(const QString& path)
{
    return QString::fromLatin1(QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256).toHex());
}

std::vector<engine::AviChunk> videoChunks(const QString& path, engine::KeyFrameRule rule)
{
    return engine::walkAviChunks(path, engine::readAviLayout(path), 0, rule).chunks.at(0);
}

// Frames the engine counts in `path`; -1 when it does not open.
int engineFrames(const QString& path)
{
    QString error;
    const auto source = engine::MediaSource::open(path, false, 20000, &error);
    return source ? int(std::lround(source->duration() / source->timeOf(1))) : -1;
}

// Frames the AVI header of `path` claims (avih dwTotalFrames).
int claimedFrames(const QString& path)
{
    const QByteArray data = readAll(path);
    const qsizetype avih = data.indexOf("avih");
    return avih < 0 ? -1 : int(le32(data, avih + 8 + 16));
}

class DamagedInputTest : public test::ExportClipsTest {
protected:
    // A copy of `name` cut at `part` of its length (no index left).
    QString cutCopy(const QString& name, double part, const QString& as)
    {
        const QByteArray whole = readAll(clip(name));
        const QString path = out(as);
        EXPECT_TRUE(writeAll(path, whole.left(qsizetype(whole.size() * part))));
        return path;
    }
};

TEST_F(DamagedInputTest, ARepairedCopyNamesOnlyPicturesThatDecode)
{
    struct Case {
        const char* what;
        QString clip;
        engine::KeyFrameRule rule;
        int lastBad;  // the last chunks spoiled
        bool random;  // random bytes, else zeros
    };
    const Case cases[] = {
        {"H.264, the last picture random bytes", "h264.avi", engine::KeyFrameRule::H264, 1, true},
        {"MJPEG, the last 5 pictures zeroed", "mjpeg.avi", engine::KeyFrameRule::Every, 5, false},
        {"MJPEG, the last 6 pictures zeroed", "mjpeg.avi", engine::KeyFrameRule::Every, 6, false},
        {"MJPEG, the last 12 pictures zeroed", "mjpeg.avi", engine::KeyFrameRule::Every, 12, false},
    };
    QRandomGenerator noise(26);  // the same bytes on every run
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString cut = cutCopy(c.clip, 0.9, QStringLiteral("cut%1.avi").arg(n));
        const std::vector<engine::AviChunk> frames = videoChunks(cut, c.rule);
        ASSERT_GT(int(frames.size()), c.lastBad + 5);
        QByteArray data = readAll(cut);
        for (size_t k = frames.size() - size_t(c.lastBad); k < frames.size(); ++k) {
            QByteArray spoiled(qsizetype(frames[k].size), '\0');
            if (c.random)
                for (char& b : spoiled) b = char(noise.generate());
            data.replace(qsizetype(frames[k].pos + 8), spoiled.size(), spoiled);
        }
        ASSERT_TRUE(writeAll(cut, data));
        const int good = int(frames.size()) - c.lastBad;

        const QString repaired = out(QStringLiteral("repaired%1.avi").arg(n++));
        const WorkResult result = repairClip(cut, repaired);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(claimedFrames(repaired), good);
        EXPECT_EQ(engineFrames(repaired), good);
        EXPECT_EQ(int(test::decodedFrames(repaired).hashes.size()), good);
        // Where every picture stands alone the engine's length of the cut
        // clip agrees (other codecs: clip_tail.h).
        if (c.rule == engine::KeyFrameRule::Every) {
            EXPECT_EQ(engineFrames(cut), good);
        }
    }
}

TEST_F(DamagedInputTest, ADamagedChunkSizeLosesOnlyThatChunk)
{
    const QString cut = cutCopy("long.avi", 0.9, "cut.avi");
    const std::vector<engine::AviChunk> frames = videoChunks(cut, engine::KeyFrameRule::Every);
    const int whole = int(frames.size());
    ASSERT_GT(whole, 60);
    QByteArray data = readAll(cut);
    putLe32(data, frames[size_t(whole / 2)].pos + 4, 0xFFFFFFF0u);
    ASSERT_TRUE(writeAll(cut, data));
    EXPECT_EQ(engineFrames(cut), whole - 1);

    const QString repaired = out("repaired.avi");
    const WorkResult result = repairClip(cut, repaired);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(claimedFrames(repaired), whole - 1);
    EXPECT_EQ(int(test::decodedFrames(repaired).hashes.size()), whole - 1);
    // Every chunk of the copy has its true size: the walk of the copy finds
    // them all, whole, up to its index.
    const engine::AviLayout layout = engine::readAviLayout(repaired);
    EXPECT_TRUE(layout.indexTrusted());
    const engine::AviWalk walk = engine::walkAviChunks(repaired, layout, 0, engine::KeyFrameRule::Every);
    EXPECT_EQ(int(walk.chunks[0].size()), whole - 1);
    EXPECT_TRUE(walk.reachedFileEnd);
}

TEST_F(DamagedInputTest, ADamagedHeaderSizeIsCopiedAsTheTrueOne)
{
    const QString cut = cutCopy("mjpeg.avi", 0.8, "cut.avi");
    QByteArray data = readAll(cut);
    const qsizetype strf = data.indexOf("strf");
    ASSERT_GT(strf, 0);
    const uint32_t trueSize = le32(data, strf + 4);
    putLe32(data, strf + 4, 0xFFFFFFF0u);
    ASSERT_TRUE(writeAll(cut, data));

    const QString repaired = out("repaired.avi");
    const WorkResult result = repairClip(cut, repaired);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const QByteArray copy = readAll(repaired);
    ASSERT_EQ(copy.indexOf("strf"), strf);
    EXPECT_EQ(le32(copy, strf + 4), trueSize);
    EXPECT_EQ(int(test::decodedFrames(repaired).hashes.size()), engineFrames(cut));
}

WorkResult runExport(const QString& clip, double from, double to, bool burn, const QString& out,
                     const WorkControl& control = {})
{
    return exportStretch({clip, from, to, burn, out, QStringLiteral("2024-05-01 12:00:00")}, control);
}

TEST_F(DamagedInputTest, AStretchBeyondTheClipIsRefusedOrCutToItsEnd)
{
    // mjpeg.avi: 3 s, 30 frames, with sound.
    struct Case {
        const char* what;
        double from, to;
        bool burn;
        QString ext;
        bool done;
        int frames;  // Done: frames written
    };
    const Case cases[] = {
        {"copy, wholly after the end", 20, 30, false, "mkv", false, 0},
        {"burned, wholly after the end", 4, 5, true, "mp4", false, 0},
        {"copy, from the end itself", 3.0, 4, false, "avi", false, 0},
        {"copy, past the end", 2.5, 99, false, "mkv", true, 5},
        {"burned, to 1e18 s", 0, 1e18, true, "mp4", true, 30},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QStringList before = entries(m_out.path());
        const QString file = out(QStringLiteral("stretch%1.%2").arg(n++).arg(c.ext));
        const WorkResult result = runExport(clip("mjpeg.avi"), c.from, c.to, c.burn, file);
        if (!c.done) {
            EXPECT_EQ(result.status, WorkResult::Status::Failed);
            EXPECT_TRUE(result.error.contains(QStringLiteral("沒有畫面"))) << result.error.toStdString();
            EXPECT_EQ(entries(m_out.path()), before);
            continue;
        }
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_TRUE(result.note.contains(QStringLiteral("超過影片長度"))) << result.note.toStdString();
        EXPECT_EQ(int(test::decodedFrames(file).hashes.size()), c.frames);
        if (c.burn) {
            EXPECT_NEAR(test::probedDuration(file), 3.0, 0.1);  // the sound too
        }
    }
}

TEST_F(DamagedInputTest, AClipThatShrinksDuringTheWorkFailsIt)
{
    struct Case {
        const char* what;
        bool burn;
        QString ext;
        double to;
    };
    // long.avi: 10 s. The last case's stretch lies wholly in what is left:
    // the copy reads all it needs, but the clip's digest would be of bytes
    // no longer there.
    const Case cases[] = {{"burned", true, "mp4", 9.9},
                          {"copied to MKV", false, "mkv", 9.9},
                          {"copied to AVI", false, "avi", 9.9},
                          {"copied, the stretch left whole", false, "avi", 1.0}};
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString source = out(QStringLiteral("shrinking%1.avi").arg(n));
        ASSERT_TRUE(QFile::copy(clip("long.avi"), source));
        const qint64 size = QFileInfo(source).size();
        const QStringList before = entries(m_out.path());
        // A card pulled, a file cut short: the clip loses most of itself
        // once the work has started.
        bool cut = false;
        WorkControl control;
        control.progress = [&](double) {
            if (!cut) cut = QFile::resize(source, size * 4 / 10);
        };
        const WorkResult result =
            runExport(source, 0, c.to, c.burn, out(QStringLiteral("out%1.%2").arg(n++).arg(c.ext)), control);
        ASSERT_TRUE(cut);
        EXPECT_EQ(result.status, WorkResult::Status::Failed);
        EXPECT_TRUE(result.error.contains(QStringLiteral("讀取影片時發生錯誤"))) << result.error.toStdString();
        EXPECT_EQ(entries(m_out.path()), before);
    }
}

TEST_F(DamagedInputTest, AClipThatGrowsDuringACopyGetsTheDigestOfWhatItHoldsAtTheEnd)
{
    // A recorder still writing: bytes appended while the copy runs (after
    // 80 of its 100 pictures, each of which reports progress). The clip's
    // digest is of the file as the work leaves it, never of a part of it.
    const QString source = out(QStringLiteral("growing.avi"));
    ASSERT_TRUE(QFile::copy(clip("long.avi"), source));
    bool grown = false;
    int reports = 0;
    WorkControl control;
    control.progress = [&](double) {
        if (grown || ++reports < 80) return;
        QFile file(source);
        grown = file.open(QIODevice::Append) && file.write(QByteArray(3 << 20, 'x')) == (3 << 20);
    };
    const WorkResult result = runExport(source, 0, 9.9, false, out("grown.avi"), control);
    ASSERT_TRUE(grown);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    EXPECT_EQ(result.sourceSha256, sha256(source));
    EXPECT_EQ(result.outputSha256, sha256(out("grown.avi")));
}

TEST_F(DamagedInputTest, EveryFileWrittenHasItsDigestBeside)
{
    const QString cut = cutCopy("mjpeg.avi", 0.6, "cut.avi");
    struct Case {
        const char* what;
        std::function<WorkResult(const QString&)> work;
        QString source;
        QString name;
    };
    // The progress rises through every step (the digests included) and ends at 1.
    std::vector<double> progress;
    WorkControl control;
    control.progress = [&](double f) { progress.push_back(f); };
    const Case cases[] = {
        {"burned", [&](const QString& o) { return runExport(clip("mjpeg.avi"), 0.5, 1.5, true, o, control); },
         clip("mjpeg.avi"), "a.mp4"},
        {"copied", [&](const QString& o) { return runExport(clip("mjpeg.avi"), 0.5, 1.5, false, o, control); },
         clip("mjpeg.avi"), "b.mkv"},
        {"repaired", [&](const QString& o) { return repairClip(cut, o, control); }, cut, "c d.avi"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const QString file = out(c.name);
        progress.clear();
        const WorkResult result = c.work(file);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        ASSERT_GE(progress.size(), 3u);
        EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
        EXPECT_EQ(progress.back(), 1.0);
        EXPECT_EQ(result.output, file);
        EXPECT_EQ(result.outputSha256, sha256(file));
        EXPECT_EQ(result.sourceSha256, sha256(c.source));
        EXPECT_EQ(result.digestFile, file + ".sha256");
        EXPECT_EQ(readAll(file + ".sha256"), sha256(file).toLatin1() + "  " + c.name.toUtf8() + "\n");
        // sha256sum reads it back.
        QProcess check;
        check.setWorkingDirectory(m_out.path());
        check.start(QStringLiteral("sha256sum"), {"-c", c.name + ".sha256"});
        ASSERT_TRUE(check.waitForFinished(30000));
        EXPECT_EQ(check.exitCode(), 0) << check.readAllStandardOutput().toStdString();
    }
    // An output whose digest file's name is taken is refused before any work.
    ASSERT_TRUE(writeAll(out("taken.mkv.sha256"), "keep me"));
    const QStringList before = entries(m_out.path());
    const WorkResult taken = runExport(clip("mjpeg.avi"), 0, 1, false, out("taken.mkv"));
    EXPECT_EQ(taken.status, WorkResult::Status::Failed);
    EXPECT_EQ(entries(m_out.path()), before);
    EXPECT_EQ(readAll(out("taken.mkv.sha256")), QByteArray("keep me"));
    EXPECT_EQ(digestLine("ab", "x\\y\nz"), QByteArray("\\ab  x\\\\y\\nz\n"));
}

TEST_F(DamagedInputTest, AFifoIsRefusedWithoutWaiting)
{
    const QString fifo = out("00000001.AVI");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    const QStringList before = entries(m_out.path());
    const struct {
        const char* what;
        std::function<WorkResult()> work;
    } cases[] = {
        {"repair", [&] { return repairClip(fifo, out("r.avi")); }},
        {"copy", [&] { return runExport(fifo, 0, 1, false, out("c.mkv")); }},
        {"burn", [&] { return runExport(fifo, 0, 1, true, out("b.mp4")); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto running = std::async(std::launch::async, c.work);
        if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "blocked on the FIFO";
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        const WorkResult result = running.get();
        EXPECT_EQ(result.status, WorkResult::Status::Failed);
        EXPECT_TRUE(result.error.contains(QStringLiteral("不是一般的檔案"))) << result.error.toStdString();
        EXPECT_EQ(entries(m_out.path()), before);
    }
    EXPECT_FALSE(clipNeedsRepair(fifo));
}

}  // namespace
}  // namespace tolvin
