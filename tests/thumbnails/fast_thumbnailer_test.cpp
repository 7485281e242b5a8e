// The desktop's thumbnailer without Qt or FFmpeg (tolvin-thumbnailer): its
// size and name rules against the player's, MJPEG frames without Huffman
// tables, and a table of clips on which it must give what
// `tolvin --thumbnail` gives: the same exit code, the same size and keys, a
// picture that differs by little, or the same message.
#include "mjpeg_picture.h"
#include "picture_fit.h"
#include "thumbnail_keys.h"

#include "engine_public.h"
#include "thumbnail_rules.h"

#include "engine_clips.h"
#include "thumbnail_test_files.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>

#include <sys/stat.h>
#include <unistd.h>

namespace tolvin {
namespace {

using namespace test;

// The defaults describe a run that never finished: crashed stays true and exitCode stays -1, so a
// timed-out program fails the crash assertions.
struct Outcome {
    int exitCode = -1;
    bool crashed = true;
    QString said;
};

// Waits up to 60 s. On a timeout it kills the process and returns the defaults. Otherwise it
// records exit status, exit code and standard error; standard output is never read.
Outcome run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    Outcome r;
    if (!process.waitForFinished(60000)) {
        process.kill();
        process.waitForFinished();
        return r;
    }
    r.crashed = process.exitStatus() != QProcess::NormalExit;
    r.exitCode = process.exitCode();
    r.said = QString::fromUtf8(process.readAllStandardError());
    return r;
}

Outcome tolvinThumbnail(const QStringList& arguments)
{
    // The player's thumbnail command takes the same arguments, placed after --thumbnail.
    return run(QStringLiteral(TOLVIN_PROGRAM), QStringList{QStringLiteral("--thumbnail")} + arguments);
}

Outcome fastThumbnail(const QStringList& arguments) { return run(QStringLiteral(TOLVIN_THUMBNAILER), arguments); }

// Compares each fast rule with the player's over zero, negative, one-pixel, very long and very
// large sizes, so both must agree on what they reject as well as on how they round.
TEST(FastThumbnailRules, SizesFollowThePlayersRules)
{
    const QSize sizes[] = {{1920, 1080}, {1280, 720}, {640, 480}, {320, 240}, {333, 197}, {100, 1600},
                           {8192, 512},  {7, 5},      {0, 0},     {-5, 40},   {1, 17},    {9000, 9000}};
    const QSize boxes[] = {{256, 256}, {128, 128}, {512, 512}, {1, 1}, {4096, 4096}};
    for (const QSize& coded : sizes) {
        EXPECT_EQ(fast::plausiblePictureSize(coded.width(), coded.height()),
                  engine::plausiblePictureSize(coded.width(), coded.height()));
        for (const QSize& box : boxes) {
            SCOPED_TRACE(QStringLiteral("%1x%2 in %3x%4")
                             .arg(coded.width())
                             .arg(coded.height())
                             .arg(box.width())
                             .arg(box.height())
                             .toStdString());
            const fast::PictureSize c{coded.width(), coded.height()}, b{box.width(), box.height()};
            // Both get the same third argument, 3, so only their choice of decode level is
            // compared.
            EXPECT_EQ(fast::reducedDecodeLevel(c, b, 3), reducedDecodeLevel(coded, box, 3));
            const QSize fitted = engine::fitInside(coded, box);
            const fast::PictureSize fastFitted = fast::fitInside(c, b);
            // Qt's empty size is -1 x -1.
            EXPECT_EQ(fastFitted.isEmpty(), fitted.isEmpty());
            if (!fitted.isEmpty()) EXPECT_EQ(QSize(fastFitted.width, fastFitted.height), fitted);
        }
    }
    // The ratios include 0/1 and a negative one, applied to a 720x576 picture. The fast rule takes
    // numerator and denominator as separate arguments.
    const AVRational ratios[] = {{0, 1}, {1, 1}, {4, 3}, {3, 4}, {72, 96}, {5, 1}, {1, 5}, {-1, 2}, {16, 11}};
    for (const AVRational& sar : ratios) {
        const QSize display = engine::displaySizeFor(720, 576, sar);
        const fast::PictureSize fastDisplay = fast::displaySizeFor(720, 576, sar.num, sar.den);
        EXPECT_EQ(fastDisplay.width, display.width()) << sar.num << ":" << sar.den;
        EXPECT_EQ(fastDisplay.height, display.height()) << sar.num << ":" << sar.den;
    }
}

TEST(FastThumbnailRules, NamesFollowTheThumbnailCache)
{
    // The paths hold spaces, URI-reserved and control characters, CJK text, doubled slashes, dot
    // segments climbing past the root, and the root alone. cleanPath and fileUri must match
    // QDir::cleanPath and the player's fileUri exactly.
    const char* paths[] = {
        "/media/card/DCIM/00000001.AVI",
        "/tmp/a b/c#d%e?f.AVI",
        "/tmp/行車 記錄/00000002.AVI",
        "/tmp//a/./b/../c/00000003.AVI",
        "/../x/y/",
        "/a/../../b/./c",
        "/tmp/!$&'()*+,;=@[]~_-:.AVI",
        "/tmp/\"<>\\^`{|}\x7f\x01\t.AVI",
        "/",
    };
    for (const char* p : paths) {
        const QString path = QString::fromUtf8(p);
        const std::string clean = fast::cleanPath(p);
        EXPECT_EQ(QString::fromStdString(clean), QDir::cleanPath(path)) << p;
        EXPECT_EQ(QString::fromStdString(fast::fileUri(clean)), fileUri(path)) << p;
        EXPECT_TRUE(fast::isUtf8(p));
    }
    EXPECT_FALSE(fast::isUtf8("/tmp/\xff\xfe.AVI"));
    EXPECT_FALSE(fast::isUtf8("/tmp/\xe4\xb8.AVI"));  // cut inside a character
    EXPECT_FALSE(fast::isUtf8("/tmp/\xc0\xaf.AVI"));  // an overlong '/'
}

// Turns every DHT segment before the scan of each video chunk of `clip` into
// a comment of the same length, as MJPEG recorders write frames: without
// Huffman tables. The number of tables taken out.
int dropHuffmanTables(const QString& clip)
{
    QByteArray data = readAll(clip);
    const engine::AviLayout layout = engine::readAviLayout(clip);
    const auto chunks = engine::walkAviChunks(clip, layout, 0, engine::KeyFrameRule::Every).chunks[0];
    int dropped = 0;
    for (const engine::AviChunk& c : chunks) {
        // The payload starts 8 bytes into the chunk, after its id and size, and the first marker
        // follows the 2-byte SOI.
        qsizetype at = c.pos + 8 + 2;  // past SOI
        const qsizetype end = c.pos + 8 + c.size;
        // Walks marker segments while four bytes remain for a marker and its length. It stops at
        // SOS (0xDA), where entropy-coded data begins, or at any byte that is not 0xFF.
        while (at + 4 <= end && uchar(data[at]) == 0xff && uchar(data[at + 1]) != 0xda) {
            if (uchar(data[at + 1]) == 0xc4) {
                // 0xFE turns the segment into a COM segment of the same length, so no later offset
                // moves and decoders skip it.
                data[at + 1] = char(0xfe);
                ++dropped;
            }
            // The big-endian length counts its own two bytes but not the marker. For example, an
            // FFC4 with length 0x001F at offset 2 moves `at` to 2 + 2 + 31 = 35.
            at += 2 + (uchar(data[at + 2]) << 8 | uchar(data[at + 3]));
        }
    }
    // Returns -1 when the file cannot be rewritten, so a caller can tell that apart from zero
    // tables found.
    return writeAll(clip, data) ? dropped : -1;
}

TEST(FastThumbnailer, FramesWithoutHuffmanTablesDecodeWithTheStandardOnes)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(clipFileName(1));
    QString error;
    // One second at 5 fps gives five frames, so the expected count of 5 means one DHT segment is
    // dropped from each frame.
    ASSERT_TRUE(makeWithFfmpeg({"-f", "lavfi", "-i", "testsrc2=size=320x240:rate=5:duration=1", "-c:v", "mjpeg",
                                "-huffman", "default", "-pix_fmt", "yuvj420p"},
                               clip, &error))
        << error.toStdString();
    const QString stripped = dir.filePath(clipFileName(2));
    ASSERT_TRUE(QFile::copy(clip, stripped));
    ASSERT_EQ(dropHuffmanTables(stripped), 5);
    const auto chunk = [](const QString& path) {
        const engine::AviLayout layout = engine::readAviLayout(path);
        const auto first = engine::walkAviChunks(path, layout, 0, engine::KeyFrameRule::Every).chunks[0].at(0);
        return readAll(path).mid(first.pos + 8, first.size);
    };
    const QByteArray with = chunk(clip), without = chunk(stripped);
    // Shows that the rewrite reached the first frame before the decodes are compared.
    ASSERT_NE(with, without);
    // Decodes at full size and at level 2, where the width is 320 >> 2 = 80. At both levels, every
    // sample plane of the stripped frame must equal the original's exactly, so the tables the
    // decoder falls back to must be the ones ffmpeg wrote.
    for (int level : {0, 2}) {
        fast::MjpegPicture a, b;
        ASSERT_TRUE(
            fast::decodeMjpeg(reinterpret_cast<const uint8_t*>(with.constData()), size_t(with.size()), level, &a));
        ASSERT_TRUE(fast::decodeMjpeg(reinterpret_cast<const uint8_t*>(without.constData()), size_t(without.size()),
                                      level, &b));
        EXPECT_FALSE(b.damaged);
        EXPECT_EQ(a.width, 320 >> level);
        EXPECT_EQ(a.luma.samples, b.luma.samples) << "level " << level;
        EXPECT_EQ(a.cb.samples, b.cb.samples) << "level " << level;
        EXPECT_EQ(a.cr.samples, b.cr.samples) << "level " << level;
    }
}

