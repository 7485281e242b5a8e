// The export library on clips made by the ffmpeg command (the frame number
// burned in) and on the shared real recordings: the stretch holds exactly the
// chosen frames, the burned text is each frame's recording time, nothing is
// left behind by a cancel or a failure, and a repaired copy of a cut
// recording is as long as the player says and holds the same pictures.
#include "export_clips_test.h"
#include "export_work.h"
#include "media_check.h"
#include "test_support.h"

#include "engine/source/media_source.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cmath>

namespace tolvin {
namespace {

using test::ClipShape;
using test::VideoCodec;

double engineDuration(const QString& path)
{
    QString error;
    const auto source = engine::MediaSource::open(path, false, 20000, &error);
    return source ? source->duration() : -1;
}

QStringList entries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

class ExportTest : public test::ExportClipsTest {};

WorkResult runExport(const QString& clip, double from, double to, bool burn, const QString& out,
                     const QString& start = QStringLiteral("2024-05-01 12:00:00"))
{
    ExportRequest request;
    request.clip = clip;
    request.from = from;
    request.to = to;
    request.burnTime = burn;
    request.out = out;
    request.recordingStart = start;
    return exportStretch(request);
}

// The frames of `frames` whose time lies in [first, last] seconds.
QStringList hashesBetween(const test::DecodedFrames& frames, double first, double last)
{
    QStringList hashes;
    for (size_t i = 0; i < frames.times.size(); ++i) {
        if (frames.times[i] >= first - 1e-6 && frames.times[i] <= last + 1e-6) hashes << frames.hashes[int(i)];
    }
    return hashes;
}

TEST_F(ExportTest, AStreamCopyHoldsTheChosenFramesFromTheKeyFrameBefore)
{
    struct Case {
        QString clip;
        QString ext;
        double from, to;
        int first, last;  // frame numbers the copy must hold (10 fps)
    };
    const Case cases[] = {
        {"mjpeg.avi", "mkv", 0.5, 1.2, 5, 12},    {"mjpeg.avi", "avi", 0.0, 2.9, 0, 29},  // the whole clip
        {"mjpeg.avi", "avi", 1.25, 1.25, 12, 12},  // one frame, between two frame times
        {"mjpeg.avi", "mkv", 2.5, 99.0, 25, 29},  // an end past the clip's is its last frame
        {"h264.avi", "avi", 1.5, 2.2, 10, 22},  // starts at the key frame of second 1
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2 %3..%4").arg(c.clip, c.ext).arg(c.from).arg(c.to).toStdString());
        const QString file = out(QStringLiteral("copy_%1_%2.%3").arg(c.first).arg(c.last).arg(c.ext));
        const WorkResult result = runExport(clip(c.clip), c.from, c.to, false, file);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        const test::DecodedFrames source = test::decodedFrames(clip(c.clip));
        const test::DecodedFrames copy = test::decodedFrames(file);
        // By position: ffmpeg delays the times of B-frame AVI by its reorder depth.
        EXPECT_EQ(copy.hashes.join(' ').toStdString(),
                  source.hashes.mid(c.first, c.last - c.first + 1).join(' ').toStdString());
        ASSERT_FALSE(copy.times.empty());
        // The copy starts at 0 (plus the same reorder delay the source shows).
        EXPECT_NEAR(copy.times.front(), source.times[size_t(c.first)] - c.first / 10.0, 1e-3);
    }
}

TEST_F(ExportTest, ABurnedExportStartsAndEndsOnTheChosenFrames)
{
    struct Case {
        QString clip;
        double from, to;
        int first, last;
    };
    const Case cases[] = {
        {"mjpeg.avi", 0.55, 1.2, 5, 12}, {"h264.avi", 1.5, 2.05, 15, 20},  // starts between key frames
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip.toStdString());
        const QString file = out(QStringLiteral("burn_%1.mp4").arg(c.first));
        const WorkResult result = runExport(clip(c.clip), c.from, c.to, true, file);
        ASSERT_TRUE(result.ok()) << result.error.toStdString();
        EXPECT_EQ(int(test::decodedFrames(file).hashes.size()), c.last - c.first + 1);
        // The top half (the burned frame number; the time sits at the bottom)
        // matches the chosen frame better than either neighbour.
        const int count = c.last - c.first + 1;
        const struct {
            int outIndex, sourceIndex;
        } ends[] = {{0, c.first}, {count - 1, c.last}};
        for (const auto& e : ends) {
            const QImage got = test::extractFrame(file, e.outIndex);
            ASSERT_FALSE(got.isNull());
            const QRect top(0, 0, got.width(), got.height() / 2);
            auto differenceTo = [&](int index) {
                return test::imageDifference(got.copy(top), test::extractFrame(clip(c.clip), index).copy(top));
            };
            const double chosen = differenceTo(e.sourceIndex);
            EXPECT_LT(chosen, 6.0) << "frame " << e.sourceIndex;
            EXPECT_LT(chosen * 2, differenceTo(e.sourceIndex - 1));
            EXPECT_LT(chosen * 2, differenceTo(e.sourceIndex + 1));
        }
    }
}

// Mean difference of `a` and `b` over the pixels where `m1` and `m2` differ
// clearly (the burned digits that tell two times apart).
double differenceWhereTextDiffers(const QImage& a, const QImage& b, const QImage& m1, const QImage& m2)
{
    double sum = 0;
    int pixels = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            if (std::abs(qGray(m1.pixel(x, y)) - qGray(m2.pixel(x, y))) < 96) continue;
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
            ++pixels;
        }
    }
    return pixels > 20 ? sum / pixels : -1;
}

