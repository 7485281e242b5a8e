// The thumbnail service: answers come from its threads, the window's thread
// never waits for a slow clip, a changed clip is read again, one that gives
// no picture is marked failed, and strips fill in behind the first picture.
#include "thumbnail_service.h"

#include "shared_caches.h"
#include "thumbnail_rules.h"
#include "engine_clips.h"
#include "thumbnail_store.h"
#include "thumbnail_test_files.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QUrl>
#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTest>
#include <QThread>

#include <future>

namespace tolvin {
namespace {

using namespace test;

class ThumbnailServiceTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        clip = clips.filePath(QStringLiteral("00000001.AVI"));
        ASSERT_TRUE(QFile::copy(EngineClips::get().mjpeg, clip));
        setTime(clip, QDateTime(QDate(2026, 12, 1), QTime(8, 15, 3)));
    }

    static void setTime(const QString& path, const QDateTime& time)
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadWrite));
        ASSERT_TRUE(file.setFileTime(time, QFileDevice::FileModificationTime));
    }

    QTemporaryDir cache;
    QTemporaryDir clips;
    QString clip;
};

TEST_F(ThumbnailServiceTest, AnswersComeFromItsThreads)
{
    ThumbnailService service(cache.path());
    QSignalSpy facts(&service, &ThumbnailService::factsReady);
    QSignalSpy thumbs(&service, &ThumbnailService::thumbnailReady);
    EXPECT_FALSE(service.knownFacts(clip));
    service.requestFacts(clip);
    service.requestThumbnail(clip);
    ASSERT_TRUE(facts.wait(10000));
    EXPECT_EQ(facts.at(0).at(0).toString(), clip);
    ASSERT_TRUE(service.knownFacts(clip));
    EXPECT_DOUBLE_EQ(service.knownFacts(clip)->seconds, 3.0);
    EXPECT_EQ(service.knownFacts(clip)->modified, QDateTime(QDate(2026, 12, 1), QTime(8, 15, 3)));
    ASSERT_TRUE(thumbs.count() > 0 || thumbs.wait(10000));
    const QImage picture = thumbs.at(0).at(1).value<QImage>();
    EXPECT_EQ(picture.size(), QSize(256, 192).boundedTo(QSize(320, 240)));
    EXPECT_FALSE(thumbs.at(0).at(2).toBool());
    EXPECT_EQ(service.knownThumbnail(clip).size(), picture.size());
    // Shared with the desktop.
    const ThumbnailStore store(cache.path());
    EXPECT_TRUE(QFileInfo::exists(store.thumbnailPath(clip, 256)));
    EXPECT_TRUE(QFileInfo::exists(store.thumbnailPath(clip, 128)));
}