// A clip both programs are run on; `own` when the thumbnailer is to make
// its picture (or say why not) itself, without handing it to tolvin.
struct TableClip {
    const char* what;
    QString path;
    bool own;
};

// The clips, made in `dir`.
std::vector<TableClip> clipTable(const QTemporaryDir& dir)
{
    std::vector<TableClip> clips;
    int number = 1;
    // Each call takes the next numbered clip name, so every row has its own path, even one that is
    // never created.
    auto next = [&] { return dir.filePath(clipFileName(number++)); };
    auto made = [&](const QStringList& args) {
        const QString path = next();
        QString error;
        // A failed ffmpeg run is reported, but the path is still returned, so the table keeps its
        // shape and the other rows still run.
        if (!makeWithFfmpeg(args, path, &error)) ADD_FAILURE() << error.toStdString();
        return path;
    };
    const QString mjpeg = next();
    QFile::copy(EngineClips::get().mjpeg, mjpeg);
    clips.push_back({"MJPEG 320x240 with sound", mjpeg, true});
    clips.push_back({"MJPEG 1280x720 without Huffman tables",
                     made({"-f", "lavfi", "-i", "testsrc2=size=1280x720:rate=2:duration=2,noise=alls=4:allf=t", "-c:v",
                           "mjpeg", "-q:v", "5", "-huffman", "default", "-pix_fmt", "yuvj420p"}),
                     true});
    // This row only means something if tables were actually removed.
    if (dropHuffmanTables(clips.back().path) <= 0) ADD_FAILURE() << "no Huffman tables dropped";
    clips.push_back({"MJPEG 4:2:2 of an odd size",
                     made({"-f", "lavfi", "-i", "testsrc2=size=333x197:rate=5:duration=1", "-c:v", "mjpeg", "-pix_fmt",
                           "yuvj422p"}),
                     true});
    clips.push_back({"MJPEG of non-square pixels (16:9 from 640x480)",
                     made({"-f", "lavfi", "-i", "testsrc2=size=640x480:rate=5:duration=1", "-c:v", "mjpeg", "-pix_fmt",
                           "yuvj420p", "-aspect", "16:9"}),
                     true});
    clips.push_back({"MJPEG cut by a power loss", cutCopy(mjpeg, 20, next()), true});
    const QString h264 = next();
    QFile::copy(EngineClips::get().h264, h264);
    clips.push_back({"H.264", h264, false});
    // Damage inside the first pictures' data, past their headers.
    const QString garbled = next();
    {
        QByteArray data = readAll(mjpeg);
        const engine::AviLayout layout = engine::readAviLayout(mjpeg);
        const auto frames = engine::walkAviChunks(mjpeg, layout, 0, engine::KeyFrameRule::Every).chunks[0];
        // A fixed seed garbles the same bytes on every run. Each of the first three frames gets 40
        // random bytes at payload offsets from 700 up to size - 100, past the JPEG headers.
        QRandomGenerator random(38);
        for (int f = 0; f < 3; ++f)
            for (int k = 0; k < 40; ++k)
                data[frames[size_t(f)].pos + 8 + 700 + random.bounded(int(frames[size_t(f)].size) - 800)] =
                    char(random.bounded(256));
        writeAll(garbled, data);
    }
    clips.push_back({"MJPEG with garbled pictures", garbled, false});
    const QString headerOnly = next();
    // Keeps everything up to 20 bytes past moviData and nothing after it.
    writeAll(headerOnly, readAll(mjpeg).left(engine::readAviLayout(mjpeg).moviData + 20));
    clips.push_back({"headers without pictures", headerOnly, true});
    const QString text = next();
    writeAll(text, QByteArray("not a clip, a note\n").repeated(30));
    clips.push_back({"text file named .AVI", text, false});
    const QString empty = next();
    writeAll(empty, {});
    clips.push_back({"empty file", empty, true});
    // next() only reserves a name and nothing is written, so this path does not exist.
    clips.push_back({"missing file", next(), true});
    const QString folder = next();
    QDir().mkpath(folder);
    clips.push_back({"folder named .AVI", folder, true});
    return clips;
}