TEST_F(ExportTest, TheBurnedTextIsTheFramesRecordingTime)
{
    // A frame at `seconds` of a clip recorded from `start` must show the same
    // text as the first frame of a clip recorded from `shown`.
    struct Case {
        QString start;
        double seconds;
        QString shown;
    };
    const Case cases[] = {
        {"2024-02-28 23:59:58", 2.3, "2024-02-29 00:00:00"},
        {"2023-12-31 23:59:59", 0.9, "2023-12-31 23:59:59"},
        {"2023-12-31 23:59:59", 1.0, "2024-01-01 00:00:00"},
    };
    const QString other = QStringLiteral("1999-09-09 09:09:09");
    const QString mjpeg = clip("mjpeg.avi");
    ASSERT_TRUE(runExport(mjpeg, 0, 0, true, out("other.mp4"), other).ok());
    const QImage otherImage = test::extractFrame(out("other.mp4"), 0);
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toStdString() + " + " + std::to_string(c.seconds));
        EXPECT_EQ(burnedTimeText(c.start, c.seconds), c.shown);
        const QString atFrame = out(QStringLiteral("at%1.mp4").arg(n));
        const QString reference = out(QStringLiteral("ref%1.mp4").arg(n++));
        ASSERT_TRUE(runExport(mjpeg, c.seconds, c.seconds, true, atFrame, c.start).ok());
        ASSERT_TRUE(runExport(mjpeg, 0, 0, true, reference, c.shown).ok());
        const QImage got = test::extractFrame(atFrame, 0);
        const QImage want = test::extractFrame(reference, 0);
        const double same = differenceWhereTextDiffers(got, want, want, otherImage);
        const double unlike = differenceWhereTextDiffers(got, otherImage, want, otherImage);
        ASSERT_GE(same, 0) << "no burned digits found";
        EXPECT_LT(same, 20.0);
        EXPECT_GT(unlike, 80.0);
    }
    EXPECT_EQ(burnedTimeText(QStringLiteral("not a time"), 1.0), QString());
}