// What a file manager finds: for a clip cut as a power loss leaves it, in a
// folder whose name needs escaping, both cache files named by the MD5 of the
// clip's URI, PNGs of at most 128 and 256 pixels with Thumb::URI and
// Thumb::MTime, showing the clip's first frame.
TEST_F(ThumbnailServiceTest, TheDesktopCacheHoldsACutClipsFirstFrame)
{
    const QString folder = clips.filePath(QStringLiteral("SD 卡/DCIM"));
    ASSERT_TRUE(QDir().mkpath(folder));
    struct Case {
        QString clip;
        QSize coded;
        const char* what;
        bool framesDiffer = true;  // frame 10 looks unlike frame 0
    };
    std::vector<Case> cases{
        {cutCopy(EngineClips::get().mjpeg, 12, QDir(folder).filePath("00000011.AVI")), {320, 240}, "cut MJPEG"},
        {cutCopy(EngineClips::get().h264, 15, QDir(folder).filePath("00000012.AVI")), {320, 240}, "cut H.264"}};
    const QString media = sharedMediaDir();
    if (!media.isEmpty()) {
        const QString real = QDir(folder).filePath(QStringLiteral("00000013.AVI"));
        ASSERT_TRUE(QFile::copy(QDir(media).filePath(QStringLiteral("dashcam_named/00000003.AVI")), real));
        cases.push_back({real, {1920, 1080}, "real cut 1080p MJPEG", false});
    }
    const QDateTime modified(QDate(2026, 11, 20), QTime(7, 42, 9));
    ThumbnailService service(cache.path());
    QSignalSpy thumbs(&service, &ThumbnailService::thumbnailReady);
    for (const Case& c : cases) {
        ASSERT_FALSE(c.clip.isEmpty()) << c.what;
        setTime(c.clip, modified);
        service.requestThumbnail(c.clip);
    }
    TOLVIN_WAIT_EQ(thumbs.count(), int(cases.size()), 30000);

    for (const Case& c : cases) {
        const QByteArray uri = "file://" + QUrl::toPercentEncoding(QFileInfo(c.clip).absoluteFilePath(), "/");
        const QString name =
            QString::fromLatin1(QCryptographicHash::hash(uri, QCryptographicHash::Md5).toHex()) + ".png";
        for (const auto& [size, side] : {std::pair{"normal", 128}, std::pair{"large", 256}}) {
            const QString path = cache.filePath(QStringLiteral("thumbnails/") + size + "/" + name);
            PngFacts png = readPng(path);
            ASSERT_TRUE(png.valid) << c.what << ": no " << path.toStdString();
            const QSize expected = c.coded.scaled(side, side, Qt::KeepAspectRatio);
            EXPECT_EQ(QSize(png.width, png.height), expected) << c.what << " " << size;
            EXPECT_EQ(png.text[QStringLiteral("Thumb::URI")], QString::fromLatin1(uri)) << c.what;
            EXPECT_EQ(png.text[QStringLiteral("Thumb::MTime")], QString::number(modified.toSecsSinceEpoch())) << c.what;
            // The first frame, and not one a little later (the burned-in numbers).
            const QImage picture(path);
            const double first = differenceToFrame(picture, c.clip, 0);
            EXPECT_LT(first, 8.0) << c.what << " " << size;
            if (c.framesDiffer) {
                EXPECT_LT(first, differenceToFrame(picture, c.clip, 10)) << c.what << " " << size;
            }
        }
    }
    if (media.isEmpty()) TOLVIN_SKIP_OR_FAIL("no ../shared/media: the real cut clip was not thumbnailed");
}

TEST_F(ThumbnailServiceTest, TheWindowNeverWaitsForASlowClip)
{
    ThumbnailService service(cache.path());
    std::promise<void> cardAnswers;
    std::shared_future<void> answered = cardAnswers.get_future().share();
    service.setOpenHook([answered](const QString&) { answered.wait(); });
    QSignalSpy facts(&service, &ThumbnailService::factsReady);
    service.requestFacts(clip);
    service.requestThumbnail(clip);
    service.requestStripPicture(clip, 1);
    // The card does not answer: the calls have returned, nothing is known.
    QTest::qWait(100);
    EXPECT_EQ(facts.count(), 0);
    EXPECT_FALSE(service.knownFacts(clip));
    EXPECT_FALSE(service.idle());
    cardAnswers.set_value();
    ASSERT_TRUE(facts.wait(10000));
    EXPECT_DOUBLE_EQ(facts.at(0).at(1).value<ClipFacts>().seconds, 3.0);
}

TEST_F(ThumbnailServiceTest, AChangedClipIsReadAgain)
{
    {
        ThumbnailService service(cache.path());
        QSignalSpy thumbs(&service, &ThumbnailService::thumbnailReady);
        service.requestThumbnail(clip);
        ASSERT_TRUE(thumbs.wait(10000));
    }
    // Recorded over: other pictures, another length, a later time.
    ASSERT_TRUE(QFile::remove(clip));
    ASSERT_TRUE(QFile::copy(EngineClips::get().h264, clip));
    setTime(clip, QDateTime(QDate(2026, 12, 1), QTime(9, 0, 0)));
    const QString cut = clips.filePath(QStringLiteral("00000002.AVI"));
    ASSERT_TRUE(writeAll(cut, readAll(EngineClips::get().mjpeg).left(QFileInfo(EngineClips::get().mjpeg).size() / 2)));

    ThumbnailService service(cache.path());
    QSignalSpy thumbs(&service, &ThumbnailService::thumbnailReady);
    QSignalSpy facts(&service, &ThumbnailService::factsReady);
    service.requestThumbnail(clip);
    service.requestFacts(clip);
    while (facts.isEmpty() || thumbs.isEmpty()) ASSERT_TRUE((facts.isEmpty() ? facts : thumbs).wait(10000));
    const QImage fresh = thumbs.at(0).at(1).value<QImage>();
    ASSERT_FALSE(fresh.isNull());
    const QImage h264First = extractFrame(EngineClips::get().h264, 0).scaled(fresh.size());
    EXPECT_LT(
        imageDifference(fresh.convertToFormat(QImage::Format_RGB32), h264First.convertToFormat(QImage::Format_RGB32)),
        10.0);
    const ThumbnailStore store(cache.path());
    const QDateTime modified = QFileInfo(clip).lastModified();
    EXPECT_FALSE(store.find(clip, modified.toSecsSinceEpoch(), QFileInfo(clip).size(), 256).isNull());
    EXPECT_EQ(facts.at(0).at(1).value<ClipFacts>().modified, modified);
}