TEST(FastThumbnailer, GivesWhatTheThumbnailCommandGives)
{
    QTemporaryDir dir;
    // A copy with no tolvin beside it, for the clips it is to make alone: a
    // hand-over fails there.
    QTemporaryDir alone;
    // Clips marked own run through this lone copy. A hand-over to tolvin fails here, so it would
    // show up as a different exit code or message.
    const QString lonely = alone.filePath(QStringLiteral("tolvin-thumbnailer"));
    ASSERT_TRUE(QFile::copy(QStringLiteral(TOLVIN_THUMBNAILER), lonely));
    // Adds the owner execute bit to the copy before it is run.
    ASSERT_TRUE(QFile::setPermissions(lonely, QFile::permissions(lonely) | QFileDevice::ExeOwner));
    for (const auto& [what, clip, own] : clipTable(dir)) {
        for (const QString size : {QStringLiteral("256"), QStringLiteral("128")}) {
            SCOPED_TRACE(std::string(what) + " at " + size.toStdString());
            const QString theirs = dir.filePath(QStringLiteral("command.png"));
            const QString ours = dir.filePath(QStringLiteral("fast.png"));
            // Removes the previous row's outputs first, or a stale file could pass or break the
            // checks below.
            QFile::remove(theirs);
            QFile::remove(ours);
            const Outcome command = tolvinThumbnail({clip, theirs, size});
            // Clips not marked own run the thumbnailer from its built location, where handing over
            // is possible.
            const Outcome fast = own ? run(lonely, {clip, ours, size}) : fastThumbnail({clip, ours, size});
            ASSERT_FALSE(command.crashed);
            ASSERT_FALSE(fast.crashed);
            EXPECT_EQ(fast.exitCode, command.exitCode) << fast.said.toStdString();
            // On failure both programs must print the same message with the expected prefix, and
            // the fast one must leave no output file.
            if (command.exitCode != 0) {
                EXPECT_EQ(fast.said, command.said);
                EXPECT_TRUE(fast.said.startsWith(QStringLiteral("無法製作"))) << fast.said.toStdString();
                EXPECT_FALSE(QFileInfo::exists(ours));
                continue;
            }
            // On success the two PNGs must agree in size and text keys. The fast one must also be
            // 8-bit RGBA, unreadable by group and others, and within 2 of the player's picture.
            const PngFacts expected = readPng(theirs), got = readPng(ours);
            ASSERT_TRUE(got.valid);
            EXPECT_EQ(got.width, expected.width);
            EXPECT_EQ(got.height, expected.height);
            EXPECT_EQ(got.bitDepth, 8);
            EXPECT_EQ(got.colourType, 6);  // RGBA, as the player writes them
            EXPECT_EQ(got.text, expected.text);
            EXPECT_EQ(QFileInfo(ours).permissions() & (QFileDevice::ReadGroup | QFileDevice::ReadOther), 0);
            const double difference = imageDifference(QImage(ours), QImage(theirs));
            EXPECT_LT(difference, 2.0);
        }
    }
    // No hidden .part file may remain in the clip folder after all rows, whether they failed or
    // not.
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden).isEmpty());
}