TEST_F(ExportTest, CancelAndFailureLeaveNoFile)
{
    const QString longClip = clip("long.avi");
    QString cut = out("cut.avi");
    ASSERT_TRUE(QFile::copy(longClip, cut));
    ASSERT_TRUE(test::cutClip(cut, QFileInfo(cut).size() * 2 / 3, false));
    QFile existing(out("taken.mp4"));
    ASSERT_TRUE(existing.open(QIODevice::WriteOnly));
    existing.write("keep me");
    existing.close();
    const QStringList before = entries(m_out.path());

    struct Case {
        const char* what;
        std::function<WorkResult(const WorkControl&)> work;
        WorkResult::Status status;
    };
    const Case cases[] = {
        {"burn cancelled",
         [&](const WorkControl& w) {
             return exportStretch({longClip, 0, 9, true, out("b.mp4"), {}}, w);
         },
         WorkResult::Status::Cancelled},
        {"copy cancelled",
         [&](const WorkControl& w) {
             return exportStretch({longClip, 0, 9, false, out("c.mkv"), {}}, w);
         },
         WorkResult::Status::Cancelled},
        {"repair cancelled", [&](const WorkControl& w) { return repairClip(cut, out("r.avi"), w); },
         WorkResult::Status::Cancelled},
        {"existing file",
         [&](const WorkControl& w) {
             return exportStretch({longClip, 0, 1, true, out("taken.mp4"), {}}, w);
         },
         WorkResult::Status::Failed},
        {"wrong extension",
         [&](const WorkControl& w) {
             return exportStretch({longClip, 0, 1, true, out("b.mkv"), {}}, w);
         },
         WorkResult::Status::Failed},
        {"end before start",
         [&](const WorkControl& w) {
             return exportStretch({longClip, 2, 1, false, out("c.avi"), {}}, w);
         },
         WorkResult::Status::Failed},
        {"missing clip",
         [&](const WorkControl& w) {
             return exportStretch({out("none.avi"), 0, 1, false, out("c.avi"), {}}, w);
         },
         WorkResult::Status::Failed},
        {"missing folder",
         [&](const WorkControl& w) {
             return exportStretch({longClip, 0, 1, false, out("no/c.avi"), {}}, w);
         },
         WorkResult::Status::Failed},
        {"intact clip repaired", [&](const WorkControl& w) { return repairClip(longClip, out("r.avi"), w); },
         WorkResult::Status::Failed},
        {"B-frames into MKV",
         [&](const WorkControl& w) {
             return exportStretch({clip("h264.avi"), 0, 1, false, out("c.mkv"), {}}, w);
         },
         WorkResult::Status::Failed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool started = false;
        WorkControl control;
        control.progress = [&](double) { started = true; };
        control.cancelled = [&] { return c.status == WorkResult::Status::Cancelled && started; };
        const WorkResult result = c.work(control);
        EXPECT_EQ(result.status, c.status) << result.error.toStdString();
        if (c.status == WorkResult::Status::Failed) {
            EXPECT_FALSE(result.error.isEmpty());
        }
        EXPECT_EQ(entries(m_out.path()), before);
    }
    ASSERT_TRUE(existing.open(QIODevice::ReadOnly));
    EXPECT_EQ(existing.readAll(), QByteArray("keep me"));
}

// Repairs `cut` into `repaired` and checks the copy against what is known of
// the recording: `reference` holds its frames in order (decoded from the clip
// before it was cut, or for a real recording from the cut file), each
// `frameTime` seconds long. The copy is as long as the player says the cut
// clip is, a whole number of frames, and holds that many of the reference's
// frames in the reference's order, none twice. When every frame is a key
// frame they are exactly the first ones, at their times; with B-frames the
// cut may leave a reference frame whose B-frames are gone, so later frames
// may stand in for them.
void expectFaithfulRepair(const QString& cut, const QString& repaired, const test::DecodedFrames& reference,
                          double frameTime, bool everyFrameKey)
{
    const WorkResult result = repairClip(cut, repaired);
    ASSERT_TRUE(result.ok()) << result.error.toStdString();
    const double duration = engineDuration(cut);
    const int frames = int(std::lround(duration / frameTime));
    ASSERT_GT(frames, 0);
    ASSERT_LE(frames, int(reference.hashes.size()));
    EXPECT_NEAR(duration, frames * frameTime, 1e-6);
    EXPECT_NEAR(test::probedDuration(repaired), duration, frameTime / 2);
    EXPECT_NEAR(engineDuration(repaired), duration, 1e-9);
    const test::DecodedFrames copy = test::decodedFrames(repaired);
    ASSERT_EQ(int(copy.hashes.size()), frames);
    if (everyFrameKey) {
        EXPECT_EQ(copy.hashes.join(' ').toStdString(), reference.hashes.mid(0, frames).join(' ').toStdString());
        for (int i = 0; i < frames; ++i)
            EXPECT_NEAR(copy.times[size_t(i)], reference.times[size_t(i)], 1e-3) << "frame " << i;
        return;
    }
    qsizetype next = 0;  // where in the reference the copy's next frame may be
    for (int i = 0; i < frames; ++i) {
        const qsizetype at = reference.hashes.indexOf(copy.hashes[i], next);
        ASSERT_GE(at, 0) << "frame " << i << " of the copy is not the recording's, or comes out of order";
        next = at + 1;
    }
}

TEST_F(ExportTest, ARepairedCopyHasThePlayersLengthAndTheSamePictures)
{
    struct Case {
        QString clip;
        double keep;  // part of the file left by the cut
        bool neverFinished;
    };
    const Case cases[] = {
        {"mjpeg.avi", 0.6, false},
        {"mjpeg.avi", 0.45, true},
        {"h264.avi", 0.55, false},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clip.toStdString() + (c.neverFinished ? " never finished" : " cut"));
        const QString cut = out(QStringLiteral("cut%1.avi").arg(n));
        ASSERT_TRUE(QFile::copy(clip(c.clip), cut));
        ASSERT_TRUE(test::cutClip(cut, qint64(QFileInfo(cut).size() * c.keep), c.neverFinished));
        EXPECT_TRUE(clipNeedsRepair(cut));
        // The clips hold 30 frames at 10 fps; the cut leaves fewer.
        const test::DecodedFrames source = test::decodedFrames(clip(c.clip));
        ASSERT_EQ(source.hashes.size(), 30);
        expectFaithfulRepair(cut, out(QStringLiteral("repaired%1.avi").arg(n++)), source, 0.1, c.clip == "mjpeg.avi");
        EXPECT_LT(engineDuration(cut), 3.0);
    }
    EXPECT_FALSE(clipNeedsRepair(clip("mjpeg.avi")));
}