TEST_F(ThumbnailServiceTest, AClipWithoutPicturesIsMarkedNotWaitedFor)
{
    const QString empty = clips.filePath(QStringLiteral("00000002.AVI"));
    ASSERT_TRUE(writeAll(empty, {}));
    const QString garbage = clips.filePath(QStringLiteral("00000003.AVI"));
    ASSERT_TRUE(writeAll(garbage, QByteArray(100000, '\x33')));
    ThumbnailService service(cache.path());
    QSignalSpy thumbs(&service, &ThumbnailService::thumbnailReady);
    QSignalSpy facts(&service, &ThumbnailService::factsReady);
    service.requestThumbnailsInBackground({empty, garbage});
    service.requestListedFacts({empty, garbage});
    while (thumbs.count() < 2) ASSERT_TRUE(thumbs.wait(10000));
    while (facts.count() < 2) ASSERT_TRUE(facts.wait(10000));
    for (int i = 0; i < 2; ++i) {
        EXPECT_TRUE(thumbs.at(i).at(1).value<QImage>().isNull());
        EXPECT_TRUE(thumbs.at(i).at(2).toBool());
        EXPECT_EQ(facts.at(i).at(1).value<ClipFacts>().seconds, 0.0);
        EXPECT_FALSE(facts.at(i).at(1).value<ClipFacts>().error.isEmpty());
    }
    // The garbage file is marked in the cache's fail folder (the empty one is
    // not a file a picture can come from at all).
    EXPECT_TRUE(ThumbnailStore(cache.path()).hasFailure(garbage, QFileInfo(garbage).lastModified().toSecsSinceEpoch()));
    bool failed = false;
    EXPECT_TRUE(service.knownThumbnail(garbage, &failed).isNull());
    EXPECT_TRUE(failed);
}

TEST_F(ThumbnailServiceTest, AStripFillsInBehindTheFirstPicture)
{
    {
        ThumbnailService service(cache.path());
        std::atomic<int> decoded{0};
        service.setDecodeHook([&decoded](const QString&) { ++decoded; });
        QSignalSpy pictures(&service, &ThumbnailService::stripPictureReady);
        service.requestStripPicture(clip, 1.25);
        ASSERT_TRUE(pictures.wait(10000));
        EXPECT_EQ(pictures.at(0).at(1).toDouble(), 2.0);  // the nearest picture of the strip
        const QImage picture = pictures.at(0).at(2).value<QImage>();
        ASSERT_FALSE(picture.isNull());
        EXPECT_EQ(picture.size(), QSize(240, 180));
        const auto reference = [](int k) {
            return extractFrame(EngineClips::get().mjpeg, k).scaled(240, 180).convertToFormat(QImage::Format_RGB32);
        };
        const QImage shown = picture.convertToFormat(QImage::Format_RGB32);
        EXPECT_LT(imageDifference(shown, reference(20)), imageDifference(shown, reference(10)));
        TOLVIN_WAIT_TRUE(service.idle(), 20000);
        EXPECT_EQ(decoded.load(), 2);  // each picture of the strip once
    }
    // Kept whole in the program's cache: a new run reads it from there.
    const StripCache strips(cache.path());
    QDateTime modified = QFileInfo(clip).lastModified();
    const auto kept = strips.load({clip, QFileInfo(clip).size(), modified.toMSecsSinceEpoch()});
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->size(), 2u);  // 0 s and 2 s of a 3 s clip
    for (const QByteArray& jpeg : *kept) EXPECT_FALSE(jpeg.isEmpty());

    ThumbnailService again(cache.path());
    std::atomic<int> opened{0};
    std::atomic<int> decoded{0};
    again.setOpenHook([&opened](const QString&) { ++opened; });
    again.setDecodeHook([&decoded](const QString&) { ++decoded; });
    QSignalSpy pictures(&again, &ThumbnailService::stripPictureReady);
    again.requestStripPicture(clip, 0.2);
    ASSERT_TRUE(pictures.wait(10000));
    EXPECT_FALSE(pictures.at(0).at(2).value<QImage>().isNull());
    EXPECT_EQ(pictures.at(0).at(1).toDouble(), 0.0);
    TOLVIN_WAIT_TRUE(again.idle(), 20000);
    EXPECT_EQ(opened.load(), 0);  // found by the clip's size and time: the clip is not opened
    EXPECT_EQ(decoded.load(), 0);  // every picture came from the program's cache
}