TEST(FastThumbnailer, RefusesWhatItMustNotWriteAndWrongCommandLines)
{
    QTemporaryDir dir;
    const QString clip = dir.filePath(clipFileName(1));
    ASSERT_TRUE(QFile::copy(EngineClips::get().mjpeg, clip));
    // victim holds known content. The first planted link points at it, so any write through the
    // link would change that content.
    const QString victim = dir.filePath(QStringLiteral("victim.png"));
    ASSERT_TRUE(writeAll(victim, "kept"));
    struct Refused {
        const char* what;
        std::function<bool(const QByteArray& name)> plant;
        const char* says;
    };
    // Each planted output path must be refused with its given word in the message. The cases are a
    // link to a file, a dangling link, a FIFO and a folder.
    const Refused refusals[] = {
        {"link to a file", [&](const QByteArray& n) { return ::symlink(QFile::encodeName(victim), n) == 0; },
         "符號連結"},
        {"dangling link",
         [&](const QByteArray& n) { return ::symlink(QFile::encodeName(dir.filePath("made.png")), n) == 0; },
         "符號連結"},
        {"FIFO", [](const QByteArray& n) { return ::mkfifo(n.constData(), 0600) == 0; }, "管線"},
        {"folder", [](const QByteArray& n) { return ::mkdir(n.constData(), 0700) == 0; }, "資料夾"},
    };
    int planted = 0;
    for (const Refused& r : refusals) {
        SCOPED_TRACE(r.what);
        const QString target = dir.filePath(QStringLiteral("planted%1.png").arg(planted++));
        ASSERT_TRUE(r.plant(QFile::encodeName(target)));
        struct stat before {};
        // lstat reads the entry itself, not a link's target, so an unchanged inode number shows
        // the entry was neither replaced nor removed.
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &before), 0);
        // Only clip and output are given. Exit 1 rather than the usage code 2 shows that two
        // arguments are accepted.
        const Outcome fast = fastThumbnail({clip, target});
        EXPECT_EQ(fast.exitCode, 1);
        EXPECT_TRUE(fast.said.contains(QString::fromUtf8(r.says))) << fast.said.toStdString();
        struct stat after {};
        ASSERT_EQ(::lstat(QFile::encodeName(target).constData(), &after), 0);
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(readAll(victim), QByteArray("kept"));
        // The dangling link's target must not be created through the link.
        EXPECT_FALSE(QFileInfo::exists(dir.filePath("made.png")));
    }
    // A folder that is not there: said in Chinese, nothing left.
    const Outcome gone = fastThumbnail({clip, dir.filePath(QStringLiteral("gone/out.png"))});
    EXPECT_EQ(gone.exitCode, 1);
    EXPECT_TRUE(gone.said.contains(QStringLiteral("找不到指定的檔案或資料夾"))) << gone.said.toStdString();
    EXPECT_TRUE(QDir(dir.path()).entryList({QStringLiteral(".*.part")}, QDir::Files | QDir::Hidden).isEmpty());

    const QString out = dir.filePath(QStringLiteral("out.png"));
    // A missing output, sizes 0, 4097 and "big", and one argument too many: each must be a usage
    // error with exit 2.
    const QStringList wrong[] = {
        {clip}, {clip, out, "0"}, {clip, out, "4097"}, {clip, out, "big"}, {clip, out, "1", "2"}};
    for (const QStringList& arguments : wrong) {
        const Outcome fast = fastThumbnail(arguments);
        EXPECT_EQ(fast.exitCode, 2) << arguments.join(' ').toStdString();
        EXPECT_TRUE(fast.said.contains(QStringLiteral("用法"))) << fast.said.toStdString();
    }
    // None of the wrong command lines may create the output.
    EXPECT_FALSE(QFileInfo::exists(out));
}