TEST_F(ExportTest, RealCutRecordings)
{
    const QString media = test::sharedMediaDir();
    if (media.isEmpty()) TOLVIN_SKIP_OR_FAIL("the shared sample clips are missing");
    const QString named = media + QStringLiteral("/dashcam_named/");
    for (const char* name : {"00000003.AVI", "00000004.AVI"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(clipNeedsRepair(named + name));
        // Cut inside a frame: the recording's known frames are those ffmpeg
        // decodes from the cut file (the whole ones, perhaps the cut one), at 30 fps.
        expectFaithfulRepair(named + name, out(QStringLiteral("fixed_%1").arg(name)), test::decodedFrames(named + name),
                             1.0 / 30, true);
    }
    // A stream copy of the cut clip, and a burned export of the whole one with its dropped frames.
    ASSERT_TRUE(runExport(named + "00000003.AVI", 0.3, 0.9, false, out("cut.mkv")).ok());
    EXPECT_EQ(test::decodedFrames(out("cut.mkv")).hashes.join(' ').toStdString(),
              hashesBetween(test::decodedFrames(named + "00000003.AVI"), 0.3, 0.9).join(' ').toStdString());
    ASSERT_TRUE(runExport(named + "00000001.AVI", 0.5, 1.5, true, out("whole.mp4")).ok());
    const test::DecodedFrames burned = test::decodedFrames(out("whole.mp4"));
    EXPECT_EQ(burned.hashes.size(), hashesBetween(test::decodedFrames(named + "00000001.AVI"), 0.5, 1.5).size());
}

}  // namespace
}  // namespace tolvin