// A pointer swept over more clips than memory holds strips of: every strip
// is still completed and kept on disk (completed side by side, they pushed
// each other out of memory and most were never finished).
TEST_F(ThumbnailServiceTest, EveryStripHoveredIsCompletedAndKept)
{
    // 20 s clips: strips of 11 pictures, made more slowly than the pointer moves.
    const QString drive = clips.filePath(QStringLiteral("drive.avi"));
    ASSERT_TRUE(makeClip(drive, ClipShape{.seconds = 20, .fps = 5, .width = 160, .height = 120, .audio = false}));
    QStringList paths;
    for (int i = 0; i < int(SharedCaches::kMaxStrips) + 8; ++i) {
        const QString path = clips.filePath(QStringLiteral("%1.AVI").arg(i + 10, 8, 10, QLatin1Char('0')));
        ASSERT_TRUE(QFile::copy(drive, path));
        setTime(path, QDateTime(QDate(2026, 12, 1), QTime(9, 0, 0)).addSecs(3 * i));
        paths << path;
    }
    {
        ThumbnailService service(cache.path());
        service.setDecodeHook([](const QString&) { QThread::msleep(10); });
        QSignalSpy pictures(&service, &ThumbnailService::stripPictureReady);
        for (const QString& path : paths) {
            service.requestStripPicture(path, 0.2);
            const int before = pictures.count();
            TOLVIN_WAIT_TRUE(pictures.count() > before, 10000);
        }
        TOLVIN_WAIT_TRUE(service.idle(), 60000);
    }
    const StripCache strips(cache.path());
    for (const QString& path : paths) {
        const QFileInfo info(path);
        EXPECT_TRUE(strips.load({path, info.size(), info.lastModified().toMSecsSinceEpoch()}))
            << info.fileName().toStdString();
    }
}

// The picture of the very moment asked for, not the strip's nearest: the
// clip is opened and that picture decoded on the service's thread.
TEST_F(ThumbnailServiceTest, TheExactPictureIsTheMomentAskedFor)
{
    ThumbnailService service(cache.path());
    QSignalSpy exact(&service, &ThumbnailService::exactPictureReady);
    service.requestExactPicture(clip, 1.45);
    ASSERT_TRUE(exact.wait(10000));
    EXPECT_EQ(exact.at(0).at(0).toString(), clip);
    EXPECT_DOUBLE_EQ(exact.at(0).at(1).toDouble(), 1.45);
    EXPECT_FALSE(exact.at(0).at(3).toBool());
    const QImage picture = exact.at(0).at(2).value<QImage>().convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(picture.size(), QSize(240, 180));
    const auto reference = [](int k) {
        return extractFrame(EngineClips::get().mjpeg, k).scaled(240, 180).convertToFormat(QImage::Format_RGB32);
    };
    // 10 pictures a second: the 14th, nearer than its neighbours and the strip's 10th and 20th.
    const double at14 = imageDifference(picture, reference(14));
    for (int other : {10, 13, 15, 20}) EXPECT_LT(at14, imageDifference(picture, reference(other))) << other;

    // A clip without pictures: failed, no picture.
    const QString garbage = clips.filePath(QStringLiteral("00000003.AVI"));
    ASSERT_TRUE(writeAll(garbage, QByteArray(100000, '\x33')));
    service.requestExactPicture(garbage, 1);
    ASSERT_TRUE(exact.wait(10000));
    EXPECT_TRUE(exact.at(1).at(2).value<QImage>().isNull());
    EXPECT_TRUE(exact.at(1).at(3).toBool());
}

}  // namespace
}  // namespace tolvin
