// Damaged and hostile input to the engine: cut recordings whose last
// pictures are zeros, a chunk size that points past the end of the file,
// things that are not regular files, and times far beyond a clip's end.
#include "engine/source/avi_scan.h"
#include "engine/source/media_source.h"

#include "engine_clips.h"
#include "input_file.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cmath>
#include <cstring>
#include <future>
#include <limits>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

using namespace tolvin;
using namespace tolvin::engine;
using namespace tolvin::test;

namespace {

void putLe32(QByteArray& data, int64_t at, uint32_t value)
{
    for (int i = 0; i < 4; ++i) data[qsizetype(at + i)] = char((value >> (8 * i)) & 0xff);
}

// The walk of `path` with the key rule of the engine clips' codecs.
AviWalk walk(const QString& path, KeyFrameRule rule = KeyFrameRule::Every)
{
    return walkAviChunks(path, readAviLayout(path), 0, rule);
}

// `source` cut inside its last third (no index left), as a power loss leaves it.
QByteArray cutCopy(const QString& source)
{
    const QByteArray whole = readAll(source);
    return whole.left(whole.size() * 9 / 10);
}

double engineFrames(const QString& path, QString* error = nullptr)
{
    QString why;
    const auto source = MediaSource::open(path, false, 20000, &why);
    if (error) *error = why;
    return source ? source->duration() / source->timeOf(1) : -1;
}

TEST(DamagedInput, ACutClipEndsAtItsLastPictureThatDecodes)
{
    // MJPEG pictures stand alone: the engine steps back over every zeroed one.
    QTemporaryDir dir;
    const QByteArray cut = cutCopy(EngineClips::get().mjpeg);
    const QString plain = dir.filePath("plain.AVI");
    ASSERT_TRUE(writeAll(plain, cut));
    const std::vector<AviChunk> frames = walk(plain).chunks[0];
    ASSERT_GT(frames.size(), 20u);
    EXPECT_NEAR(engineFrames(plain), double(frames.size()), 1e-6);
    for (const int zeroed : {1, 5, 6, 12}) {
        SCOPED_TRACE(zeroed);
        QByteArray data = cut;
        for (size_t k = frames.size() - size_t(zeroed); k < frames.size(); ++k)
            data.replace(qsizetype(frames[k].pos + 8), qsizetype(frames[k].size),
                         QByteArray(qsizetype(frames[k].size), '\0'));
        const QString path = dir.filePath(QStringLiteral("zeroed%1.AVI").arg(zeroed));
        ASSERT_TRUE(writeAll(path, data));
        EXPECT_NEAR(engineFrames(path), double(frames.size()) - zeroed, 1e-6);
    }
}

TEST(DamagedInput, TheWalkGoesOnAfterAChunkThatCannotBeWhereItIs)
{
    QTemporaryDir dir;
    const QByteArray cut = cutCopy(EngineClips::get().mjpeg);
    const QString plain = dir.filePath("plain.AVI");
    ASSERT_TRUE(writeAll(plain, cut));
    const AviWalk before = walk(plain);
    const std::vector<AviChunk>& video = before.chunks[0];
    const std::vector<AviChunk>& audio = before.chunks[1];
    ASSERT_GT(video.size(), 20u);
    ASSERT_GT(audio.size(), 10u);
    struct Case {
        const char* what;
        int64_t at;  // where the damage goes
        QByteArray put;  // what is written there
        size_t video, audio;  // chunks the walk then finds
    };
    QByteArray hugeSize(4, '\0');
    putLe32(hugeSize, 0, 0xFFFFFFF0u);
    const Case cases[] = {
        {"a picture's size far past the end", video[10].pos + 4, hugeSize, video.size() - 1, audio.size()},
        {"a sound chunk's size far past the end", audio[5].pos + 4, hugeSize, video.size(), audio.size() - 1},
        {"garbage over a picture's header", video[12].pos, QByteArray("\x01\x02\x03\x04\xff\xfe\xfd\xfc", 8),
         video.size() - 1, audio.size()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QByteArray data = cut;
        data.replace(qsizetype(c.at), c.put.size(), c.put);
        const QString path = dir.filePath("damaged.AVI");
        ASSERT_TRUE(writeAll(path, data));
        const AviWalk after = walk(path);
        EXPECT_EQ(after.chunks[0].size(), c.video);
        EXPECT_EQ(after.chunks[1].size(), c.audio);
        // Every chunk found lies whole in the file.
        for (const auto& stream : after.chunks)
            for (const AviChunk& chunk : stream) EXPECT_LE(chunk.pos + 8 + int64_t(chunk.size), int64_t(data.size()));
        EXPECT_NEAR(engineFrames(path), double(c.video), 1e-6);
    }
}

TEST(DamagedInput, TimesBeyondTheClipNeverOverflow)
{
    QString error;
    const auto source = MediaSource::open(EngineClips::get().mjpeg, false, 20000, &error);
    ASSERT_TRUE(source) << error.toStdString();
    const int64_t last = EngineClips::kFrames - 1;
    struct Case {
        double seconds;
        int64_t index;
    };
    const double inf = std::numeric_limits<double>::infinity();
    const Case cases[] = {
        {0, 0},        {1.25, 12},  {2.95, last}, {3.0, last}, {30, last}, {1e18, last},      {9.3e18, last},
        {1e300, last}, {inf, last}, {-1, 0},      {-1e300, 0}, {-inf, 0},  {std::nan(""), 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        EXPECT_EQ(source->indexAt(c.seconds), c.index);
    }
    EXPECT_DOUBLE_EQ(source->stepFrom(1e18, -1), source->timeOf(last - 1));
    EXPECT_DOUBLE_EQ(source->stepFrom(1e18, 1), source->timeOf(last));
}

// A FIFO, a folder, a device and a socket, each under a clip's name.
class NotRegularFiles : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        fifo = dir.filePath("00000001.AVI");
        ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
        folder = dir.filePath("00000002.AVI");
        ASSERT_TRUE(QDir().mkpath(folder));
        socketPath = dir.filePath("00000003.AVI");
        socketFd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const QByteArray name = QFile::encodeName(socketPath);
        ASSERT_LT(size_t(name.size()), sizeof address.sun_path);
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        ASSERT_EQ(::bind(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    }
    void TearDown() override
    {
        if (socketFd >= 0) ::close(socketFd);
    }
    // Runs `work`; a work still blocked after 10 s is released by opening the
    // FIFO for writing, and fails the test.
    template <class Work>
    auto withinTenSeconds(Work work)
    {
        auto running = std::async(std::launch::async, work);
        if (running.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
            ADD_FAILURE() << "blocked on the FIFO";
            const int writer = ::open(QFile::encodeName(fifo).constData(), O_WRONLY | O_NONBLOCK);
            if (writer >= 0) ::close(writer);
        }
        return running.get();
    }

    QTemporaryDir dir;
    QString fifo, folder, socketPath;
    int socketFd = -1;
};

TEST_F(NotRegularFiles, AreRefusedAtOnceWithTheReasonInChinese)
{
    struct Case {
        QString path;
        const char* why;
    };
    const Case cases[] = {
        {fifo, "不是一般的檔案"},
        {folder, "資料夾"},
        {QStringLiteral("/dev/null"), "不是一般的檔案"},
        {socketPath, "不是一般的檔案"},
        {dir.filePath("00000009.AVI"), "找不到"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.toStdString());
        const InputFile file(c.path);
        EXPECT_FALSE(file.isOpen());
        EXPECT_TRUE(file.errorText().contains(QString::fromUtf8(c.why))) << file.errorText().toStdString();
        const QString error = withinTenSeconds([&] {
            QString why;
            const auto source = MediaSource::open(c.path, true, 20000, &why);
            return source ? QString() : why;
        });
        EXPECT_TRUE(error.contains(QString::fromUtf8(c.why))) << error.toStdString();
        EXPECT_FALSE(withinTenSeconds([&] { return readAviLayout(c.path).isAvi; }));
    }
    // A regular file opens; its size is known.
    const InputFile clip(EngineClips::get().mjpeg);
    ASSERT_TRUE(clip.isOpen()) << clip.errorText().toStdString();
    EXPECT_EQ(clip.sizeAtOpen(), QFileInfo(EngineClips::get().mjpeg).size());
    char riff[4] = {};
    ASSERT_TRUE(clip.readAt(0, riff, 4));
    EXPECT_EQ(QByteArray(riff, 4), QByteArray("RIFF"));
    EXPECT_FALSE(clip.readAt(clip.sizeAtOpen() - 2, riff, 4));
}

}  // namespace

// Pictures really coded larger than the player decodes (8256x8256, honest
// header): refused at open, with their size, instead of decoded at a
// hundred megabytes a picture.
TEST(DamagedInput, PicturesLargerThanThePlayerDecodesAreRefusedClearly)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath("00000001.AVI");
    QString error;
    ASSERT_TRUE(makeWithFfmpeg({"-f", "lavfi", "-i", "color=c=gray:size=8256x8256:rate=10:duration=0.3", "-c:v",
                                "mjpeg", "-q:v", "10", "-pix_fmt", "yuvj420p", "-f", "avi"},
                               clip, &error))
        << error.toStdString();
    EXPECT_FALSE(MediaSource::open(clip, true, 20000, &error));
    EXPECT_EQ(error, QStringLiteral("畫面大小 8256×8256 超過可以播放的 8192×8192"));
}