// Clips cut at every few hundred bytes, and with bytes overwritten at random
// all over: a picture or a message, never a crash or a hang.
TEST(FastThumbnailer, DamagedClipsGiveAPictureOrAMessage)
{
    QTemporaryDir dir;
    const QByteArray whole = readAll(EngineClips::get().mjpeg);
    const QString clip = dir.filePath(clipFileName(1));
    const QString out = dir.filePath(QStringLiteral("out.png"));
    // A fixed seed makes the damaged files the same on every run.
    QRandomGenerator random(2026);
    for (int round = 0; round < 24; ++round) {
        QByteArray data = whole;
        // Even rounds truncate to a length from 12 up to one byte short of the whole file. Odd
        // rounds overwrite 64 random bytes anywhere, headers included.
        if (round % 2 == 0) {
            data.truncate(12 + random.bounded(int(whole.size()) - 12));
        } else {
            for (int k = 0; k < 64; ++k) data[random.bounded(int(data.size()))] = char(random.bounded(256));
        }
        ASSERT_TRUE(writeAll(clip, data));
        const Outcome fast = fastThumbnail({clip, out, "128"});
        SCOPED_TRACE(round);
        ASSERT_FALSE(fast.crashed) << fast.said.toStdString();
        // Exit 2 would mean a usage error, so only 0 (a picture) and 1 (a message) are allowed.
        EXPECT_TRUE(fast.exitCode == 0 || fast.exitCode == 1) << fast.exitCode;
        if (fast.exitCode == 1)
            EXPECT_TRUE(fast.said.startsWith(QStringLiteral("無法製作"))) << fast.said.toStdString();
        // A success in this round must have written a valid PNG.
        if (fast.exitCode == 0) EXPECT_TRUE(readPng(out).valid);
    }
}

}  // namespace
}  // namespace tolvin
